// The operations on a request against the development server: what each sends
// (method, path, body) and what it gives back, the refusals, the two-click
// end, the guest's leave, the elevation's screen view and sealed credentials.
#include "PanelFixture.h"
#include "SealedCredentials.h"

#include "App/Ostrel.App/ViewModels/Confirmation.h"



#include <functional>

namespace SupportPanelTest {

namespace {

// One call the panel made on a request, its path after the request's own.
struct Call {
    QString Method;
    QString Path;
    // Discarded when the call had no body or one that is not JSON, which keeps it apart from a
    // JSON null.
    Json Body;
};

std::string Dump(const Call& call)
{
    return (call.Method + u' ' + call.Path).toStdString() + ' ' + (call.Body.is_discarded() ? "-" : call.Body.dump());
}

} // namespace

// Adds a second technician to the panel's fixture and the means to arrange and observe one
// request: Connected seeds it, Tile waits for the panel to show it, Fail sets the server's next
// answer, and Calls reads what the server received for it. Tests call ForgetReceived before the
// operation so that earlier traffic is not counted.
class Actions : public Panel {
protected:
    void SetUp() override
    {
        Panel::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it is checked
        // here before the server is used.
        if (HasFatalFailure())
            return;
        Json bob;
        bob["email"] = "bob@ostrel.test";
        bob["password"] = "password";
        bob["displayName"] = "Bob Kent";
        bob["role"] = "Technician";
        bob["roleLabel"] = "Technician";
        server.AddAccount(bob);
    }

    // The three keys set here replace those of the caller's spec; other keys pass through, as when
    // a test adds an elevation to a connected request.
    QUuid Connected(const QString& name, Json spec = Json::object())
    {
        spec["status"] = "agent_connected";
        spec["agent"] = { { "machineName", "PC-LEA" }, { "windowsUser", "lea" } };
        spec["control"] = "granted";
        return Seed(name, spec);
    }
    // Null, with a failed expectation, when the request has not appeared within WaitUntil's ten
    // seconds.
    SupportRequestItemViewModel* Tile(const QUuid& id)
    {
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) != nullptr; }));
        return panel->Find(id);
    }
    // The calls on one request since the last ForgetReceived.
    QList<Call> Calls(const QUuid& id)
    {
        const QString prefix = ListPath + u'/' + id.toString(QUuid::WithoutBraces);
        QList<Call> calls;
        for (const Json& entry : Control("GET", QStringLiteral("received"))) {
            const QString path = QString::fromStdString(entry.value("path", ""));
            // Hub traffic is left out, and so are calls on the list itself or on other requests,
            // whose paths lack this id.
            if (entry.value("hub", false) || !path.startsWith(prefix))
                continue;
            const std::string body = entry.value("body", "");
            // The path keeps just what follows the request's own: a DELETE of the request gives an
            // empty string, its lock call gives "/lock". Parsing with exceptions off turns a
            // malformed body into a discarded value.
            calls.append({ QString::fromStdString(entry.value("method", "")), path.mid(prefix.size()),
                body.empty() ? Json(Json::value_t::discarded) : Json::parse(body, nullptr, false) });
        }
        return calls;
    }
    // Asks the server for one special answer (count 1) to a matching call. Despite the name it
    // also arranges answers with status 200, where the body carries the refusal, as in
    // {"sent":false}. An empty suffix means the request itself.
    void Fail(const QUuid& id, const QString& suffix, const char* method, int status, std::optional<std::string> code,
        std::optional<std::string> body = std::nullopt)
    {
        Json rule { { "path", (ListPath + u'/' + id.toString(QUuid::WithoutBraces) + suffix).toStdString() },
            { "method", method }, { "status", status }, { "count", 1 } };
        if (code)
            rule["code"] = *code;
        if (body)
            rule["body"] = *body;
        Control("POST", QStringLiteral("failures"), rule);
    }
    template <typename T> T Await(QCoro::Task<T> task) { return OstrelTest::Run(std::move(task)); }
    void Await(QCoro::Task<void> task) { OstrelTest::Run(std::move(task)); }
};

