// Records applied to the tiles, the ended notices, the search, and the
// failure texts and addresses of the panel.
#include "PanelFixture.h"

#include "client/Http/HttpHandler.h"
#include "client/ServerFailures.h"

namespace SupportPanelTest {

using Contracts::Texts::CodedText;
using Localization::AppLanguage;

// The closed record must be remembered although no tile was shown: a record of the same request
// that arrives late, whichever flag Apply is given, would otherwise put an ended session on the
// panel. No notice appears, since the user never saw the request.
TEST_F(Panel, AClosedRecordOfAnUnknownRequestAddsNothingAndSilencesItsLaterRecords)
{
    const QUuid x = Local(QStringLiteral("X"));
    panel->Apply(Record(x, QStringLiteral("ended")), true);
    EXPECT_TRUE(Tiles().isEmpty());
    EXPECT_TRUE(panel->IsClosedId(x));
    panel->Apply(Record(x), true);
    panel->Apply(Record(x), false);
    EXPECT_TRUE(Tiles().isEmpty());
    EXPECT_EQ(panel->NoticeMessage(), std::nullopt);
}

TEST_F(Panel, TilesAreNewestFirstAndANewTileGoesBeforeThoseOfItsOwnTime)
{
    // A fixed time, so that ties and minute offsets are exact and independent of when the test
    // runs.
    const QDateTime at = QDateTime(QDate(2026, 5, 4), QTime(9, 30), Qt::UTC);
    // The rows build on one another: each adds a tile to those before it, and after lists the
    // whole panel. A, B and C share the same minute, so C goes before B and A but behind the tile
    // one minute newer.
    const struct {
        const char* name;
        int minutes;
        QStringList after;
    } rows[] = {
        { "A", 0, { "A" } },
        { "B", 0, { "B", "A" } },
        { "older", -1, { "B", "A", "older" } },
        { "newer", 1, { "newer", "B", "A", "older" } },
        { "C", 0, { "newer", "C", "B", "A", "older" } },
    };
    for (const auto& row : rows) {
        SupportRequestDto record = Record(Local(QString::fromLatin1(row.name)));
        record.CreatedAt = at.addSecs(row.minutes * 60);
        panel->Apply(record, false);
        EXPECT_EQ(Tiles(), row.after) << row.name;
    }
    // A later record of a tile keeps its place.
    SupportRequestDto again = Record(panel->Requests()[3]->Id());
    // Index 3 is A. With a creation time an hour later it would move to the front if its place
    // were worked out again; it stays, while its notes are updated.
    again.CreatedAt = at.addSecs(3600);
    again.Notes = QStringLiteral("moved?");
    panel->Apply(again, true);
    EXPECT_EQ(Tiles(), (QStringList { "newer", "C", "B", "A", "older" }));
    EXPECT_EQ(panel->Requests()[3]->SavedNotes(), QStringLiteral("moved?"));
    // LiveVersion goes up for a record applied with the flag set: A got one, "newer" none.
    EXPECT_EQ(panel->Requests()[3]->LiveVersion, 1);
    EXPECT_EQ(panel->Requests()[0]->LiveVersion, 0);
}

// EndedNotice picks between three results: no notice, the plain "ended" sentence with the reason,
// and the "abandoned" sentence. The last needs a tile that is still connecting and either no
// reason at all or one that means unreachable, recognised by its code or by its fallback text. The
// same text on a tile that is not connecting is an ordinary reason, as the row "unreachable
// fallback, not connecting" shows.
TEST_F(Panel, EndedNotices)
{
    const struct {
        const char* label;
        const char* machine; // none: a code nobody entered
        bool connecting;
        std::optional<CodedText> end;
        std::optional<QString> notice;
    } rows[] = {
        { "reason on a machine", "PC-LEA", false, CodedText(QString(), QStringLiteral("Session closed by the customer")),
            QStringLiteral("Support session on PC-LEA ended: session closed by the customer.") },
        { "reason on a code", nullptr, false, CodedText(QString(), QStringLiteral("Expired")),
            QStringLiteral("Support session on code 12 34 56 78 ended: expired.") },
        { "no reason", "PC-LEA", false, std::nullopt, std::nullopt },
        { "a reason that renders to nothing", "PC-LEA", false, CodedText(QString(), QString()), std::nullopt },
        { "unreachable fallback while connecting", "PC-LEA", true,
            CodedText(QString(), QStringLiteral("Agent injoignable")),
            QStringLiteral("Connection to PC-LEA abandoned: the computer did not answer (switched off, asleep or off "
                           "the network).") },
        { "unreachable code while connecting", "PC-LEA", true,
            CodedText(QStringLiteral("end_agent_unreachable"), QStringLiteral("Agent injoignable")),
            QStringLiteral("Connection to PC-LEA abandoned: the computer did not answer (switched off, asleep or off "
                           "the network).") },
        { "no reason while connecting", "PC-LEA", true, std::nullopt,
            QStringLiteral("Connection to PC-LEA abandoned: the computer did not answer (switched off, asleep or off "
                           "the network).") },
        { "unreachable fallback, not connecting", "PC-LEA", false,
            CodedText(QString(), QStringLiteral("Agent injoignable")),
            QStringLiteral("Support session on PC-LEA ended: agent injoignable.") },
        { "another reason while connecting", "PC-LEA", true, CodedText(QString(), QStringLiteral("Revoked")),
            QStringLiteral("Support session on PC-LEA ended: revoked.") },
    };
    for (const auto& row : rows) {
        SupportRequestDto record = Record(Local(QString::fromLatin1(row.label)));
        // Without a machine the notice falls back to the code, in pairs of digits as in "12 34 56
        // 78".
        if (row.machine)
            record = OnMachine(record, QString::fromLatin1(row.machine));
        panel->Apply(record, false);
        SupportRequestItemViewModel* tile = panel->Find(record.Id);
        ASSERT_TRUE(tile) << row.label;
        tile->SetIsConnecting(row.connecting);
        EXPECT_EQ(panel->EndedNotice(tile, row.end), row.notice) << row.label;
    }
}

// Follows one request from its first record to its end on a loaded panel, then a second whose
// control is merely withdrawn. The first takes tile, screen and chat with it and leaves a notice;
// the second loses its screen view, and its chat is not closed.
TEST_F(Panel, AClosedRecordOfATileShowsItsNoticeAndRemovesItScreenFirstThenChat)
{
    StartLoaded();
    const QUuid r = Local(QStringLiteral("R"));
    panel->Apply(OnMachine(Record(r), QStringLiteral("PC-LEA")), true);
    ASSERT_EQ(Tiles(), QStringList { "R" });
    EXPECT_FALSE(panel->IsEmpty());

    SupportRequestDto ended = OnMachine(Record(r), QStringLiteral("PC-LEA"));
    ended.Status = QStringLiteral("ended");
    ended.EndReason = QStringLiteral("Ended by the customer");
    panel->Apply(ended, true);
    EXPECT_TRUE(Tiles().isEmpty());
    EXPECT_TRUE(panel->IsEmpty());
    EXPECT_EQ(closed, (QStringList { "screen R", "chat R" }));
    // The server's reason starts with a capital; within the sentence it becomes "ended by the
    // customer".
    EXPECT_EQ(panel->NoticeMessage(), QStringLiteral("Support session on PC-LEA ended: ended by the customer."));
    EXPECT_TRUE(panel->HasNotice());
    panel->DismissNoticeCommand()->Execute();
    EXPECT_EQ(panel->NoticeMessage(), std::nullopt);

    // Control taken back from a tile closes its screen only.
    closed.clear();
    const QUuid g = Local(QStringLiteral("G"));
    SupportRequestDto granted = OnMachine(Record(g), QStringLiteral("PC-PAUL"));
    granted.Control = QStringLiteral("granted");
    panel->Apply(granted, true);
    EXPECT_EQ(panel->ControlCount(), 1);
    // The same record with one field changed, so the move from granted to stopped is the sole
    // cause of what follows.
    granted.Control = QStringLiteral("stopped");
    panel->Apply(granted, true);
    EXPECT_EQ(closed, QStringList { "screen G" });
    EXPECT_EQ(panel->ControlCount(), 0);
}

TEST_F(Panel, TheSearchIsTrimmedCaseInsensitiveAndAppliedBeforeItsNotice)
{
    panel->Apply(OnMachine(Record(Local(QStringLiteral("lea"))), QStringLiteral("PC-LEA")), false);
    SupportRequestDto other = OnMachine(Record(Local(QStringLiteral("paul"))), QStringLiteral("DESK-PAUL"));
    // A code of its own, so that the search for "8765" finds this tile and not the other, whose
    // code begins with 1234.
    other.Code = QStringLiteral("87654321");
    panel->Apply(other, false);
    const auto matching = [&] {
        QStringList list;
        for (const SupportRequestItemViewModel* tile : panel->Requests())
            if (tile->MatchesSearch())
                list << Name(tile->Id());
        return list;
    };
    EXPECT_EQ(matching(), (QStringList { "paul", "lea" }));

    // Taken inside the change signal. A view that filters again on that signal must already find
    // the tiles' new match state, so the signal may come only after the matching is done.
    QStringList atNotice;
    QObject::connect(panel.get(), &SupportPanelViewModel::SearchTextChanged, panel.get(), [&] { atNotice = matching(); });
    // The rows run on one panel in turn. Spaces around the term are dropped, so "  pc-lea  " finds
    // PC-LEA, and a term of spaces alone counts as no search and brings both tiles back after
    // "nobody" hid them.
    const struct {
        const char* term;
        QStringList matches;
    } rows[] = {
        { "  pc-lea  ", { "lea" } },
        { "desk-Paul", { "paul" } },
        { "8765", { "paul" } },
        { "nobody", {} },
        { "   ", { "paul", "lea" } },
        { "", { "paul", "lea" } },
    };
    for (const auto& row : rows) {
        panel->SetSearchText(QString::fromLatin1(row.term));
        EXPECT_EQ(matching(), row.matches) << row.term;
        EXPECT_EQ(atNotice, row.matches) << row.term;
    }
}

// The text depends on the failure's type first and, for a refusal by the server, on its code. Of
// the codes tested, agent_outdated and elevation_refused show the server's detail, and then only
// if it is not empty; without it the first has a text of its own and the second falls back to the
// generic one. Codes are compared with case, so "NOT_FOUND" is unknown.
TEST_F(Panel, DescribeGivesOneTextPerFailure)
{
    const QString generic = QStringLiteral("The server is temporarily unavailable. Try again in a moment.");
    const auto refusal = [](const char* code, std::optional<QString> detail) {
        return std::make_exception_ptr(Client::AppApiException(409,
            code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt, std::move(detail), std::nullopt));
    };
    // Also given to codes whose text ignores it: were it shown there by mistake, the comparison
    // would fail.
    const QString detail = QStringLiteral("Said the server.");
    const struct {
        const char* label;
        std::exception_ptr failure;
        QString text;
    } rows[] = {
        { "not_found", refusal("not_found", detail), QStringLiteral("This support session has already ended.") },
        { "guest_present", refusal("guest_present", std::nullopt),
            QStringLiteral("A colleague is already in this support session: one at a time, and it cannot be passed on "
                           "while they are there.") },
        { "agent_outdated with detail", refusal("agent_outdated", detail), detail },
        { "agent_outdated, empty detail", refusal("agent_outdated", QString()),
            QStringLiteral("The customer's support program is too old to switch to permanent access without starting "
                           "over: end the support session and start again with a new code.") },
        { "transfer_expired", refusal("transfer_expired", detail),
            QStringLiteral("This proposal is no longer valid: withdrawn, not answered in time, or support session "
                           "ended.") },
        { "agent_unavailable", refusal("agent_unavailable", detail),
            QStringLiteral("The customer's support program is not connected: wait for it to reconnect.") },
        { "elevation_refused with detail", refusal("elevation_refused", detail), detail },
        { "elevation_refused, no detail", refusal("elevation_refused", std::nullopt), generic },
        { "elevation_refused, empty detail", refusal("elevation_refused", QString()), generic },
        { "control_not_granted", refusal("control_not_granted", detail),
            QStringLiteral("The customer must first accept remote control.") },
        { "transfer_unavailable", refusal("transfer_unavailable", detail),
            QStringLiteral("This colleague cannot take over the support session: Tavrin Console must be open on their "
                           "side, and they must have access to this computer.") },
        { "elevation_in_progress", refusal("elevation_in_progress", detail),
            QStringLiteral("A service installation is already in progress for this computer.") },
        { "too_many_active_requests", refusal("too_many_active_requests", detail),
            QStringLiteral("You already have 5 codes in progress: cancel one or wait for it to expire.") },
        { "another code", refusal("rate_limited", detail), generic },
        { "a code in other case", refusal("NOT_FOUND", detail), generic },
        { "no code", refusal(nullptr, detail), generic },
        { "session ended", std::make_exception_ptr(Client::SessionEndedException()),
            QStringLiteral("Your session has ended (expiry, sign-out from the portal or account change). Sign in "
                           "again.") },
        { "server unavailable",
            std::make_exception_ptr(Client::ServerUnavailableException(QStringLiteral("down"), std::nullopt, 503)),
            generic },
        { "time-out", std::make_exception_ptr(Client::Http::HttpTimeoutError()), generic },
        { "cancellation", std::make_exception_ptr(OperationCanceled()), generic },
        { "anything else", std::make_exception_ptr(std::runtime_error("odd")), generic },
        { "nothing", nullptr, generic },
    };
    for (const auto& row : rows)
        EXPECT_EQ(SupportPanelViewModel::Describe(row.failure), row.text) << row.label;

    // Both a missing reason and one that renders to nothing give the placeholder; a real one keeps
    // its capital, since the lowering is left to InSentence.
    EXPECT_EQ(SupportPanelViewModel::RefusalText(std::nullopt), QStringLiteral("unknown reason"));
    EXPECT_EQ(SupportPanelViewModel::RefusalText(CodedText(QString(), QString())), QStringLiteral("unknown reason"));
    EXPECT_EQ(SupportPanelViewModel::RefusalText(CodedText(QString(), QStringLiteral("Busy"))), QStringLiteral("Busy"));
}

// German keeps the capital because its nouns are written with one: "Sitzung" must not become
// "sitzung".
TEST_F(Panel, InSentenceLowersTheFirstLetterButInGerman)
{
    // Besides the plain letters the rows cover an accented capital, the empty text, a text that
    // needs no change, and a letter made of two UTF-16 units, where lowering the first unit alone
    // would change nothing.
    const struct {
        const AppLanguage& language;
        const char* culture;
        QString text;
        QString expected;
    } rows[] = {
        { AppLanguage::English, "en-US", QStringLiteral("Closed by the customer"),
            QStringLiteral("closed by the customer") },
        { AppLanguage::French, "fr-FR", QStringLiteral("Élevé par le client"), QStringLiteral("élevé par le client") },
        { AppLanguage::Italian, "it-IT", QStringLiteral("Chiuso dal cliente"), QStringLiteral("chiuso dal cliente") },
        { AppLanguage::German, "de-DE", QStringLiteral("Sitzung beendet"), QStringLiteral("Sitzung beendet") },
        { AppLanguage::English, "en-US", QString(), QString() },
        { AppLanguage::English, "en-US", QStringLiteral("already lower"), QStringLiteral("already lower") },
        // A letter outside the basic plane is one code point of two units.
        { AppLanguage::English, "en-US", QString::fromUcs4(U"\U00010400bc"), QString::fromUcs4(U"\U00010428bc") },
    };
    for (const auto& row : rows) {
        Use(row.language, row.culture);
        EXPECT_EQ(SupportPanelViewModel::InSentence(row.text), row.expected) << row.language.Code().toStdString();
    }
}

// The default port is dropped even when written out, so ":443" disappears from an https address.
// https itself is left off as well, while http is kept in front. The path goes too, and an IPv6
// host keeps its brackets, without which the port could not be told from the address.
TEST_F(Panel, TheSupportPageAddressIsTheHostAndAPortThatIsNotTheSchemesOwn)
{
    const struct {
        const char* base;
        const char* address;
    } rows[] = {
        { "https://support.ostrel.test:8443/", "support.ostrel.test:8443" },
        { "https://support.ostrel.test:443/", "support.ostrel.test" },
        { "https://support.ostrel.test/api/", "support.ostrel.test" },
        { "https://[::1]:8443/", "[::1]:8443" },
        { "http://127.0.0.1:5080/", "http://127.0.0.1:5080" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(SupportPanelViewModel::SupportPageAddressOf(QUrl(QString::fromLatin1(row.base))),
            QString::fromLatin1(row.address))
            << row.base;
    EXPECT_EQ(panel->SupportPageAddress(), QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
}

TEST_F(Panel, TheFixedTextsAndTheCommands)
{
    EXPECT_EQ(panel->EmptyHintValidity(), QStringLiteral("(valid for 10 minutes)."));
    EXPECT_EQ(panel->FooterExpiry(), QStringLiteral(". An unused code expires after 10 minutes."));
    // The texts above were read in English from this same panel; those below must follow the
    // switch, so they cannot be fixed when the panel is created.
    Use(AppLanguage::French, "fr-FR");
    EXPECT_EQ(panel->LiveLabel(), QStringLiteral("Connexion aux mises à jour en direct…"));
    EXPECT_EQ(panel->ServerChipLabel(), QStringLiteral("Serveur : reconnexion…"));
    Use(AppLanguage::English, "en-US");

    // Made once, then kept.
    EXPECT_EQ(panel->CreateCodeCommand(), panel->CreateCodeCommand());
    EXPECT_TRUE(panel->CreateCodeCommand()->CanExecute());
    // Whether the command can run follows the creating flag, which blocks a second creation while
    // one is under way.
    panel->SetIsCreating(true);
    EXPECT_FALSE(panel->CreateCodeCommand()->CanExecute());
    panel->SetIsCreating(false);
    // Thirteen getters, and a set of the same size: no two of them return the same object, as
    // could happen with a getter copied from its neighbour.
    const QList<QObject*> commands { panel->DismissNoticeCommand(), panel->CreateCodeCommand(),
        panel->RequestControlCommand(), panel->SaveNotesCommand(), panel->CancelCommand(),
        panel->RequestAdminCommand(), panel->RequestPermanentCommand(), panel->OpenChatCommand(),
        panel->ViewScreenCommand(), panel->RemoveGuestCommand(), panel->CancelTransferCommand(),
        panel->AcceptTransferCommand(), panel->DeclineTransferCommand() };
    EXPECT_EQ(QSet<QObject*>(commands.begin(), commands.end()).size(), 13);

    // A device session's tile.
    EXPECT_FALSE(panel->HasDeviceSessions());
    // A device session has a device id and no code, and the panel reports one as soon as such a
    // tile is there.
    SupportRequestDto device = OnMachine(Record(Local(QStringLiteral("device"))), QStringLiteral("SRV"));
    device.Code = QString();
    device.DeviceId = QUuid::createUuid();
    panel->Apply(device, false);
    EXPECT_TRUE(panel->HasDeviceSessions());
}

} // namespace SupportPanelTest

namespace SupportPanelTest {

namespace {

// Being a coroutine through its co_return, it stores the exception in the task instead of throwing
// at the call, so the failure arises where the task is awaited. A null failure completes normally.
QCoro::Task<void> Throwing(std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

} // namespace

// The frame every operation of the panel runs in.
TEST_F(Panel, AnOperationsFailureBecomesItsTextAndItsBusyFlagIsResetWhateverTheOutcome)
{
    const QUuid r = Local(QStringLiteral("R"));
    panel->Apply(Record(r), false);
    SupportRequestItemViewModel* tile = panel->Find(r);
    const auto run = [&](std::exception_ptr failure) {
        // The guard is a local of this lambda: it sets the flag at once and clears it when the
        // lambda is left, by return or by exception. The flag is therefore true during the
        // operation and can be checked as false right after a run.
        auto busy = SupportPanelViewModel::BusyWhile(tile, &SupportRequestItemViewModel::SetIsBusy);
        EXPECT_TRUE(tile->IsBusy());
        return OstrelTest::Run(panel->FailureTextAsync(Throwing(failure)));
    };
    EXPECT_EQ(run(nullptr), std::nullopt);
    EXPECT_FALSE(tile->IsBusy());
    EXPECT_EQ(run(std::make_exception_ptr(Client::AppApiException(404, QStringLiteral("not_found"), {}, {}))),
        QStringLiteral("This support session has already ended."));
    EXPECT_FALSE(tile->IsBusy());
    // A cancellation that is not the panel's own is a failure like another.
    EXPECT_EQ(run(std::make_exception_ptr(OperationCanceled())),
        QStringLiteral("The server is temporarily unavailable. Try again in a moment."));
    // Running out of memory is not turned into a text but passes through, and the guard still
    // resets the flag while the stack unwinds.
    EXPECT_THROW(run(std::make_exception_ptr(std::bad_alloc())), std::bad_alloc);
    EXPECT_FALSE(tile->IsBusy());

    // While the panel is being disposed, its cancellation ends the operation without a text.
    panel->Dispose();
    // The same exception gave the generic text before the disposal and now leaves
    // FailureTextAsync: the panel tells its own cancellation by its state, not by the exception.
    EXPECT_THROW(run(std::make_exception_ptr(OperationCanceled())), OperationCanceled);
    EXPECT_FALSE(tile->IsBusy());
    // Disposal silences cancellation alone; another failure is still put into words.
    EXPECT_EQ(run(std::make_exception_ptr(Client::SessionEndedException())),
        QStringLiteral("Your session has ended (expiry, sign-out from the portal or account change). Sign in again."));
}

} // namespace SupportPanelTest
