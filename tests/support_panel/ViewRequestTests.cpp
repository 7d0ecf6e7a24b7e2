// The screen and chat view requests the panel raises, the chat history's
// re-sending, the device sessions opened from the devices section and the
// main window's question about them.
#include "PanelFixture.h"

#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"
#include "contracts/App/SupportApi.h"

#include <vector>

namespace SupportPanelTest {

namespace {

// Which operations a screen request carries, as one line.
QString Operations(const ScreenViewRequest& request)
{
    // An operation counts as present when its member is set; nothing is called here. The words
    // come in a fixed order, so a test can compare the whole set as one string: a request with
    // only Lock and ComputerInfo set gives "lock info", one with none of them an empty string.
    QStringList present;
    if (request.CreateViewer)
        present << QStringLiteral("viewer");
    if (request.EndWhenClosed)
        present << QStringLiteral("end");
    if (request.Restart)
        present << QStringLiteral("restart");
    if (request.Lock)
        present << QStringLiteral("lock");
    if (request.SecureAttention)
        present << QStringLiteral("sas");
    if (request.ComputerInfo)
        present << QStringLiteral("info");
    if (request.Transfer)
        present << QStringLiteral("transfer");
    return present.join(u' ');
}

} // namespace

// Fixture that records the screen and chat view requests of the fixture's own panel in the order
// they are raised. Its helpers build request records for the development server, which a test
// seeds, loads into the panel and then looks up as tiles.
class ViewRequests : public Panel {
protected:
    void SetUp() override
    {
        Panel::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base setup has to
        // be caught here before the server and the panel are used.
        if (HasFatalFailure())
            return;
        // Bob has to exist as an account before Guest can name him as the technician of a request.
        server.AddAccount({ { "email", "bob@ostrel.test" }, { "password", "password" }, { "displayName", "Bob Kent" },
            { "role", "Technician" }, { "roleLabel", "Technician" } });
        // The panel is also the context object, so the connection ends with it. The request is
        // stored as a copy, which lets a test call its operations later, even after the tile is
        // gone. Panels that a test creates itself are not recorded here.
        QObject::connect(panel.get(), &SupportPanelViewModel::ScreenViewRequested, panel.get(),
            [this](const ScreenViewRequest& request) { screens.push_back(request); });
        QObject::connect(panel.get(), &SupportPanelViewModel::ChatViewRequested, panel.get(),
            [this](const ChatViewRequest& request) { chats.push_back(request); });
    }