// Each operation: what it sends and what comes of it, then refused.
TEST_F(Actions, EachOperationSendsItsCallAndTellsItsOutcome)
{
    // All cases run on this one connected request and its tile, one after another, so the state a
    // case leaves is the starting point of the next.
    const QUuid r = Connected(QStringLiteral("R"));
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(r);
    ASSERT_TRUE(tile);
    const QString refused = QStringLiteral("The server is temporarily unavailable. Try again in a moment.");

    struct Case {
        const char* name;
        // The failure to arrange first: suffix, method, status, code, body.
        std::function<void()> arrange;
        // Runs the operation and folds what it returned or left on the panel into one string, so
        // that operations with different answer types fit in one table.
        std::function<QString()> run;
        QString method;
        QString path;
        Json body;
        QString outcome;
    };
    const auto error = [this] { return panel->ErrorMessageText(); };
    // The Requested flag is put in front as 1 or 0, so an unconfirmed restart, which still counts
    // as requested, is told from a refused one.
    const auto restart = [this, tile] {
        const RestartAnswer answer = Await(panel->RestartComputerAsync(tile));
        return QString::number(answer.Requested) + u' ' + answer.Message;
    };
    const auto info = [this, tile] {
        const ComputerInfoAnswer answer = Await(panel->ComputerInfoAsync(tile));
        return answer.Info ? QStringLiteral("info ") + answer.Info->ComputerName + u' ' + answer.Info->SessionUser
                           : QStringLiteral("error ") + answer.Error.value_or(QStringLiteral("none"));
    };
    // Marks a case whose body is not compared; the loop skips the check for a discarded value.
    const Json none(Json::value_t::discarded);
    // Rows with an HTTP error status show the panel's own text for it, whereas refusals with
    // status 200 are read from the body; without a reason there, the text says "unknown reason".
    // The order matters for the last two rows: the refused save expects "printer" as the saved
    // notes because the row before stored it.
    const Case cases[] = {
        { "control", {}, [&] { Await(panel->RequestControlAsync(tile)); return error(); }, "POST", "/control-request",
            none, "" },
        { "control refused", [&] { Fail(r, "/control-request", "POST", 409, "agent_unavailable"); },
            [&] { Await(panel->RequestControlAsync(tile)); return error(); }, "POST", "/control-request", none,
            "The customer's support program is not connected: wait for it to reconnect." },
        { "admin", {}, [&] { Await(panel->RequestAdminAsync(tile)); return error(); }, "POST", "/elevation",
            Json { { "method", "client_consent" }, { "mode", "one_time" }, { "purpose", nullptr } }, "" },
        { "permanent", {}, [&] { Await(panel->RequestPermanentAsync(tile)); return error(); }, "POST", "/elevation",
            Json { { "method", "client_consent" }, { "mode", "permanent" }, { "purpose", nullptr } }, "" },
        { "elevation refused", [&] { Fail(r, "/elevation", "POST", 409, "elevation_in_progress"); },
            [&] { Await(panel->RequestAdminAsync(tile)); return error(); }, "POST", "/elevation",
            Json { { "method", "client_consent" }, { "mode", "one_time" }, { "purpose", nullptr } },
            "A service installation is already in progress for this computer." },
        { "computer info", {}, info, "GET", "/computer-info", none, "info PC-LEA lea" },
        { "computer info unavailable",
            [&] { Fail(r, "/computer-info", "GET", 409, "computer_info_unavailable"); }, info, "GET", "/computer-info",
            none,
            "error The customer's support program did not provide the computer information (version too old, or no "
            "answer)." },
        { "computer info failed", [&] { Fail(r, "/computer-info", "GET", 500, std::nullopt); }, info, "GET",
            "/computer-info", none, "error " + refused },
        { "ctrl alt del", {}, [&] { return Await(panel->SecureAttentionAsync(tile)); }, "POST", "/secure-attention",
            none, "Ctrl+Alt+Del sent to the customer's computer." },
        { "ctrl alt del refused", [&] { Fail(r, "/secure-attention", "POST", 200, std::nullopt, R"({"sent":false})"); },
            [&] { return Await(panel->SecureAttentionAsync(tile)); }, "POST", "/secure-attention", none,
            "Ctrl+Alt+Del not sent: unknown reason." },
        { "lock", {}, [&] { return Await(panel->LockSessionAsync(tile)); }, "POST", "/lock", none,
            "Customer's session locked: they unlock it with their password." },
        { "lock refused", [&] { Fail(r, "/lock", "POST", 200, std::nullopt, R"({"locked":false})"); },
            [&] { return Await(panel->LockSessionAsync(tile)); }, "POST", "/lock", none,
            "Lock refused by the customer's computer: unknown reason." },
        { "lock failed", [&] { Fail(r, "/lock", "POST", 503, std::nullopt); },
            [&] { return Await(panel->LockSessionAsync(tile)); }, "POST", "/lock", none, refused },
        { "restart", {}, restart, "POST", "/restart", none,
            "1 Restart started: the screen will come back by itself after the restart." },
        { "restart unconfirmed", [&] { Fail(r, "/restart", "POST", 200, std::nullopt, R"({"outcome":"unconfirmed"})"); },
            restart, "POST", "/restart", none,
            "1 The computer did not confirm the restart: if it restarts, the screen will come back by itself." },
        { "restart refused",
            [&] { Fail(r, "/restart", "POST", 200, std::nullopt, R"({"outcome":"busy","reason":"Updates are installing"})"); },
            restart, "POST", "/restart", none,
            "0 Restart refused by the customer's computer: Updates are installing." },
        { "notes", {}, [&] {
              tile->SetNotesDraft(QStringLiteral("printer"));
              Await(panel->SaveNotesAsync(tile));
              return tile->NotesStatusText() + u' ' + tile->SavedNotes();
          },
            "PUT", "/notes", Json { { "notes", "printer" } }, "Notes saved. printer" },
        { "notes refused", [&] { Fail(r, "/notes", "PUT", 500, std::nullopt); }, [&] {
              tile->SetNotesDraft(QStringLiteral("printer, driver"));
              Await(panel->SaveNotesAsync(tile));
              return tile->NotesStatusText() + u' ' + tile->SavedNotes();
          },
            "PUT", "/notes", Json { { "notes", "printer, driver" } }, "Notes not saved: " + refused + " printer" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An error left by the case before would otherwise be read as this one's outcome.
        panel->SetErrorMessage(std::nullopt);
        ForgetReceived();
        if (c.arrange)
            c.arrange();
        const QString outcome = c.run();
        EXPECT_EQ(outcome, c.outcome);
        const QList<Call> calls = Calls(r);
        // Exactly one call, so neither a retry nor an extra request goes unnoticed; fatal, because
        // calls[0] is read next.
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].Method, c.method);
        EXPECT_EQ(calls[0].Path, c.path);
        if (!c.body.is_discarded()) {
            EXPECT_EQ(calls[0].Body, c.body) << Dump(calls[0]);
        }
        EXPECT_FALSE(tile->IsBusy());
        EXPECT_FALSE(tile->IsSavingNotes());
    }
}

