// Transfers and invitations between two technicians of one organisation: Ann's
// panel and Bob's, each signed in on its own, against the development server in
// this process, the countdowns on the shared test clock.
#include "PanelFixture.h"

#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "contracts/App/SupportApi.h"
#include "localization/CompositeFormat.h"

#include <vector>

namespace SupportPanelTest {

namespace {

using Texts = App::Texts::SessionsTexts;

// The messages of the "ostrel" category in the order they were logged. It is a global because a Qt
// message handler is a plain function and cannot carry a fixture with it.
QStringList g_trace;
QtMessageHandler g_previous = nullptr;

// Keeps the program's own messages for the tests and does not print them. All others go on to the
// handler that was there before, so Qt's warnings stay visible.
void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (QString::fromLatin1(context.category ? context.category : "") == QLatin1String("ostrel"))
        g_trace << message;
    else if (g_previous)
        g_previous(type, context, message);
}

// Falls back to the bare format when it cannot be filled in, so a mismatch shows up as a readable
// difference between two texts.
QString Format(const QString& format, const QStringList& arguments)
{
    return Localization::CompositeFormat(format, arguments).value_or(format);
}

// What the panel shows when withdrawing an offer or loading the colleagues is answered with a 500.
const QString Generic = QStringLiteral("The server is temporarily unavailable. Try again in a moment.");

} // namespace

// A second technician's console: signed in, with a panel of its own, online.
struct Colleague {
    // The order of the members matters, since they are destroyed from the last to the first: the
    // navigator holds plain pointers to the window and the services, and the panel holds them to
    // the navigator and the profile.
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    Contracts::App::AppUserProfile profile;
    std::shared_ptr<Client::ProtectedChatHistoryStore> store;
    std::unique_ptr<SupportPanelViewModel> panel;
    // Filled by the handlers that Sign connects. They keep growing through a test, so a test that
    // runs several rounds clears them before the step it checks.
    std::vector<ScreenViewRequest> screens;
    std::vector<ChatViewRequest> chats;
};

// Ann's side comes from the base fixture. Bob is signed in for each test, while Cleo stays null
// except in the test that needs a third technician.
class Transfers : public Panel {
protected:
    void SetUp() override
    {
        Panel::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so it has to be
        // asked about here before its members are used.
        if (HasFatalFailure())
            return;
        // The trace outlives a single test, and messages of an earlier one would spoil the
        // comparisons.
        g_trace.clear();
        g_previous = qInstallMessageHandler(KeepTrace);
        QObject::connect(panel.get(), &SupportPanelViewModel::ScreenViewRequested, panel.get(),
            [this](const ScreenViewRequest& request) { screens.push_back(request); });
        QObject::connect(panel.get(), &SupportPanelViewModel::TransferNoticeRaised, panel.get(),
            [this](const TransferNotice& notice) { notices.push_back(notice); });
        bob = Sign(QStringLiteral("bob@ostrel.test"), QStringLiteral("Bob Kent"));
        ASSERT_TRUE(bob);
        StartLoaded();
        // Sign only starts Bob's panel. It goes online and loads while events are processed, and
        // offers pushed before that would not reach him over the hub.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return bob->panel->IsLive() && bob->panel->IsLoaded(); }));
    }
    void TearDown() override
    {
        // The colleagues use the fixture's server, folder and clock, so they have to go before the
        // base tears those down. Close accepts a null pointer, which covers an unused Cleo and one
        // that the test has already closed.
        for (std::unique_ptr<Colleague>* other : { &bob, &cleo })
            Close(*other);
        qInstallMessageHandler(g_previous);
        Panel::TearDown();
    }

