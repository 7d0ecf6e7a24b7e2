#pragma once

// The network page against the development server in this process: a
// technician signed in, a navigator over a window model, the test clock (or
// the system's), a change source the test fires from a thread of its own
// and a scripted probe on the page's probe thread (or the real one).
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"
#include "DevServer.h"
#include "appcore/Environment.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/NetworkChanges.h"
#include "common/Tasks.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace NetworkTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using DevServer::Json;
using Relay::RelayCheck;
using Relay::RelayCheckOutcome;

inline const QString CheckPath = QStringLiteral("/api/app/v1/network-check");
inline const QString Ann = QStringLiteral("ann@ostrel.test");

// Network changes as the system gives them: from a thread that is not the UI's.
class FakeChanges : public INetworkChanges {
public:
    void Change()
    {
        std::thread([this] { emit AddressChanged(); }).join();
    }
};

// Answers each URL without the network: a URL naming "silent" gets no
// answer, any other succeeds (STUN with an address, TURN with a port).
// Held, a probe waits (on the probe thread) until released or cancelled;
// Throw makes every probe fail with that text.
class ScriptedProbe {
public:
    RelayChecker Checker()
    {
        return [this](std::optional<QStringList> urls, CancellationToken cancellation) -> QCoro::Task<QList<RelayCheck>> {
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back(urls);
            }
            ++m_waiting;
            struct Leave {
                std::atomic<int>& waiting;
                ~Leave() { --waiting; }
            } leave { m_waiting };
            while (m_held)
                co_await DelayAsync(2ms, cancellation);
            std::optional<std::string> failure;
            {
                std::lock_guard lock(m_mutex);
                failure = m_throw;
            }
            if (failure)
                throw std::runtime_error(*failure);
            if (!urls)
                throw ArgumentError(QStringLiteral("urls"));
            QList<RelayCheck> checks;
            for (const QString& url : *urls)
                checks.append(Answer(url));
            co_return checks;
        };
    }

    static RelayCheck Answer(const QString& url)
    {
        RelayCheck check;
        check.Kind = url.startsWith(QLatin1String("turn"), Qt::CaseInsensitive) ? QStringLiteral("TURN") : QStringLiteral("STUN");
        const QString rest = url.mid(url.indexOf(QLatin1Char(':')) + 1);
        check.Host = rest.mid(rest.indexOf(QLatin1Char('@')) + 1).section(QLatin1Char('?'), 0, 0);
        check.Elapsed = 12600us;
        if (url.contains(QLatin1String("silent"))) {
            check.Outcome = RelayCheckOutcome::NoResponse;
            check.Message = QStringLiteral("Pas de réponse");
            return check;
        }
        check.Succeeded = true;
        check.Outcome = RelayCheckOutcome::Reachable;
        check.Message = QStringLiteral("Joignable");
        if (check.Kind == QLatin1String("TURN"))
            check.Detail = QStringLiteral("49152");
        else
            check.Address = QStringLiteral("203.0.113.7:50000");
        return check;
    }

    void Hold() { m_held = true; }
    bool IsHeld() const { return m_held; }
    void Release() { m_held = false; }
    // Probes waiting now (held or running).
    int Waiting() const { return m_waiting; }
    void Throw(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_throw = std::move(text);
    }
    std::vector<std::optional<QStringList>> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::optional<QStringList>> m_calls;
    std::optional<std::string> m_throw;
    std::atomic<bool> m_held { false };
    std::atomic<int> m_waiting { 0 };
};

// Ann signed in; the page made with the scripted probe and not started.
class NetworkPage : public AppCoreTest::CultureTest {
public:
    virtual const TimeSource& Clock() const { return clock; }
    virtual RelayChecker Checker() { return probe.Checker(); }

    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ASSERT_NE(server.Listen(), 0);
        Json account;
        account["email"] = Ann.toStdString();
        account["password"] = "password";
        account["displayName"] = "Ann Lee";
        account["roleLabel"] = "Technician";
        server.AddAccount(account);
        services = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login = services->CreateLoginRequest(Ann, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
        navigator = std::make_unique<Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        page = std::make_unique<NetworkStatusViewModel>(navigator.get(), &changes, Checker());
        QObject::connect(page.get(), &NetworkStatusViewModel::IsCheckingChanged, page.get(), [this] {
            if (page->IsChecking())
                starts.push_back(Elapsed());
        });
    }