// The limit is not reached by making codes: one is made for real, then the server is told to
// answer the next creation with 409 and the code for too many.
TEST_F(Actions, CodesAreMadeUntilTheServerRefusesMore)
{
    StartLoaded();
    ForgetReceived();
    OstrelTest::Run(panel->CreateCodeAsync());
    EXPECT_EQ(panel->Requests().size(), 1);
    EXPECT_EQ(Received(), QStringList { "POST /support-requests" });
    EXPECT_FALSE(panel->HasError());

    Control("POST", QStringLiteral("failures"),
        { { "path", ListPath.toStdString() }, { "method", "POST" }, { "status", 409 }, { "count", 1 },
            { "code", "too_many_active_requests" } });
    OstrelTest::Run(panel->CreateCodeAsync());
    EXPECT_EQ(panel->ErrorMessageText(),
        QStringLiteral("You already have 5 codes in progress: cancel one or wait for it to expire."));
    // The refusal must also release the creating flag, which the command depends on; otherwise no
    // further code could be made.
    EXPECT_FALSE(panel->IsCreating());
    EXPECT_TRUE(panel->CreateCodeCommand()->CanExecute(QVariant()));
    EXPECT_EQ(panel->Requests().size(), 1);
}

// Text typed while the save is on its way is not taken for saved, and the
// server's record of the older notes does not replace it.
TEST_F(Actions, NotesTypedWhileSavingStayInTheDraft)
{
    const QUuid r = Connected(QStringLiteral("R"));
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(r);
    ASSERT_TRUE(tile);
    const QString notes = ListPath + u'/' + r.toString(QUuid::WithoutBraces) + QStringLiteral("/notes");
    // The hold keeps the PUT unanswered at the server, which opens the gap in which the draft can
    // change.
    Control("POST", QStringLiteral("holds"), { { "path", notes.toStdString() }, { "method", "PUT" } });
    tile->SetNotesDraft(QStringLiteral("printer"));
    bool done = false;
    // The pointers are parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures belong to the lambda object, which may be gone when it resumes.
    auto save = [](SupportPanelViewModel* panel, SupportRequestItemViewModel* tile, bool* done) -> QCoro::Task<void> {
        co_await panel->SaveNotesAsync(tile);
        *done = true;
    };
    FireAndForget(save(panel.get(), tile, &done));
    // Typing must wait until the server has the request in hand; changed earlier, the draft could
    // still go out with the save and the test would prove nothing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold.value("path", "") == notes.toStdString())
                return hold.value("held", 0) == 1;
        return false;
    }));
    tile->SetNotesDraft(QStringLiteral("printer, driver"));
    Control("POST", QStringLiteral("holds/release"), { { "path", notes.toStdString() }, { "keep", false } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return done; }));
    // What was sent becomes the saved text, while the draft keeps the longer one typed since.
    EXPECT_EQ(tile->SavedNotes(), "printer");
    EXPECT_EQ(tile->NotesDraft(), "printer, driver");

    // The server's record of what was stored comes back.
    Push(r);
    // Nothing is expected to change here, so there is no condition to wait for; the panel is just
    // given time to process the record.
    Linger();
    EXPECT_EQ(tile->SavedNotes(), "printer");
    EXPECT_EQ(tile->NotesDraft(), "printer, driver");
}