    // A connected request under control, with the given members changed.
    Json Connected(Json changes = Json::object(), const char* platform = "windows")
    {
        Json base { { "status", "agent_connected" },
            { "agent", { { "machineName", "PC-LEA" }, { "windowsUser", "lea" }, { "platform", platform } } },
            { "control", "granted" } };
        // Each change replaces a whole top-level value, with no merging below it: passing "agent"
        // drops the machine name, user and platform given above, and passing a null "control"
        // takes the grant away.
        for (auto& [key, value] : changes.items())
            base[key] = value;
        return base;
    }
    // A connected request bound to a device. The code and device id are set after the caller's
    // changes and therefore win over them, and each call draws a new device id, so two sessions
    // never share one.
    Json DeviceSession(Json changes = Json::object())
    {
        changes["code"] = "";
        changes["deviceId"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        return Connected(changes);
    }
    // Bob's request with Ann as his guest.
    QUuid Guest(const QString& name, Json changes)
    {
        // These three members overwrite what the caller passed. Ownership is what differs from a
        // seeded request, and the tests expect a guest to get the viewer but none of the owner's
        // operations.
        changes["technician"] = "bob@ostrel.test";
        changes["guest"] = Ann.toStdString();
        changes["invitedBy"] = "Bob Kent";
        const Json made = server.AddRequest(changes);
        const QUuid id = QUuid::fromString(QString::fromStdString(made["id"].get<std::string>()));
        names.insert(id, name);
        return id;
    }
    SupportRequestItemViewModel* Tile(const QUuid& id)
    {
        // ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
        // failure and the test goes on with a null tile. A caller that dereferences the result has
        // to check it first.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(id) != nullptr; }));
        return panel->Find(id);
    }
    QString PathOf(const QUuid& id, const QString& suffix = QString()) const
    {
        // The path starts below the API prefix. A comparison with the server's full paths, as in
        // the chat history test, has to put Api in front.
        return QStringLiteral("/support-requests/") + id.toString(QUuid::WithoutBraces) + suffix;
    }

    SupportRequestDto RecordOf(const QUuid& id)
    {
        // The record is read through the client's own API, so a test hands the panel the same type
        // the application would. It shows the server's state at this moment; updates have to be
        // made before the call.
        for (const SupportRequestDto& record : OstrelTest::Run(services->Api().ListSupportRequestsAsync()))
            if (record.Id == id)
                return record;
        // The failure does not end the test: the caller goes on with a default record.
        ADD_FAILURE() << "not listed";
        return {};
    }

    std::vector<ScreenViewRequest> screens;
    std::vector<ChatViewRequest> chats;
};

TEST_F(ViewRequests, EachKindOfTileGetsItsOwnOperations)
{
    struct Case {
        const char* Name;
        // Creation is kept as a function so that the table can be laid out first and the requests
        // made afterwards, in table order.
        std::function<QUuid()> Make;
        QString Title;
        QString Operations;
        bool Linux;
    };
    const QString code = QStringLiteral("12345678");
    const QString codeTitle = Contracts::App::SupportApi::FormatCode(code);
    // The differences between the rows are the rules under test: a device session adds "end" to
    // what a code session has, a Linux agent loses "sas", and a guest keeps only "viewer" whatever
    // the kind of session.
    const std::vector<Case> cases {
        { "owned code session", [&] { return Seed("code", Connected({ { "code", code.toStdString() } })); },
            QStringLiteral("Screen of PC-LEA — code ") + codeTitle, QStringLiteral("viewer restart lock sas info transfer"), false },
        { "Linux agent", [&] {
             return Seed("linux", Connected({ { "code", code.toStdString() } }, "linux")); },
            QStringLiteral("Screen of PC-LEA — code ") + codeTitle, QStringLiteral("viewer restart lock info transfer"), true },
        { "owned device session", [&] { return Seed("device", DeviceSession()); },
            QStringLiteral("Screen of PC-LEA — permanent access"), QStringLiteral("viewer end restart lock sas info transfer"),
            false },
        { "guest of a code session", [&] {
             return Guest("guest", Connected({ { "code", code.toStdString() } })); },
            QStringLiteral("Screen of PC-LEA — code ") + codeTitle, QStringLiteral("viewer"), false },
        { "guest of a device session", [&] { return Guest("guest device", DeviceSession()); },
            QStringLiteral("Screen of PC-LEA — permanent access"), QStringLiteral("viewer"), false },
    };
    // Filled in the order of the table, so ids[i] belongs to cases[i] in the checks below.
    std::vector<QUuid> ids;
    for (const Case& c : cases)
        ids.push_back(c.Make());
    StartLoaded();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        SupportRequestItemViewModel* tile = Tile(ids[i]);
        ASSERT_TRUE(tile);
        // Emptied for each tile, so that the size of one below proves a single request for this
        // tile and front() is not left over from the one before.
        screens.clear();
        panel->ViewScreenCommand()->Execute(QVariant::fromValue<QObject*>(tile));
        ASSERT_EQ(screens.size(), 1u);
        const ScreenViewRequest& request = screens.front();
        EXPECT_EQ(request.RequestId, ids[i]);
        EXPECT_EQ(request.Title, cases[i].Title);
        EXPECT_EQ(Operations(request), cases[i].Operations);
        EXPECT_EQ(request.Chat, tile->Chat());
        EXPECT_EQ(request.MachineName, QStringLiteral("PC-LEA"));
        EXPECT_EQ(request.IsLinuxAgent, cases[i].Linux);
    }
}

TEST_F(ViewRequests, TheOperationsActOnTheirOwnRequest)
{
    const QUuid a = Seed("A", DeviceSession());
    const QUuid b = Seed("B", Connected());
    StartLoaded();
    panel->ViewScreen(Tile(a));
    panel->ViewScreen(Tile(b));
    // The order of the calls fixes the indexes used below: screens[0] belongs to the device
    // session A, screens[1] to B.
    ASSERT_EQ(screens.size(), 2u);
    // Loading the panel makes calls of its own. They are dropped so that the list compared next
    // holds exactly what the operation sent.
    ForgetReceived();
    EXPECT_EQ(OstrelTest::Run(screens[1].Lock()), QStringLiteral("Customer's session locked: they unlock it with their password."));
    EXPECT_EQ(Received(), QStringList { QStringLiteral("POST ") + PathOf(b, QStringLiteral("/lock")) });
    ForgetReceived();
    // Closing the device session's screen ends it.
    OstrelTest::Run(screens[0].EndWhenClosed());
    EXPECT_EQ(Received(), QStringList { QStringLiteral("DELETE ") + PathOf(a) });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !panel->Find(a); }));
    // The tile gone, its operations do nothing.
    ForgetReceived();
    // The stored request outlives its tile, so its operation must cope with the tile's absence: it
    // answers with a default RestartAnswer and sends nothing.
    EXPECT_EQ(OstrelTest::Run(screens[0].Restart()), RestartAnswer {});
    EXPECT_TRUE(Received().isEmpty());
}