    // Makes the account on the server, signs in over HTTP and starts a panel. Returns null when
    // the login fails, so callers must check the result.
    std::unique_ptr<Colleague> Sign(const QString& email, const QString& name)
    {
        Json account { { "email", email.toStdString() }, { "password", "password" },
            { "displayName", name.toStdString() }, { "role", "Technician" }, { "roleLabel", "Technician" } };
        const Json made = server.AddAccount(account);
        auto other = std::make_unique<Colleague>();
        other->profile.Id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
        other->profile.DisplayName = name;
        other->profile.Email = email;
        other->profile.Role = QStringLiteral("Technician");
        // Separate services with their own token store keep the sign-ins apart. The clock is the
        // fixture's, so one Advance moves the countdowns on all the panels.
        other->services = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login
            = other->services->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(other->services->Tokens()->LoginAsync(login));
        // An ASSERT cannot be used in a function that returns a value, hence the expectation
        // followed by a null result.
        EXPECT_TRUE(result.Tokens());
        if (!result.Tokens())
            return nullptr;
        other->navigator = std::make_unique<Navigator>(
            &other->window, other->services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        // The address is part of both file names, so two colleagues in the same folder share
        // neither histories nor keys.
        other->store = std::make_shared<Client::ProtectedChatHistoryStore>(folder.filePath(email + QStringLiteral(".chats")),
            std::make_shared<App::Core::Storage::UserKeyDataProtector>(folder.filePath(email + QStringLiteral(".key"))));
        other->panel = std::make_unique<SupportPanelViewModel>(
            other->navigator.get(), other->store, &other->profile, [] { return Client::AudioOptions {}; });
        other->panel->SetFileLinkParts(QuietLinks());
        // The handlers capture the object's own address, which stays the same when the unique_ptr
        // is moved out to the caller. A reference to the local pointer would dangle after the
        // return.
        Colleague* raw = other.get();
        QObject::connect(raw->panel.get(), &SupportPanelViewModel::ScreenViewRequested, raw->panel.get(),
            [raw](const ScreenViewRequest& request) { raw->screens.push_back(request); });
        QObject::connect(raw->panel.get(), &SupportPanelViewModel::ChatViewRequested, raw->panel.get(),
            [raw](const ChatViewRequest& request) { raw->chats.push_back(request); });
        // Comes last, so that no view request can be raised before its handler is connected.
        other->panel->Start();
        return other;
    }
    void Close(std::unique_ptr<Colleague>& other)
    {
        if (!other)
            return;
        // The panel goes before the navigator it points to, and each is disposed before it is
        // deleted.
        if (other->panel)
            other->panel->Dispose();
        other->panel.reset();
        if (other->navigator)
            other->navigator->Dispose();
        other->navigator.reset();
        // Lets events that are still queued run while the window and the services exist. Five
        // rounds of at most about 5 ms each keep the delay small.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        other.reset();
    }

    // A request of Ann's with its customer online, under control or not.
    QUuid Connected(const QString& name, bool control = true)
    {
        // The machine name given here is the one the notices quote, so their expected texts depend
        // on it. Without control the member is left out altogether instead of being sent with
        // another value.
        Json spec { { "status", "agent_connected" },
            { "agent", { { "machineName", "PC-LEA" }, { "windowsUser", "lea" }, { "platform", "windows" } } },
            { "code", "12345678" } };
        if (control)
            spec["control"] = "granted";
        return Shown(Seed(name, spec));
    }
    // Sent to Ann's panel, which is already loaded.
    QUuid Shown(const QUuid& id)
    {
        // Returns without waiting for the tile, which appears once the hub record has been
        // handled. TileOf does the waiting.
        Push(id);
        return id;
    }
    static SupportRequestItemViewModel* TileOf(SupportPanelViewModel& on, const QUuid& id)
    {
        // On a timeout this records a failure and the function returns null, so the caller still
        // has to assert the pointer before using it.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return on.Find(id) != nullptr; }));
        return on.Find(id);
    }
    // Ann's row for Bob, from a fresh load of the tile's colleagues.
    TransferColleagueViewModel* BobRow(SupportRequestItemViewModel* tile)
    {
        // Loading has to succeed, which is the null text, before the rows are searched. Tests that
        // make a second offer call this again and do not reuse the row of an earlier load.
        EXPECT_EQ(OstrelTest::Run(panel->LoadColleaguesAsync(tile)), std::nullopt);
        for (TransferColleagueViewModel* row : tile->Colleagues()->Rows())
            if (row->Name() == QStringLiteral("Bob Kent"))
                return row;
        ADD_FAILURE() << "Bob is not listed";
        return nullptr;
    }
    IncomingTransferViewModel* CardOn(Colleague& other, const QUuid& id)
    {
        // Set inside the waiting condition, which runs repeatedly until the card is there. It is
        // still null after a timeout.
        IncomingTransferViewModel* found = nullptr;
        EXPECT_TRUE(OstrelTest::WaitUntil([&] {
            for (IncomingTransferViewModel* card : other.panel->IncomingTransfers())
                if (card->RequestId() == id)
                    found = card;
            return found != nullptr;
        }));
        return found;
    }
    // Ids stand in the server's paths without braces. Holds and failures are matched by path, so
    // this has to give the same spelling as the client's calls.
    QString Path(const QUuid& id, const QString& suffix) const
    {
        return ListPath + u'/' + id.toString(QUuid::WithoutBraces) + suffix;
    }
    // Makes the server keep back its answers to this path until Release. A test can then act in
    // the middle of a call, after Held has shown that the call arrived.
    void Hold(const QString& path, const char* method)
    {
        Control("POST", QStringLiteral("holds"), { { "path", path.toStdString() }, { "method", method } });
    }
    int Held(const QString& path)
    {
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold.value("path", "") == path.toStdString())
                return hold.value("held", 0);
        // No hold on this path counts the same as a hold with nothing waiting, so the result can
        // be polled from the start.
        return 0;
    }
    void Release(const QString& path)
    {
        // With keep false the hold itself is lifted too, and later calls to the path are answered
        // at once.
        Control("POST", QStringLiteral("holds/release"), { { "path", path.toStdString() }, { "keep", false } });
    }
    // Spoils one matching call only. The one after it is answered normally, so nothing has to be
    // undone.
    void Fail(const QString& path, const char* method, int status)
    {
        Control("POST", QStringLiteral("failures"),
            { { "path", path.toStdString() }, { "method", method }, { "status", status }, { "count", 1 } });
    }
    // Builds an offer to hand straight to ReceiveTransfer, with no server involved. The default of
    // 120 seconds is long enough not to run out in tests that are not about the countdown.
    static Contracts::App::SupportTransferOfferDto Offer(const QUuid& id, const QString& from, int seconds = 120)
    {
        Contracts::App::SupportTransferOfferDto offer;
        offer.RequestId = id;
        offer.FromName = from;
        offer.ExpiresInSeconds = seconds;
        return offer;
    }