// The clock is the test's own, so the limit is tested without real waiting. The first click at 0 s
// arms; at 6 s the arming has lapsed and the second click merely arms again; at 10 s, four seconds
// later, the third one ends the session.
TEST_F(Actions, EndingAConnectedRequestTakesTwoClicksWithinFiveSeconds)
{
    const QUuid r = Connected(QStringLiteral("R"));
    const QUuid code = Seed(QStringLiteral("code"));
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(r);
    ASSERT_TRUE(tile);
    ForgetReceived();

    OstrelTest::Run(panel->CancelAsync(tile));
    EXPECT_TRUE(tile->Confirmation()->IsArmed());
    clock.Advance(6s);
    EXPECT_FALSE(tile->Confirmation()->IsArmed());
    OstrelTest::Run(panel->CancelAsync(tile));
    EXPECT_TRUE(Received().isEmpty());
    clock.Advance(4s);
    OstrelTest::Run(panel->CancelAsync(tile));
    EXPECT_EQ(Received(), QStringList { "DELETE /support-requests/" + r.toString(QUuid::WithoutBraces) });
    EXPECT_FALSE(panel->Find(r));
    EXPECT_EQ(closed, (QStringList { "screen R", "chat R" }));

    // A code nobody entered ends at once.
    ForgetReceived();
    // This request was never connected, so no confirmation is armed and the first click sends the
    // DELETE.
    OstrelTest::Run(panel->CancelAsync(panel->Find(code)));
    EXPECT_EQ(Received(), QStringList { "DELETE /support-requests/" + code.toString(QUuid::WithoutBraces) });
    EXPECT_TRUE(panel->Requests().isEmpty());
}

