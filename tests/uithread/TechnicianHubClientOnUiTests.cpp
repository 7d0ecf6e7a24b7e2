// The hub client's events through its UI-thread adapter: a client living on a
// thread of its own over the development server's hub, and the client's
// signals raised on other threads and on the UI thread.
#include "Received.h"

#include "client/HubFixture.h"

#include "App/Ostrel.App.Core/UiThread/TechnicianHubClientOnUi.h"
#include "client/TechnicianHubClient.h"
#include "common/Tasks.h"
#include "contracts/Records/Record.h"

#include "support/TestSupport.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace Ostrel::Contracts::App;
using Ostrel::App::Core::TechnicianHubClientOnUi;
using UiThreadTest::OnAnotherThread;
using UiThreadTest::Received;
using namespace std::chrono_literals;

namespace {

// One set of records goes in as signals raised on the hub client, or as pushes from the server's
// hub, and the adapter's signals are turned into short lines that also tell whether the record
// arrived equal. The tests compare these lines with the order of raising. Ids are created anew for
// each set, so the sending and the comparing side must share one. Deliveries from other threads
// wait until the test's thread, which is the UI thread here, turns its event loop in WaitUntil or
// processEvents.
struct Records {
    // Must stay the first member: members are initialized in the order of declaration, and the
    // chat, transfer, invitation and answer below copy its id.
    SupportRequestDto Request { QUuid::createUuid(), QStringLiteral("123-456"), QStringLiteral("waiting") };
    ChatMessageDto Chat { QUuid::createUuid(), Request.Id, QStringLiteral("agent"), QStringLiteral("Maria"), QStringLiteral("Hello <b>") };
    DeviceDto Device { QUuid::createUuid(), QStringLiteral("Front desk") };
    SupportTransferOfferDto Transfer { Request.Id, QStringLiteral("Camille") };
    // The same type as Transfer with other values, so an offer that came out through the wrong one
    // of the two signals would read "(changed)".
    SupportTransferOfferDto Invitation { Request.Id, QStringLiteral("Dana"), std::nullopt, true, 60 };
    SupportTransferAnswerDto Answer { Request.Id, QStringLiteral("declined"), QStringLiteral("Camille"), QStringLiteral("Busy") };
};

// Every signal of the adapter, one line each, its record compared with the one sent.
void WatchAll(TechnicianHubClientOnUi& adapter, Received& received, const Records& sent)
{
    using A = TechnicianHubClientOnUi;
    // An equal record gives the bare name, such as "chat"; a differing one gives "chat (changed)"
    // and fails the comparison of lines.
    const auto same = [](const char* name, bool equal) { return QString::fromLatin1(name) + (equal ? "" : " (changed)"); };
    // The lambdas capture by value, so each keeps its own copy of the records and the caller may
    // pass a temporary.
    received.Watch(&adapter, &A::SupportRequestUpdated, [=](const SupportRequestDto& r) { return same("request", r == sent.Request); });
    received.Watch(&adapter, &A::ChatMessageReceived, [=](const ChatMessageDto& m) { return same("chat", m == sent.Chat); });
    received.Watch(&adapter, &A::DeviceUpdated, [=](const DeviceDto& d) { return same("device", d == sent.Device); });
    received.Watch(&adapter, &A::DeviceTabsChanged, [] { return QStringLiteral("tabs"); });
    received.Watch(&adapter, &A::DeviceAccessChanged, [] { return QStringLiteral("access"); });
    received.Watch(&adapter, &A::TransferOffered, [=](const SupportTransferOfferDto& o) { return same("transfer", o == sent.Transfer); });
    received.Watch(&adapter, &A::InvitationOffered, [=](const SupportTransferOfferDto& o) { return same("invitation", o == sent.Invitation); });
    received.Watch(&adapter, &A::TransferWithdrawn, [=](const QUuid& id) { return same("withdrawn", id == sent.Request.Id); });
    received.Watch(&adapter, &A::TransferAnswered, [=](const SupportTransferAnswerDto& a) { return same("answered", a == sent.Answer); });
    // Both directions share one signal, so the argument has to show in the line.
    received.Watch(&adapter, &A::ConnectionChanged, [](bool connected) { return QString::fromLatin1(connected ? "up" : "down"); });
    received.Watch(&adapter, &A::Resynchronize, [] { return QStringLiteral("resync"); });
}

// Raises every signal of the client once, in the order of the lines they give.
QStringList RaiseAll(TechnicianHubClient* client, const Records& r)
{
    // Twelve emits for eleven signals: ConnectionChanged comes first and last, with different
    // values. No signal is expected to overtake another here, so the returned list follows the
    // emits exactly.
    emit client->ConnectionChanged(true);
    emit client->Resynchronize();
    emit client->SupportRequestUpdated(r.Request);
    emit client->ChatMessageReceived(r.Chat);
    emit client->DeviceUpdated(r.Device);
    emit client->DeviceTabsChanged();
    emit client->DeviceAccessChanged();
    emit client->TransferOffered(r.Transfer);
    emit client->InvitationOffered(r.Invitation);
    emit client->TransferWithdrawn(r.Request.Id);
    emit client->TransferAnswered(r.Answer);
    emit client->ConnectionChanged(false);
    return QStringList { "up", "resync", "request", "chat", "device", "tabs", "access", "transfer", "invitation", "withdrawn",
        "answered", "down" };
}

// Runs bodies on the thread it lives on and waits for each; the body crosses
// under a lock of its own, which the thread sanitizer sees (Qt's own queue
// locks it does not).
class ThreadRunner : public QObject {
public:
    // Call it from another thread than the one this object lives on, whose event loop must be
    // running; on its own thread the wait would block the loop that has to run the body. There is
    // room for one body, so calls must not overlap.
    void Run(std::function<void()> body)
    {
        // Held until the wait releases it, so the other thread cannot pick up the body before this
        // one is waiting.
        std::unique_lock lock(m_mutex);
        m_body = std::move(body);
        // Cleared before the event is posted; the true left by an earlier run would end the wait
        // at once.
        m_done = false;
        // Qt takes ownership of the event and deletes it after delivery.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        m_doneSignal.wait(lock, [this] { return m_done; });
    }

protected:
    void customEvent(QEvent*) override
    {
        std::function<void()> body;
        {
            std::lock_guard lock(m_mutex);
            // Moved out so that the body runs without the mutex held.
            body = std::move(m_body);
        }
        body();
        // Taking the lock again after the body makes what the body wrote visible to the caller
        // once Run returns.
        std::lock_guard lock(m_mutex);
        m_done = true;
        // Notified under the lock, so Run cannot return before this call has finished with the
        // condition variable.
        m_doneSignal.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::function<void()> m_body;
    bool m_done = false;
};

class TechnicianHubClientOnUiTest : public HubTests::HubFixture {
protected:
    // The client belongs to the thread that calls this, as a QObject does to the thread that
    // creates it.
    std::unique_ptr<TechnicianHubClient> MakeClient()
    {
        const auto endpoint = ServerEndpoint::Parse(ServerUrl().toString());
        // The token is copied into the callback, so that the client can ask for it on its own
        // thread without reaching into the fixture.
        return std::make_unique<TechnicianHubClient>(endpoint, ClientInfo(QStringLiteral("4.2.0"), QStringLiteral("TEST-PC")),
            [token = m_token](CancellationToken) -> QCoro::Task<QString> { co_return QString(token); });
    }
};

TEST_F(TechnicianHubClientOnUiTest, RequiresAClient)
{
    // The error must name the constructor's parameter, which a bare crash or a general failure
    // would not.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { TechnicianHubClientOnUi adapter(nullptr); }), QStringLiteral("client"));
}

TEST_F(TechnicianHubClientOnUiTest, AClientOnItsOwnThreadIsHeardOnTheUiThreadInArrivalOrder)
{
    // The client lives on a thread of its own; the server stays on this one.
    // Made before the thread starts, so that the start orders them.
    ThreadRunner onWorker;
    QThread worker;
    onWorker.moveToThread(&worker);
    worker.start();
    const auto onClientThread = [&](std::function<void()> body) { onWorker.Run(std::move(body)); };
    std::unique_ptr<TechnicianHubClient> client;
    // Created over there so that the client lives on the worker; it is destroyed there too, at the
    // end of the test.
    onClientThread([&] { client = MakeClient(); });
    // The adapter is made on the UI thread and before the client's loop starts, so the first
    // connection cannot be missed.
    auto adapter = std::make_unique<TechnicianHubClientOnUi>(client.get());
    EXPECT_EQ(adapter->HubClient(), client.get());
    Received received;
    const Records sent;
    WatchAll(*adapter, received, sent);

    onClientThread([&] { client->TryStartLoop(); });
    // This wait also runs the server, which needs this thread's event loop to accept the
    // connection.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 2; }, 10s));
    EXPECT_EQ(received.Lines(), (QStringList { "up", "resync" }));

    using DevServer::Json;
    // Goes through text because the record's JSON and the server's JSON are different types.
    const auto wire = [](const auto& record) { return Json::parse(Contracts::Records::ToJson(record).toStdString()); };
    // The hub's method names differ from the signals for transfers: SupportTransferOffered arrives
    // as TransferOffered. The inner arrays hold the method's arguments, none for the tabs and
    // access. The first push is repeated at the end, and must give a second line.
    const std::pair<const char*, Json> pushes[] = {
        { "SupportRequestUpdated", Json::array({ wire(sent.Request) }) },
        { "ChatMessageReceived", Json::array({ wire(sent.Chat) }) },
        { "DeviceUpdated", Json::array({ wire(sent.Device) }) },
        { "DeviceTabsChanged", Json::array() },
        { "DeviceAccessChanged", Json::array() },
        { "SupportTransferOffered", Json::array({ wire(sent.Transfer) }) },
        { "SupportInvitationOffered", Json::array({ wire(sent.Invitation) }) },
        { "SupportTransferWithdrawn", Json::array({ sent.Request.Id.toString(QUuid::WithoutBraces).toStdString() }) },
        { "SupportTransferAnswered", Json::array({ wire(sent.Answer) }) },
        { "SupportRequestUpdated", Json::array({ wire(sent.Request) }) },
    };
    for (const auto& [method, arguments] : pushes)
        ASSERT_EQ(m_server->Hub().Send(m_account, QString::fromLatin1(method), arguments), 1) << method;
    // Two lines from connecting and ten pushes make twelve.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 12; }, 10s));
    EXPECT_EQ(received.Lines(), (QStringList { "up", "resync", "request", "chat", "device", "tabs", "access", "transfer",
                                    "invitation", "withdrawn", "answered", "request" }));
    EXPECT_EQ(received.OffThread(), 0);

    // Disposal on the client's thread, the server's answers on this one.
    std::atomic<bool> disposed { false };
    onClientThread([&] {
        // The pointers are passed as parameters because a coroutine keeps its parameters in its
        // own frame. Captures would live in the lambda object, which is gone at the end of this
        // statement while the disposal may still be suspended.
        FireAndForget([](TechnicianHubClient* c, std::atomic<bool>* done) -> QCoro::Task<void> {
            co_await c->DisposeAsync();
            *done = true;
        }(client.get(), &disposed));
    });
    // Run has returned by now, perhaps with the disposal still under way. Waiting inside the body
    // instead would stop this thread, and with it the server whose answers the disposal needs.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return disposed.load(); }, 10s));
    // The order of taking down: the adapter on this thread while its client still exists, the
    // client on the worker while that still runs bodies, then the worker itself. A QThread must
    // have finished before it is destroyed.
    adapter.reset();
    onClientThread([&] { client.reset(); });
    worker.quit();
    worker.wait();
}

TEST_F(TechnicianHubClientOnUiTest, EverySignalFromAnotherThreadArrivesOnTheUiThreadInOrderWithItsArguments)
{
    auto client = MakeClient();
    TechnicianHubClientOnUi adapter(client.get());
    Received received;
    const Records sent;
    WatchAll(adapter, received, sent);

    QStringList expected;
    // Joined before the event loop turns, so the list is complete and no line can have arrived at
    // the next check.
    OnAnotherThread([&] { expected = RaiseAll(client.get(), sent); });
    EXPECT_EQ(received.Count(), 0);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= expected.size(); }));
    EXPECT_EQ(received.Lines(), expected);
    EXPECT_EQ(received.OffThread(), 0);
}