    void TearDown() override
    {
        probe.Release();
        if (services)
            Control("DELETE", QStringLiteral("holds"));
        page.reset();
        if (navigator)
            navigator->Dispose();
        navigator.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        AppCoreTest::CultureTest::TearDown();
    }

    virtual std::chrono::seconds Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(clock.Elapsed());
    }

    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        const auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync(
            method, QStringLiteral("/_test/") + route, {}, QByteArray::fromStdString(body.dump())));
        EXPECT_EQ(answer.StatusCode, 200) << route.toStdString() << ' ' << answer.Body.toStdString();
        return Json::parse(answer.Body.toStdString(), nullptr, false);
    }

    static Json RelayState(const char* host, bool online, double fill, Json urls)
    {
        return Json { { "host", host }, { "online", online }, { "activeAssistances", 1 }, { "urls", std::move(urls) },
            { "fill", fill } };
    }
    // What the network check answers from now on.
    void IceServers(Json urls, std::optional<Json> relays, Json omit = Json::array())
    {
        Json body { { "urls", std::move(urls) }, { "omit", std::move(omit) } };
        body["relays"] = relays ? *relays : Json(nullptr);
        Control("POST", QStringLiteral("ice-servers"), body);
    }
    // Two relays: a answers both ways, b only to STUN.
    void TwoRelays(double fillB = 0.2, bool onlineB = true)
    {
        IceServers(Json::array(),
            Json::array({ RelayState("relay-a", true, 0.1, { "stun:relay-a:3478", "turn:tech:pw@relay-a:3478" }),
                RelayState("relay-b", onlineB, fillB, { "stun:relay-b:3478", "turn:tech:pw@silent-b:3478" }) }));
    }

    void Fail(int status)
    {
        Control("POST", QStringLiteral("failures"),
            Json { { "path", CheckPath.toStdString() }, { "status", status }, { "count", 1 } });
    }
    void HoldServer() { Control("POST", QStringLiteral("holds"), Json { { "path", CheckPath.toStdString() } }); }
    void ReleaseServer()
    {
        Control("POST", QStringLiteral("holds/release"), Json { { "path", CheckPath.toStdString() } });
    }
    int ServerHeld()
    {
        for (const Json& hold : Control("GET", QStringLiteral("holds")))
            if (hold["path"] == CheckPath.toStdString())
                return hold["held"].get<int>();
        return 0;
    }
    // The network-check requests the server has received.
    int CheckRequests()
    {
        int count = 0;
        for (const Json& entry : Control("GET", QStringLiteral("received")))
            if (entry.value("path", "") == CheckPath.toStdString())
                ++count;
        return count;
    }

    // Until nothing the page started is still on its way: no refresh
    // waiting (unless the server holds it) and no check but a held one.
    void Settle(bool refreshHeld = false)
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] {
            return (refreshHeld || !page->IsRefreshing()) && (!page->IsChecking() || (probe.IsHeld() && probe.Waiting() > 0));
        })) << "at " << Elapsed().count() << " s";
    }
    // Moves the clock to `at` (from the start) a second at a time, letting
    // what each tick started finish before the next.
    void RunTo(std::chrono::seconds at, bool refreshHeld = false)
    {
        Settle(refreshHeld);
        while (clock.Elapsed() < at) {
            clock.Advance(std::min<std::chrono::milliseconds>(1s, at - clock.Elapsed()));
            Settle(refreshHeld);
        }
    }
    // Starts the page at 0 s and lets the first check end.
    void Started()
    {
        page->Start();
        Settle();
    }

    OstrelTest::ManualClock clock;
    DevServer::Server server;
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    FakeChanges changes;
    ScriptedProbe probe;
    std::unique_ptr<NetworkStatusViewModel> page;
    // When each check started, in seconds of the clock.
    std::vector<std::chrono::seconds> starts;
};

} // namespace NetworkTest