// A 404 means that the goal is already reached, so the tile goes without an error, whereas a 500
// leaves open whether the session still runs and the tile must stay.
TEST_F(Actions, EndingWhatTheServerNoLongerKnowsRemovesTheTileQuietly)
{
    const QUuid a = Seed(QStringLiteral("A"));
    const QUuid b = Seed(QStringLiteral("B"));
    StartLoaded();
    Fail(a, QString(), "DELETE", 404, "not_found");
    OstrelTest::Run(panel->EndAsync(panel->Find(a)));
    EXPECT_FALSE(panel->Find(a));
    EXPECT_FALSE(panel->HasError());

    // Any other refusal leaves the tile and says why.
    Fail(b, QString(), "DELETE", 500, std::nullopt);
    OstrelTest::Run(panel->EndAsync(panel->Find(b)));
    ASSERT_TRUE(panel->Find(b));
    EXPECT_EQ(panel->ErrorMessageText(), QStringLiteral("The server is temporarily unavailable. Try again in a moment."));
    EXPECT_FALSE(panel->Find(b)->IsBusy());
}

TEST_F(Actions, AGuestsEndLeavesTheSession)
{
    // Bob owns the request and Ann is its guest, so the panel shows it with an inviter. Ending it
    // must go to the "/guest" path, since a DELETE of the request itself would end Bob's session.
    Json spec { { "technician", "bob@ostrel.test" }, { "status", "agent_connected" },
        { "agent", { { "machineName", "PC-LEA" } } }, { "guest", Ann.toStdString() }, { "invitedBy", "Bob Kent" } };
    const Json made = server.AddRequest(spec);
    const QUuid id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(id);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(tile->InvitedBy());
    ForgetReceived();
    OstrelTest::Run(panel->EndAsync(tile));
    EXPECT_EQ(Received(), QStringList { "DELETE /support-requests/" + id.toString(QUuid::WithoutBraces) + "/guest" });
    EXPECT_FALSE(panel->Find(id));
    EXPECT_FALSE(panel->HasError());
}

// Only an in-place switch to permanent keeps the screen view.
TEST_F(Actions, ElevationClosesTheScreenViewUnlessItOnlyBecomesPermanent)
{
    // The service is already installed for one-time access, which is what makes the upgrade in
    // place possible.
    const QUuid r = Connected(QStringLiteral("R"), { { "elevation", "installed" }, { "elevationMode", "one_time" } });
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(r);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(tile->CanUpgradeToPermanent());
    OstrelTest::Run(panel->RequestPermanentAsync(tile));
    EXPECT_FALSE(panel->HasError());
    EXPECT_TRUE(closed.isEmpty());
    // The same tile and the same installed service: asking for one-time rights again does close
    // the view.
    OstrelTest::Run(panel->RequestAdminAsync(tile));
    EXPECT_EQ(closed, QStringList { "screen R" });

    const QUuid fresh = Connected(QStringLiteral("fresh"));
    // This request was seeded after the list was loaded, so its record has to be pushed to the
    // panel.
    Push(fresh);
    closed.clear();
    // Without an installed service the permanent request is a full elevation, so it closes the
    // view as well.
    OstrelTest::Run(panel->RequestPermanentAsync(Tile(fresh)));
    EXPECT_EQ(closed, QStringList { "screen fresh" });
}