    std::unique_ptr<Colleague> bob;
    std::unique_ptr<Colleague> cleo;
    // What Ann's own panel raises, the counterpart to the lists each colleague keeps.
    std::vector<ScreenViewRequest> screens;
    std::vector<TransferNotice> notices;
};

TEST_F(Transfers, APassedRequestMovesWithTheChatAndShowsItsScreenOrItsChat)
{
    // Both rounds run on the same panels with a new request each. With control granted the new
    // owner is taken to the screen, without it to the chat.
    for (const bool control : { true, false }) {
        SCOPED_TRACE(control ? "control granted" : "no control");
        const QUuid id = Connected(control ? QStringLiteral("granted") : QStringLiteral("plain"), control);
        SupportRequestItemViewModel* mine = TileOf(*panel, id);
        ASSERT_TRUE(mine);
        Control("POST", QStringLiteral("support-requests/") + id.toString(QUuid::WithoutBraces) + QStringLiteral("/chat"),
            { { "text", "The printer is jammed" }, { "authorName", "Léa" } });
        // Ann's tile has to hold the message before its history is copied, since that copy is what
        // Bob's history is compared with.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->Chat()->History().size() == 1; }));
        const QList<Contracts::App::ChatMessageDto> history = mine->Chat()->History();

        TransferColleagueViewModel* row = BobRow(mine);
        ASSERT_TRUE(row);
        EXPECT_EQ(OstrelTest::Run(panel->OfferTransferAsync(row)), QStringLiteral("Waiting for Bob Kent to answer…"));
        // A pending name together with a false invitation flag marks a transfer. The tile is no
        // longer busy, because only the sending was waited for, not Bob's answer.
        EXPECT_EQ(mine->TransferPendingTo(), QStringLiteral("Bob Kent"));
        EXPECT_FALSE(mine->IsInvitationPending());
        EXPECT_FALSE(mine->IsBusy());

        IncomingTransferViewModel* card = CardOn(*bob, id);
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->IsInvitation());
        EXPECT_EQ(card->FromName(), QStringLiteral("Ann Lee"));
        const QString before = card->RemainingLabel();
        // Moves the shared test clock, so the label on Bob's card changes without any real
        // waiting.
        clock.Advance(1s);
        EXPECT_NE(card->RemainingLabel(), before);

        // In the second round Bob still has the screen request of the first, which would break the
        // check that no screen was opened.
        bob->screens.clear();
        bob->chats.clear();
        OstrelTest::Run(bob->panel->AcceptTransferAsync(card));
        EXPECT_TRUE(bob->panel->IncomingTransfers().isEmpty());
        SupportRequestItemViewModel* taken = bob->panel->Find(id);
        ASSERT_TRUE(taken);
        // Accepting brings the earlier conversation along, message for message, and Bob becomes
        // the owner, not a guest.
        EXPECT_EQ(taken->Chat()->History(), history);
        EXPECT_FALSE(taken->IsGuest());
        EXPECT_EQ(bob->panel->NoticeMessage(),
            QStringLiteral("You took over the support session on PC-LEA, passed on by Ann Lee."));
        if (control) {
            ASSERT_EQ(bob->screens.size(), 1u);
            EXPECT_EQ(bob->screens.front().RequestId, id);
            // The new owner can pass the session on in turn, so the screen request carries the
            // transfer actions. A guest's request has none.
            EXPECT_TRUE(bob->screens.front().Transfer);
            EXPECT_TRUE(bob->chats.empty());
        } else {
            EXPECT_TRUE(bob->screens.empty());
            ASSERT_EQ(bob->chats.size(), 1u);
            EXPECT_EQ(bob->chats.front(), (ChatViewRequest { taken, true }));
        }
    }
}

