/*
 * Brings up a local server, a signed-in API client and an attached test agent in one process, in
 * the order they depend on each other. Start does this step by step and stops at the first
 * failure; the accessors are for use after it has succeeded. The waiting helpers run the calling
 * thread's event loop rather than block it, so a Qt application object must exist first. Await is
 * for coroutines, WaitFor for conditions that events bring about, and Idle for letting time pass
 * while something is measured.
 */
#pragma once

#include "Agent.h"
#include "DevServer.h"

#include "client/Api/ApiClient.h"
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/TimeSource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace OstrelBench {

// Runs the event loop until the task ends (QCoro's waitFor needs a default
// constructible result).
template <typename T>
T Await(QCoro::Task<T> task)
{
    // Holds the result without needing a default constructor; it is filled when the inner task
    // ends.
    std::optional<T> result;
    // The lambda captures nothing: the task moves into the coroutine as a parameter, and the
    // reference to the result stays valid because waitFor does not return before the coroutine is
    // done.
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result));
    return std::move(*result);
}

inline void Await(QCoro::Task<void> task)
{
    // With no result to carry out, the task can be waited for directly.
    QCoro::waitFor(std::move(task));
}

// The development server with one technician signed in over the console's
// own API client, one support request, and the test agent attached to it:
// what a benchmark needs before it opens a screen viewer.
class SignedInAgent {
public:
    using Clock = std::chrono::steady_clock;

    // Processes events until the condition holds or the time is up.
    static bool WaitFor(const std::function<bool()>& condition, Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        // Each turn handles pending events for at most about 10 ms before the condition and the
        // clock are looked at again. With nothing pending it returns at once, so this loop uses
        // CPU while it waits.
        while (!condition() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked once more, so a condition met by the last batch of events counts even if the time
        // ran out meanwhile. It may be called again after holding, so it should have no side
        // effects.
        return condition();
    }

    // The event loop for a while, asleep between events: a loop that polls
    // would put its own CPU into the figures measured meanwhile.
    static void Idle(Clock::duration span)
    {
        // The timer is tied to this local loop and ends exec. The span is cut to whole
        // milliseconds.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Prints what failed and gives false.
    bool Start(const Ostrel::TestAgent::SessionOptions& screen)
    {
        using namespace Ostrel;
        // The same address names the account, the technician of the request and the login; the
        // code likewise ties the request to the agent.
        const QString email = QStringLiteral("bench@ostrel.test");
        const QString code = QStringLiteral("13572468");
        // Comes first because the addresses below need the port; a result of 0 is taken as
        // failure.
        if (m_server.Listen() == 0) {
            std::fprintf(stderr, "no development server\n");
            return false;
        }
        DevServer::Json account;
        account["email"] = email.toStdString();
        account["password"] = "password";
        m_server.AddAccount(account);
        DevServer::Json request;
        request["technician"] = email.toStdString();
        request["code"] = code.toStdString();
        m_requestId = QUuid::fromString(QString::fromStdString(m_server.AddRequest(request)["id"].get<std::string>()));

        const auto endpoint = Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port()));
        const Client::ClientInfo client("1.0.0", "BENCH-PC");
        auto primary = std::make_shared<Client::Http::PrimaryHandler>();
        // Signing in needs a client before there is a token, and the bearer handler needs the
        // token manager. This client without the handler breaks that circle; both share one
        // primary handler.
        std::shared_ptr<Client::Http::HttpClient> plain = Client::ServerHttp::CreateHttpClient(primary, endpoint, client);
        auto tokens = std::make_shared<App::Core::Auth::TokenManager>(
            std::make_shared<App::Core::Auth::AuthClient>(plain, &TimeSource::System()),
            std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), endpoint, &TimeSource::System());
        auto bearer = std::make_shared<Client::BearerTokenHandler>(primary, tokens, endpoint);
        m_api = std::make_unique<Client::ApiClient>(
            std::shared_ptr<Client::Http::HttpClient>(Client::ServerHttp::CreateHttpClient(bearer, endpoint, client)),
            tokens, &TimeSource::System());
        if (!Await(tokens->LoginAsync(Contracts::App::LoginRequest { email, "password", {}, {}, "BENCH-PC" })).Tokens()) {
            std::fprintf(stderr, "no sign-in\n");
            return false;
        }

        TestAgent::AgentOptions options;
        options.Server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port()));
        options.Code = code;
        options.Session = screen;
        // Set after the caller's options are copied, so the session uses the temporary folder
        // whatever folder they named.
        options.Session.Folder = m_folder.path();
        m_agent = std::make_unique<TestAgent::Agent>(options);
        bool attached = false;
        QObject::connect(m_agent.get(), &TestAgent::Agent::Attached, [&](const QString&) { attached = true; });
        m_agent->Start();
        if (!WaitFor([&] { return attached; }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the agent did not attach\n");
            return false;
        }
        return true;
    }

    // Dereferenced unchecked, as is the agent below: call these after Start has returned true.
    Ostrel::Client::ApiClient& Api() { return *m_api; }
    Ostrel::TestAgent::Agent& Agent() { return *m_agent; }
    QUuid RequestId() const { return m_requestId; }

private:
    ::DevServer::Server m_server;
    // Members are destroyed in reverse order, so the agent and the client go before the folder and
    // the server they use.
    QTemporaryDir m_folder;
    std::unique_ptr<Ostrel::Client::ApiClient> m_api;
    std::unique_ptr<Ostrel::TestAgent::Agent> m_agent;
    QUuid m_requestId;
};

} // namespace OstrelBench