TEST_F(Actions, SealedCredentialsWaitForTheAgentsKey)
{
    const QUuid r = Connected(QStringLiteral("R"));
    StartLoaded();
    ForgetReceived();
    // A successful answer without a publicKey: the agent has not made one available yet, which is
    // no server error and has its own text.
    Fail(r, "/elevation/key", "GET", 200, std::nullopt, "{}");
    const auto text = OstrelTest::Run(panel->SealAndSendCredentialsAsync(
        r, QStringLiteral("admin"), QStringLiteral("CORP"), QStringLiteral("s3cret"), false));
    EXPECT_EQ(text, QStringLiteral("The customer's computer has not published its key yet: try again in a moment."));
    // Just the key was asked for: neither secret nor elevation request may go out without it.
    const QList<Call> calls = Calls(r);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Method + calls[0].Path, QStringLiteral("GET/elevation/key"));
    EXPECT_TRUE(closed.isEmpty());

    // A key that is no RSA key is refused before anything is sent.
    ForgetReceived();
    Fail(r, "/elevation/key", "GET", 200, std::nullopt, R"({"publicKey":"bm90IGEga2V5"})");
    const auto bad = OstrelTest::Run(panel->SealAndSendCredentialsAsync(
        r, QStringLiteral("admin"), QString(), QStringLiteral("s3cret"), false));
    EXPECT_EQ(bad, QStringLiteral("The server is temporarily unavailable. Try again in a moment."));
    EXPECT_EQ(Calls(r).size(), 1);
}

// Checks the order key, secret, elevation: the secret is sealed with the key, so it cannot come
// first, and the elevation request follows once the secret is sent. The true passed as last
// argument becomes mode "permanent" in the final call.
TEST_F(Actions, SealedCredentialsOpenWithTheAgentsPrivateKey)
{
    const QUuid r = Connected(QStringLiteral("R"));
    StartLoaded();
    Push(r, { { "elevation", "requested" } }); // the secret is taken while an elevation waits
    ForgetReceived();
    const auto text = OstrelTest::Run(panel->SealAndSendCredentialsAsync(
        r, QStringLiteral("admin"), QStringLiteral("CORP"), QString::fromUtf8("pässwörd"), true));
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(closed, QStringList { "screen R" });
    const QList<Call> calls = Calls(r);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].Method + calls[0].Path, QStringLiteral("GET/elevation/key"));
    EXPECT_EQ(calls[1].Method + calls[1].Path, QStringLiteral("POST/elevation/secret"));
    EXPECT_EQ(calls[2].Method + calls[2].Path, QStringLiteral("POST/elevation"));
    EXPECT_EQ(calls[2].Body, (Json { { "method", "technician_credentials" }, { "mode", "permanent" }, { "purpose", nullptr } }));

    // The envelope as the agent opens it.
    const Json credentials = SealedCredentials::Open(
        Control("GET", QStringLiteral("elevation-key")), calls[1].Body.value("envelope", ""));
    // The envelope was opened with the key fetched from the test server. The non-ASCII password
    // shows that the text survives sealing and opening whole.
    EXPECT_EQ(credentials, (Json { { "u", "admin" }, { "d", "CORP" }, { "p", "pässwörd" } }));
}

// Disposing the panel while an operation runs ends it without a text.
TEST_F(Actions, DisposingThePanelEndsARunningOperationQuietly)
{
    const QUuid r = Connected(QStringLiteral("R"));
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(r);
    ASSERT_TRUE(tile);
    const QString lock = ListPath + u'/' + r.toString(QUuid::WithoutBraces) + QStringLiteral("/lock");
    Control("POST", QStringLiteral("holds"), { { "path", lock.toStdString() }, { "method", "POST" } });
    // Empty until the operation has finished, which tells "still running" from "finished with an
    // empty text".
    std::optional<QString> text;
    auto run = [](SupportPanelViewModel* panel, SupportRequestItemViewModel* tile,
                   std::optional<QString>* text) -> QCoro::Task<void> { *text = co_await panel->LockSessionAsync(tile); };
    FireAndForget(run(panel.get(), tile, &text));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold.value("path", "") == lock.toStdString())
                return hold.value("held", 0) == 1;
        return false;
    }));
    // The hold is not released, so what ends the operation here is the disposal and not an answer.
    panel->Dispose();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, QString());
}

} // namespace SupportPanelTest