TEST_F(Transfers, AnInvitedColleagueJoinsAsGuestAndIsTakenOutAgain)
{
    const QUuid id = Connected(QStringLiteral("shared"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    TransferColleagueViewModel* row = BobRow(mine);
    ASSERT_TRUE(row);
    // Inviting uses the same pending name as a transfer. The flag checked next is what tells the
    // two apart.
    EXPECT_EQ(OstrelTest::Run(panel->InviteColleagueAsync(row)),
        QStringLiteral("Invitation sent to Bob Kent, waiting for the answer…"));
    EXPECT_TRUE(mine->IsInvitationPending());

    IncomingTransferViewModel* card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->IsInvitation());
    OstrelTest::Run(bob->panel->AcceptTransferAsync(card));
    SupportRequestItemViewModel* guest = bob->panel->Find(id);
    ASSERT_TRUE(guest);
    EXPECT_TRUE(guest->IsGuest());
    EXPECT_EQ(guest->InvitedBy(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(bob->panel->NoticeMessage(), QStringLiteral("You joined Ann Lee's support session on PC-LEA."));
    // A guest sees the session but gets no file link of his own.
    EXPECT_EQ(bob->panel->FileLinkOf(id), nullptr);
    ASSERT_EQ(bob->screens.size(), 1u);
    const ScreenViewRequest& seen = bob->screens.front();
    EXPECT_TRUE(seen.CreateViewer);
    // The viewer is all a guest receives: none of the owner's actions is attached, and closing his
    // view does not end the session.
    EXPECT_FALSE(seen.Transfer || seen.Restart || seen.Lock || seen.SecureAttention || seen.ComputerInfo
        || seen.EndWhenClosed);

    // Ann hears the answer and keeps her own tile, with Bob as its guest.
    const QString joined = QStringLiteral("Bob Kent joined the support session on PC-LEA.");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->NoticeMessage() == joined; }));
    EXPECT_EQ(notices, (std::vector<TransferNotice> { { id, joined } }));
    EXPECT_EQ(mine->TransferStatus(), joined);
    EXPECT_FALSE(mine->TransferPendingTo());
    EXPECT_FALSE(mine->IsInvitationPending());
    // Waited for on its own, because the guest's name on the tile may come later than the notice
    // about his answer.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->GuestName() == QStringLiteral("Bob Kent"); }));
    EXPECT_FALSE(mine->IsGuest());
    EXPECT_FALSE(mine->InvitedBy());
    panel->ViewScreen(mine);
    ASSERT_EQ(screens.size(), 1u);
    ASSERT_TRUE(screens.front().Transfer);
    // A copy, so it does not depend on the list of requests. Its members are functions that read
    // the tile when they are called, which is why LeavingGuest() further down gives the new state.
    const ScreenTransferActions actions = *screens.front().Transfer;
    EXPECT_EQ(actions.Guest(), QStringLiteral("Bob Kent"));

    // Taken out, Bob shows as leaving until the leave is confirmed; his own tile ends.
    const QString removed = QStringLiteral("Bob Kent is no longer in the support session.");
    EXPECT_EQ(OstrelTest::Run(actions.RemoveGuest()), removed);
    EXPECT_EQ(mine->TransferStatus(), removed);
    // Removal takes two steps. The name first moves from guest to leaving guest, and only a later
    // record with a null leavingGuestName clears it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->LeavingGuestName() == QStringLiteral("Bob Kent"); }));
    EXPECT_FALSE(mine->GuestName());
    EXPECT_EQ(actions.LeavingGuest(), QStringLiteral("Bob Kent"));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return bob->panel->Find(id) == nullptr; }));
    Push(id, { { "leavingGuestName", nullptr } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !mine->LeavingGuestName(); }));
    EXPECT_FALSE(mine->GuestName());

    // A guest who already left, while the tile still shows him: the same text, and no status.
    Control("PATCH", QStringLiteral("support-requests/") + id.toString(QUuid::WithoutBraces),
        { { "guest", "bob@ostrel.test" }, { "invitedBy", "Ann Lee" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->GuestName() == QStringLiteral("Bob Kent"); }));
    EXPECT_FALSE(mine->InvitedBy());
    // With false the server changes its record without telling the hub. Ann's tile therefore still
    // shows Bob when she takes him out, although the server no longer has him.
    server.Update(id, { { "guest", nullptr }, { "invitedBy", nullptr } }, false);
    // An older text has to be there, so that the empty status afterwards shows that it was cleared
    // and not simply never set.
    mine->SetTransferStatus(QStringLiteral("earlier"));
    EXPECT_EQ(OstrelTest::Run(panel->TakeGuestOutAsync(mine)), removed);
    EXPECT_EQ(mine->TransferStatus(), std::nullopt);
    EXPECT_FALSE(mine->IsBusy());
}