TEST_F(ViewRequests, EveryRequestAndEveryCallMakesItsOwnViewer)
{
    const QUuid a = Seed("A", Connected());
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(a);
    panel->ViewScreen(tile);
    panel->ViewScreen(tile);
    ASSERT_EQ(screens.size(), 2u);
    // Two requests of one tile are two records, each with its own operations.
    EXPECT_FALSE(screens[0] == screens[1]);
    auto first = screens[0].CreateViewer();
    auto second = screens[1].CreateViewer();
    auto third = screens[1].CreateViewer();
    // Checked before the pointers are dereferenced below. The second and third viewers come from
    // the same request, which shows that the call makes the viewer and not the request.
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(second.get(), third.get());
    for (const auto* viewer : { first.get(), second.get(), third.get() })
        EXPECT_EQ(viewer->RequestId(), a);
}

TEST_F(ViewRequests, TheSoundOptionIsReadAtEachRequest)
{
    bool sound = false;
    // The options callback captures the local flag by reference, so changing the flag between two
    // requests shows when it is read. Had the panel read it once at construction, both entries
    // below would be false.
    auto own = std::make_unique<SupportPanelViewModel>(navigator.get(), store, &profile, [&] {
        Client::AudioOptions options;
        options.ClientSoundAtStart = sound;
        return options;
    });
    own->SetFileLinkParts(QuietLinks());
    std::vector<bool> seen;
    QObject::connect(own.get(), &SupportPanelViewModel::ScreenViewRequested, own.get(),
        [&](const ScreenViewRequest& request) { seen.push_back(request.ClientSoundAtStart); });
    const QUuid id = Local("local");
    own->Apply(OnMachine(Record(id), QStringLiteral("PC-LEA")), true);
    own->ViewScreen(own->Find(id));
    sound = true;
    own->ViewScreen(own->Find(id));
    EXPECT_EQ(seen, (std::vector<bool> { false, true }));
    own->Dispose();
}

TEST_F(ViewRequests, NobodyListeningMeansNoRequest)
{
    // No handler is connected to this panel, and the callback itself fails the test if it runs.
    // That is why the test ends without an expectation of its own.
    auto own = std::make_unique<SupportPanelViewModel>(navigator.get(), store, &profile, [] {
        ADD_FAILURE() << "the options are read only for a request";
        return Client::AudioOptions {};
    });
    own->SetFileLinkParts(QuietLinks());
    const QUuid id = Local("local");
    own->Apply(OnMachine(Record(id), QStringLiteral("PC-LEA")), true);
    own->ViewScreen(own->Find(id));
    own->Dispose();
}

TEST_F(ViewRequests, OpenChatAsksToActivate)
{
    const QUuid a = Seed("A", Connected());
    StartLoaded();
    SupportRequestItemViewModel* tile = Tile(a);
    panel->OpenChatCommand()->Execute(QVariant::fromValue<QObject*>(tile));
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats.front(), (ChatViewRequest { tile, true }));
    // Without a tile nothing happens.
    panel->OpenChatCommand()->Execute(QVariant());
    panel->ViewScreenCommand()->Execute(QVariant());
    EXPECT_EQ(chats.size(), 1u);
    EXPECT_TRUE(screens.empty());
}