TEST_F(TechnicianHubClientOnUiTest, TheUiThreadsOwnSignalsRunAtOnceUnlessOthersAreOnTheirWay)
{
    auto client = MakeClient();
    TechnicianHubClientOnUi adapter(client.get());
    Received received;
    // A set of its own is enough, since the signals raised in this test carry no record.
    WatchAll(adapter, received, Records {});

    emit client->DeviceTabsChanged();
    EXPECT_EQ(received.Lines(), QStringList { "tabs" });
    // Two different signals are used, which shows that the order is kept across signals and not
    // just within one: "up" has to come before "resync".
    OnAnotherThread([&] { emit client->ConnectionChanged(true); });
    emit client->Resynchronize();
    EXPECT_EQ(received.Count(), 1);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 3; }));
    EXPECT_EQ(received.Lines(), (QStringList { "tabs", "up", "resync" }));
}

TEST_F(TechnicianHubClientOnUiTest, NothingArrivesAfterTheAdapterOrTheClientIsDestroyed)
{
    Received received;
    const Records sent;
    auto client = MakeClient();
    auto adapter = std::make_unique<TechnicianHubClientOnUi>(client.get());
    WatchAll(*adapter, received, sent);
    OnAnotherThread([&] { RaiseAll(client.get(), sent); });
    // Goes before the event loop has turned, with twelve deliveries still waiting.
    adapter.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), 0);

    adapter = std::make_unique<TechnicianHubClientOnUi>(client.get());
    WatchAll(*adapter, received, sent);
    OnAnotherThread([&] { RaiseAll(client.get(), sent); });
    // Now the client goes first, and the adapter outlives it with deliveries waiting; turning the
    // loop must still give no line.
    client.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), 0);

    // A client thread that keeps raising while the adapter goes.
    client = MakeClient();
    // The new adapter is built before the assignment destroys the old one, so the old one is also
    // destroyed after its client here.
    adapter = std::make_unique<TechnicianHubClientOnUi>(client.get());
    WatchAll(*adapter, received, sent);
    std::atomic<bool> stop { false };
    std::atomic<int> raised { 0 };
    std::thread raising([&] {
        while (!stop) {
            emit client->DeviceAccessChanged();
            // Counted after the emit, so the number covers signals whose raising has finished.
            ++raised;
            std::this_thread::yield();
        }
    });
    // A failed ASSERT would return with the thread still joinable, and its destructor would end
    // the program; EXPECT goes on to the join.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 50; }));
    adapter.reset();
    const qsizetype atDestruction = received.Count();
    const int raisedAtDestruction = raised.load();
    // Gives the raising thread up to two seconds against the missing adapter, with the event loop
    // turning. Reaching the limit is no failure, so the result is not checked.
    OstrelTest::WaitUntil([&] { return raised.load() > raisedAtDestruction + 1000; }, 2s);
    stop = true;
    raising.join();
    // One more turn after the join, for anything posted in the last moments.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), atDestruction);
}

} // namespace