TEST_F(Transfers, EachAnswerTellsItsOwnNotice)
{
    const QUuid id = Connected(QStringLiteral("answered"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    // The wording for a missing reason, shaped to stand inside a sentence. In the same way "Access
    // was refused" becomes "access was refused" after the colon.
    const QString unknown = SupportPanelViewModel::InSentence(Texts::UnknownReason());
    // One row per answer: what was pending, what came back and the text expected on the tile, in
    // the panel's notice and in the raised signal.
    struct Case {
        const char* Name;
        bool Invitation;
        QString Outcome;
        QString Reason;
        QString Text;
    };
    // The same outcome reads differently for a transfer and an invitation: a declined transfer
    // adds that the session stays with Ann, a declined invitation does not. "joined" has one text
    // even when a transfer was pending.
    const std::vector<Case> cases {
        { "transfer declined", false, "declined", {},
            QStringLiteral("Bob Kent declined the support session on PC-LEA: it stays with you.") },
        { "invitation declined", true, "declined", {},
            QStringLiteral("Bob Kent declined to join the support session on PC-LEA.") },
        { "transfer expired", false, "expired", {},
            QStringLiteral("Bob Kent did not answer in time for the support session on PC-LEA: it stays with you.") },
        { "invitation expired", true, "expired", {},
            QStringLiteral("Bob Kent did not answer the invitation to the support session on PC-LEA in time.") },
        { "transfer failed with a reason", false, "failed", QStringLiteral("Access was refused"),
            QStringLiteral("The support session on PC-LEA could not be passed to Bob Kent: access was refused. It stays with you.") },
        { "invitation failed without a reason", true, "failed", {},
            Format(Texts::InvitationFailed(), { QStringLiteral("PC-LEA"), QStringLiteral("Bob Kent"), unknown }) },
        { "joined, whatever was pending", false, "joined", {},
            QStringLiteral("Bob Kent joined the support session on PC-LEA.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        notices.clear();
        // Set by hand, without a real offer. The answer built below does not say which kind it
        // belongs to, so the wording has to come from the tile, and it must be read before the
        // answer clears these two values.
        mine->SetIsInvitationPending(c.Invitation);
        mine->SetTransferPendingTo(QStringLiteral("Bob Kent"));
        Contracts::App::SupportTransferAnswerDto answer;
        answer.RequestId = id;
        answer.Outcome = c.Outcome;
        answer.TechnicianName = QStringLiteral("Bob Kent");
        answer.Reason = c.Reason;
        panel->OnTransferAnswered(answer);
        EXPECT_EQ(mine->TransferStatus(), c.Text);
        EXPECT_EQ(panel->NoticeMessage(), c.Text);
        EXPECT_EQ(notices, (std::vector<TransferNotice> { { id, c.Text } }));
        EXPECT_FALSE(mine->TransferPendingTo());
        EXPECT_FALSE(mine->IsInvitationPending());
    }

    // An answer for a request without a tile.
    notices.clear();
    // Removes the notice left by the last case, so that a notice afterwards could only come from
    // the stray answer.
    panel->SetNoticeMessage(std::nullopt);
    Contracts::App::SupportTransferAnswerDto stray;
    stray.RequestId = QUuid::createUuid();
    stray.Outcome = QStringLiteral("declined");
    panel->OnTransferAnswered(stray);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(panel->HasNotice());
}

// On the real clock of the server: the offer runs out, Ann hears "expired",
// Bob's card stays but can no longer be taken, and withdrawing counts as done.
TEST_F(Transfers, AnOfferThatRanOutIsGoneForBoth)
{
    // The server gives offers one second on its own real clock. The test clock stands still
    // meanwhile, so the countdown on Bob's card does not move and the card is still there to be
    // accepted.
    Control("POST", QStringLiteral("transfer-offers"), { { "lifetimeSeconds", 1 } });
    const QUuid id = Connected(QStringLiteral("late"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    TransferColleagueViewModel* row = BobRow(mine);
    ASSERT_TRUE(row);
    OstrelTest::Run(panel->OfferTransferAsync(row));
    IncomingTransferViewModel* card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    const QString late
        = QStringLiteral("Bob Kent did not answer in time for the support session on PC-LEA: it stays with you.");
    // Real time has to pass here: one second for the offer, and up to five for the answer to reach
    // Ann.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->TransferStatus() == late; }, 5s));
    EXPECT_FALSE(mine->TransferPendingTo());

    OstrelTest::Run(bob->panel->AcceptTransferAsync(card));
    // A refused accept leaves the card in place with its error text and ready for use again, and
    // Bob gets no tile.
    ASSERT_EQ(bob->panel->IncomingTransfers().size(), 1);
    EXPECT_EQ(card->ErrorText(), Texts::TransferOfferGone());
    EXPECT_FALSE(card->IsBusy());
    EXPECT_FALSE(bob->panel->Find(id));

    // The tile still showing the offer: the server's "transfer_expired" withdraws it all the same.
    mine->SetTransferPendingTo(QStringLiteral("Bob Kent"));
    EXPECT_EQ(OstrelTest::Run(panel->WithdrawTransferAsync(mine)), Texts::TransferWithdrawn());
    EXPECT_FALSE(mine->TransferPendingTo());
}

TEST_F(Transfers, WithdrawingReachesTheCardUnlessItsAcceptRuns)
{
    const QUuid id = Connected(QStringLiteral("withdrawn"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    TransferColleagueViewModel* row = BobRow(mine);
    ASSERT_TRUE(row);

    // An invitation withdrawn through the same call as a transfer.
    OstrelTest::Run(panel->InviteColleagueAsync(row));
    ASSERT_TRUE(CardOn(*bob, id));
    // The text returned is the invitation's, although the method is named after transfers: the
    // kind that was pending decides.
    EXPECT_EQ(OstrelTest::Run(panel->WithdrawTransferAsync(mine)), Texts::InvitationWithdrawn());
    EXPECT_EQ(Texts::InvitationWithdrawn(), QStringLiteral("Invitation withdrawn."));
    EXPECT_FALSE(mine->TransferPendingTo());
    EXPECT_FALSE(mine->IsInvitationPending());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return bob->panel->IncomingTransfers().isEmpty(); }));

    // Withdrawn while Bob's accept is on its way (its answer held): his card waits for the accept's end.
    row = BobRow(mine);
    ASSERT_TRUE(row);
    OstrelTest::Run(panel->OfferTransferAsync(row));
    IncomingTransferViewModel* card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    const QString accept = Path(id, QStringLiteral("/transfer/accept"));
    // The hold must be in place before the accept starts, otherwise its answer could slip through
    // first.
    Hold(accept, "POST");
    // The coroutine runs at once up to its first wait. Keeping the task lets the test act in
    // between and await the end later.
    QCoro::Task<void> accepting = bob->panel->AcceptTransferAsync(card);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(accept) == 1; }));
    EXPECT_TRUE(card->IsBusy());
    // The withdrawal is pushed straight to Bob's hub connection, so it arrives exactly while his
    // accept is under way.
    Control("POST", QStringLiteral("hub/push"),
        { { "technician", "bob@ostrel.test" }, { "method", "SupportTransferWithdrawn" },
            { "arguments", Json::array({ id.toString(QUuid::WithoutBraces).toStdString() }) } });
    // Gives the withdrawal time to be handled. The card must survive it, because the running
    // accept still works with it.
    Linger();
    ASSERT_EQ(bob->panel->IncomingTransfers().size(), 1);
    Release(accept);
    OstrelTest::Run(std::move(accepting));
    // Once the accept ends the card goes and the request is Bob's: the withdrawal in between did
    // not undo the takeover.
    EXPECT_TRUE(bob->panel->IncomingTransfers().isEmpty());
    EXPECT_TRUE(bob->panel->Find(id));

    // Another failure keeps the offer shown and says why.
    mine->SetTransferPendingTo(QStringLiteral("Bob Kent"));
    // Unlike an offer that has expired, a server error leaves it unknown whether the offer still
    // stands. The name therefore stays and the error becomes the status.
    Fail(Path(id, QStringLiteral("/transfer")), "DELETE", 500);
    EXPECT_EQ(OstrelTest::Run(panel->WithdrawTransferAsync(mine)), Generic);
    EXPECT_EQ(mine->TransferStatus(), Generic);
    EXPECT_EQ(mine->TransferPendingTo(), QStringLiteral("Bob Kent"));
}

TEST_F(Transfers, CardsComeGoAndOutliveTheirCountdownWhileBusy)
{
    const QUuid id = Local(QStringLiteral("offered"));
    int arrivals = 0;
    QObject::connect(panel.get(), &SupportPanelViewModel::TransferOfferArrived, panel.get(), [&] { ++arrivals; });

    // A second offer for the same request replaces the card.
    panel->ReceiveTransfer(Offer(id, QStringLiteral("Bob Kent")), false);
    panel->ReceiveTransfer(Offer(id, QStringLiteral("Cleo Park")), true);
    ASSERT_EQ(panel->IncomingTransfers().size(), 1);
    EXPECT_EQ(panel->IncomingTransfers().front()->FromName(), QStringLiteral("Cleo Park"));
    EXPECT_TRUE(panel->IncomingTransfers().front()->IsInvitation());
    EXPECT_EQ(arrivals, 2);

    // A busy card outlives its countdown, then goes at the next tick.
    panel->ReceiveTransfer(Offer(id, QStringLiteral("Bob Kent"), 3), false);
    IncomingTransferViewModel* card = panel->IncomingTransfers().front();
    card->SetIsBusy(true);
    clock.Advance(4s);
    ASSERT_EQ(panel->IncomingTransfers().size(), 1);
    // An explicit removal does not take a busy card away either.
    panel->RemoveIncomingTransfer(id);
    ASSERT_EQ(panel->IncomingTransfers().size(), 1);
    // Clearing the flag does not remove the card by itself. The next tick finds it expired and
    // free, and drops it.
    card->SetIsBusy(false);
    clock.Advance(1s);
    EXPECT_TRUE(panel->IncomingTransfers().isEmpty());

    // After the panel's disposal no card comes, and a withdrawal still takes one away.
    panel->ReceiveTransfer(Offer(id, QStringLiteral("Bob Kent")), false);
    panel->Dispose();
    // This offer is for another request, so had it been let in there would be two cards. The
    // single one left is the offer received before the disposal.
    panel->ReceiveTransfer(Offer(Local(QStringLiteral("late")), QStringLiteral("Bob Kent")), false);
    ASSERT_EQ(panel->IncomingTransfers().size(), 1);
    // Removing still works after Dispose, so a card left over from before can be cleared.
    panel->RemoveIncomingTransfer(id);
    EXPECT_TRUE(panel->IncomingTransfers().isEmpty());
}

TEST_F(Transfers, DecliningRemovesTheCardEvenWhenTheServerFails)
{
    const QUuid id = Connected(QStringLiteral("declined"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    TransferColleagueViewModel* row = BobRow(mine);
    ASSERT_TRUE(row);
    OstrelTest::Run(panel->OfferTransferAsync(row));
    IncomingTransferViewModel* card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    OstrelTest::Run(bob->panel->DeclineTransferAsync(card));
    EXPECT_TRUE(bob->panel->IncomingTransfers().isEmpty());
    const QString declined = QStringLiteral("Bob Kent declined the support session on PC-LEA: it stays with you.");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return mine->TransferStatus() == declined; }));
    // A decline that reached the server logs nothing, which also means that the one message at the
    // end comes from the failing decline alone.
    EXPECT_TRUE(g_trace.isEmpty());

    OstrelTest::Run(panel->InviteColleagueAsync(row = BobRow(mine)));
    card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    // Declining an invitation has a path of its own, so the failure must be set there and not on
    // the transfer's path.
    Fail(Path(id, QStringLiteral("/invitation/decline")), "POST", 500);
    QCoro::Task<void> declining = bob->panel->DeclineTransferAsync(card);
    // Checked between starting the decline and waiting for it: the card goes at once, before the
    // server has answered.
    EXPECT_TRUE(bob->panel->IncomingTransfers().isEmpty());
    OstrelTest::Run(std::move(declining));
    EXPECT_FALSE(bob->panel->HasError());
    // The failure is only logged and does not appear as an error on Bob's panel. The text is
    // compared word for word, so changing the log message means changing it here too.
    EXPECT_EQ(g_trace, QStringList { "Refus de la proposition non transmis : ServerUnavailableException" });
}

TEST_F(Transfers, ColleaguesAreTheOnlineOthersInTheTeamsOrder)
{
    // Dan has an account but does not sign in, so he must be missing from the rows. Ann is missing
    // too, as the rows leave out the technician who asks.
    server.AddAccount({ { "email", "dan@ostrel.test" }, { "password", "password" }, { "displayName", "Dan Offline" },
        { "role", "Technician" }, { "roleLabel", "Technician" } });
    cleo = Sign(QStringLiteral("cleo@ostrel.test"), QStringLiteral("Cleo Park"));
    ASSERT_TRUE(cleo);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return cleo->panel->IsLive(); }));
    const QUuid id = Connected(QStringLiteral("team"));
    // This request has no agent connected and therefore cannot be transferred. It serves for the
    // load that must be refused below.
    const QUuid idle = Shown(Seed(QStringLiteral("idle")));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    SupportRequestItemViewModel* waiting = TileOf(*panel, idle);
    ASSERT_TRUE(mine && waiting);

    // Clears the calls made so far, so that the comparison with a single "GET /team" is exact.
    ForgetReceived();
    EXPECT_EQ(OstrelTest::Run(panel->LoadColleaguesAsync(mine)), std::nullopt);
    QStringList names;
    for (const TransferColleagueViewModel* row : mine->Colleagues()->Rows())
        names << row->Name();
    EXPECT_EQ(names, (QStringList { "Bob Kent", "Cleo Park" }));
    EXPECT_FALSE(mine->IsLoadingColleagues());
    EXPECT_EQ(Received().filter(QStringLiteral("/team")), QStringList { "GET /team" });

    // A load while one runs, or on a tile that cannot transfer, asks nobody.
    ForgetReceived();
    const QString team = Api + QStringLiteral("/team");
    Hold(team, "GET");
    // The first load is kept waiting at the server. The two calls made meanwhile return at once
    // with no error, so three loads add up to one request.
    QCoro::Task<std::optional<QString>> first = panel->LoadColleaguesAsync(mine);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Held(team) == 1; }));
    EXPECT_TRUE(mine->IsLoadingColleagues());
    EXPECT_EQ(OstrelTest::Run(panel->LoadColleaguesAsync(mine)), std::nullopt);
    EXPECT_FALSE(waiting->CanTransfer());
    EXPECT_EQ(OstrelTest::Run(panel->LoadColleaguesAsync(waiting)), std::nullopt);
    Release(team);
    EXPECT_EQ(OstrelTest::Run(std::move(first)), std::nullopt);
    EXPECT_EQ(Received().filter(QStringLiteral("/team")), QStringList { "GET /team" });

    // A failed load leaves no row and says why.
    Fail(team, "GET", 500);
    // The tile had two rows from the earlier load. They are emptied and not kept, so no outdated
    // colleague can be picked after a failure.
    EXPECT_EQ(OstrelTest::Run(panel->LoadColleaguesAsync(mine)), Generic);
    EXPECT_TRUE(mine->Colleagues()->Rows().isEmpty());
    EXPECT_EQ(mine->TransferStatus(), Generic);
    EXPECT_FALSE(mine->IsLoadingColleagues());

    // The screen view's menu loads the same way and gets a copy of the rows.
    panel->ViewScreen(mine);
    ASSERT_EQ(screens.size(), 1u);
    // The rows come back as a list of their own holding the same row objects as the tile, paired
    // with an error text that is null on success.
    const auto [rows, failure] = OstrelTest::Run(screens.front().Transfer->LoadColleagues());
    EXPECT_EQ(rows, mine->Colleagues()->Rows());
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(failure, std::nullopt);

    // An offer to a colleague who is not online any more is refused and nothing is pending.
    TransferColleagueViewModel* toCleo = rows.value(1);
    ASSERT_TRUE(toCleo);
    Close(cleo);
    // Three technicians were connected, so two means that the server has noticed Cleo's departure.
    // An offer sent before that could still be accepted.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 2; }));
    EXPECT_EQ(OstrelTest::Run(panel->OfferTransferAsync(toCleo)), Texts::TransferUnavailable());
    EXPECT_EQ(mine->TransferStatus(), Texts::TransferUnavailable());
    EXPECT_FALSE(mine->TransferPendingTo());
}

TEST_F(Transfers, ARequestClosedHereEarlierIsTakenOverAgain)
{
    const QUuid id = Connected(QStringLiteral("again"));
    SupportRequestItemViewModel* mine = TileOf(*panel, id);
    ASSERT_TRUE(mine);
    // Bob has no tile for this request, but closing it still records the id as closed.
    bob->panel->Close(id);
    ASSERT_TRUE(bob->panel->IsClosedId(id));
    TransferColleagueViewModel* row = BobRow(mine);
    ASSERT_TRUE(row);
    OstrelTest::Run(panel->OfferTransferAsync(row));
    IncomingTransferViewModel* card = CardOn(*bob, id);
    ASSERT_TRUE(card);
    OstrelTest::Run(bob->panel->AcceptTransferAsync(card));
    // Accepting has to lift the mark again, otherwise the request Bob now owns would still count
    // as closed on his panel. The offer's card had already reached him in spite of the mark.
    EXPECT_FALSE(bob->panel->IsClosedId(id));
    EXPECT_TRUE(bob->panel->Find(id));
}

} // namespace SupportPanelTest