TEST_F(ViewRequests, ChatHistoryIsSentAndAFailureIsIgnored)
{
    const QUuid a = Seed("A", Connected());
    StartLoaded();
    Contracts::App::ChatMessageDto message;
    message.Id = QUuid::createUuid();
    message.RequestId = a;
    message.Author = QStringLiteral("technician");
    message.AuthorName = QStringLiteral("Ann Lee");
    message.Text = QStringLiteral("Bonjour");
    message.SentAt = QDateTime(QDate(2026, 5, 4), QTime(9, 31), Qt::UTC);
    ForgetReceived();
    OstrelTest::Run(panel->SyncChatHistoryAsync(a, { message }));
    // Stays null when no sync call is found, so the object check after the loop also catches a
    // call that was never sent.
    Json sent;
    for (const Json& entry : Control("GET", QStringLiteral("received")))
        if (QString::fromStdString(entry.value("path", "")).endsWith(QStringLiteral("/chat/sync"))) {
            EXPECT_EQ(entry.value("method", ""), "POST");
            EXPECT_EQ(QString::fromStdString(entry.value("path", "")), Api + PathOf(a, QStringLiteral("/chat/sync")));
            // Parsing without exceptions turns a malformed body into a discarded value, which the
            // object check reports as a normal failure.
            sent = Json::parse(entry.value("body", ""), nullptr, false);
        }
    ASSERT_TRUE(sent.is_object()) << sent.dump();
    ASSERT_EQ(sent["messages"].size(), 1u);
    EXPECT_EQ(sent["messages"][0]["id"], message.Id.toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(sent["messages"][0]["text"], "Bonjour");

    // Limited to one POST on this exact path, so the failure hits the next sync and nothing else.
    Control("POST", QStringLiteral("failures"),
        { { "path", (Api + PathOf(a, QStringLiteral("/chat/sync"))).toStdString() }, { "method", "POST" },
            { "status", 500 }, { "count", 1 }, { "code", "internal" } });
    EXPECT_NO_THROW(OstrelTest::Run(panel->SyncChatHistoryAsync(a, { message })));
    EXPECT_FALSE(panel->HasError());
}

TEST_F(ViewRequests, ADeviceSessionOpenedOfflineConnectsThenShowsItsScreenOnce)
{
    StartLoaded();
    int started = 0;
    QObject::connect(panel.get(), &SupportPanelViewModel::DeviceSessionStarted, panel.get(), [&] { ++started; });
    const QUuid id = Seed("device", DeviceSession({ { "control", nullptr } }));
    server.Update(id, { { "agentOnline", false } }, false);
    // Read after the update, so the record handed to the panel already says that the agent is
    // offline.
    const SupportRequestDto record = RecordOf(id);
    OstrelTest::Run(panel->OpenDeviceSessionAsync(record));
    SupportRequestItemViewModel* tile = panel->Find(id);
    ASSERT_TRUE(tile);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(tile->IsConnecting());
    EXPECT_TRUE(screens.empty());

    // Online but control not granted yet: still no screen.
    Push(id, { { "agentOnline", true } });
    // Waiting for the tile to come online proves that the record has arrived. Without it the check
    // for no screen could pass merely because nothing had been processed yet.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return tile->IsAgentOnline(); }));
    EXPECT_TRUE(screens.empty());
    Push(id, { { "control", "granted" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !screens.empty(); }));
    EXPECT_EQ(screens.front().RequestId, id);
    EXPECT_TRUE(screens.front().EndWhenClosed);
    // Later records do not open it again.
    Push(id, { { "notes", "x" } });
    // That something does not happen cannot be waited for, so the pushed record is given time to
    // arrive before the count is checked.
    Linger();
    EXPECT_EQ(screens.size(), 1u);
}

TEST_F(ViewRequests, ADeviceSessionAlreadyAllowedOpensAtOnce)
{
    StartLoaded();
    const QUuid id = Seed("device", DeviceSession());
    const SupportRequestDto record = RecordOf(id);
    OstrelTest::Run(panel->OpenDeviceSessionAsync(record));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens.front().RequestId, id);
    // The wish for a screen is already cleared once the request is raised, so it is not left
    // pending for a later record.
    EXPECT_FALSE(panel->Find(id)->WantsScreen);
}

TEST_F(ViewRequests, TheMainWindowFindsThePanelsDeviceSessions)
{
    const App::App::DeviceSessionsFinder finder = App::PanelDeviceSessions::Finder();
    QObject page;
    EXPECT_EQ(finder(&page), nullptr);
    EXPECT_EQ(finder(nullptr), nullptr);

    const QUuid id = Seed("device", DeviceSession());
    Seed("code", Connected());
    StartLoaded();
    // The finder looks for a panel beneath the page, so the panel becomes its child for this part
    // of the test.
    panel->setParent(&page);
    App::IDeviceSessions* sessions = finder(&page);
    ASSERT_TRUE(sessions);
    EXPECT_EQ(finder(&page), sessions);
    EXPECT_TRUE(sessions->HasDeviceSessions());
    ForgetReceived();
    OstrelTest::Run(sessions->EndDeviceSessionsAsync(4s));
    // The code session seeded beside it must not appear here: only the device session is deleted.
    EXPECT_EQ(Received(), QStringList { QStringLiteral("DELETE ") + PathOf(id) });
    // A QObject deletes its children, while the fixture's smart pointer owns the panel, so the
    // parent is taken away again.
    panel->setParent(nullptr);

    // A panel gone has nothing left to end.
    panel->Dispose();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 0; }));
    // Built while the panel still exists and used after it is destroyed, so it has to notice the
    // loss instead of following a dangling pointer.
    App::PanelDeviceSessions gone(panel.get());
    panel.reset();
    EXPECT_FALSE(gone.HasDeviceSessions());
    OstrelTest::Run(gone.EndDeviceSessionsAsync(4s));
}

} // namespace SupportPanelTest

namespace SupportPanelTest {

// Which requests have a file link, on links that never connect.
TEST_F(ViewRequests, AFileLinkRunsWhileTheOwnedCustomerIsOnline)
{
    const QUuid owned = Seed("owned", Connected());
    const QUuid guest = Guest("guest", Connected());
    const QUuid waiting = Seed("waiting");
    StartLoaded();
    EXPECT_TRUE(panel->FileLinkOf(owned));
    EXPECT_FALSE(panel->FileLinkOf(guest));
    EXPECT_FALSE(panel->FileLinkOf(waiting));
    EXPECT_FALSE(panel->PartialReceiptsOf(guest));
    // This shared pointer keeps the store alive after the panel drops it, which the last check on
    // a closed request needs.
    const std::shared_ptr<Transport::PartialReceipts> receipts = panel->PartialReceiptsOf(owned);
    ASSERT_TRUE(receipts);

    // Offline: the link goes, its receipts stay for the next one.
    Push(owned, { { "agentOnline", false } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->FileLinkOf(owned); }));
    EXPECT_EQ(panel->PartialReceiptsOf(owned), receipts);
    Push(owned, { { "agentOnline", true } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->FileLinkOf(owned) != nullptr; }));
    EXPECT_EQ(panel->PartialReceiptsOf(owned), receipts);
    // A record that changes nothing keeps the running link.
    const App::Core::Links::FileLink* second = panel->FileLinkOf(owned);
    Push(owned, { { "notes", "n" } });
    // Time for the record to be handled, since an unchanged link gives nothing to wait for.
    Linger(100ms);
    EXPECT_EQ(panel->FileLinkOf(owned), second);

    // Closed: link and receipts go; the store refuses what comes after.
    Push(owned, { { "status", "cancelled" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->Find(owned); }));
    EXPECT_FALSE(panel->FileLinkOf(owned));
    EXPECT_FALSE(panel->PartialReceiptsOf(owned));
    Transport::PartialReceipt late;
    late.Id = QUuid::createUuid();
    late.PartPath = folder.filePath(QStringLiteral("late.part"));
    // An hour ahead, so the receipt cannot be turned away as expired and the zero count below
    // comes from the closed store.
    late.Expires = QDateTime::currentDateTimeUtc().addSecs(3600);
    receipts->Keep(late);
    EXPECT_EQ(receipts->Count(), 0);

    // Disposed: no link left, none made.
    const QUuid other = Seed("other", Connected());
    Push(other);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->FileLinkOf(other) != nullptr; }));
    panel->Dispose();
    EXPECT_FALSE(panel->FileLinkOf(other));
    // Asks for a link directly, as a late record might, to show that a disposed panel does not
    // make one.
    panel->UpdateFileLink(panel->Find(other));
    EXPECT_FALSE(panel->FileLinkOf(other));
}

} // namespace SupportPanelTest
