/*
 * Runs a real team page against a server in the same process, so that tests act on both ends.
 * SetUp builds a chain in which a later link uses an earlier one: listening server, accounts,
 * signed-in services, navigator, page; TearDown takes the upper links down in reverse. Tests steer
 * the server through Control, which fails, holds or counts requests and renames accounts, and then
 * read the outcome from the page. Time comes from Clock(), so a derived fixture can change it
 * before anything is built.
 */
#pragma once

// The team page against the development server in this process: a
// technician signed in, a navigator over a window model, the test clock (or
// the system's), in a pinned language.
#include "support/Announcements.h"
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Team/TeamViewModel.h"
#include "DevServer.h"
#include "appcore/Environment.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace TeamTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using DevServer::Json;

inline const QString TeamPath = QStringLiteral("/api/app/v1/team");
inline const QString Ann = QStringLiteral("ann@ostrel.test");
inline const QString Bob = QStringLiteral("bob@ostrel.test");

using OstrelTest::Announcements;

// The signals of a list model, by name, in order.
class ModelSignals {
public:
    // The connections have m_context as their receiver, so they end with this object and the
    // captured `this` is not called after it.
    explicit ModelSignals(QAbstractItemModel& model)
    {
        const auto note = [this](const char* name) { return [this, name] { m_events << QString::fromLatin1(name); }; };
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, note("reset"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, note("inserted"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context, note("removed"));
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context, note("moved"));
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context, note("changed"));
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context, note("layout"));
    }
    // Hands over the names and forgets them, so a second call reports just what came in between.
    QStringList Take()
    {
        QStringList events = m_events;
        m_events.clear();
        return events;
    }

private:
    QObject m_context;
    QStringList m_events;
};

// Ann Lee signed in, her colleague Bob Stone, both of "Ostrel Test"; the
// team page made and not started.
class TeamPage : public AppCoreTest::CultureTest {
protected:
    // The clock of the graph: the test's, unless a test needs the system's.
    virtual const TimeSource& Clock() const { return clock; }

    // The server must listen first, because SignedIn builds its address from the port, and Ann's
    // account must exist before her login. The page is not refreshed here: a test starts with no
    // team request sent.
    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ASSERT_NE(server.Listen(), 0);
        Seed(Ann, "Ann Lee");
        Seed(Bob, "Bob Stone");
        services = SignedIn(Ann);
        ASSERT_TRUE(services);
        // The callback answers true for whatever address it gets and opens nothing.
        navigator = std::make_unique<Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        page = std::make_unique<TeamViewModel>(navigator.get());
    }

    // The page holds a raw pointer to the navigator and the navigator one to the services, hence
    // this order. The event passes in between let work still queued finish while the services
    // exist.
    void TearDown() override
    {
        page.reset();
        navigator->Dispose();
        navigator.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        AppCoreTest::CultureTest::TearDown();
    }

    // The password is the one SignedIn sends, so an account seeded here can sign in.
    void Seed(const QString& email, const char* displayName)
    {
        Json account;
        account["email"] = email.toStdString();
        account["password"] = "password";
        account["displayName"] = displayName;
        account["roleLabel"] = "Technician";
        server.AddAccount(account);
    }

    // Makes a separate set of services with its own token store, so Bob can be signed in beside
    // Ann. A refused login records a failure and gives null, which the callers assert on.
    std::unique_ptr<App::Core::AppServices> SignedIn(const QString& email)
    {
        auto made = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login = made->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(made->Tokens()->LoginAsync(login));
        EXPECT_TRUE(result.Tokens()) << result.ToString().toStdString();
        return result.Tokens() ? std::move(made) : nullptr;
    }

    // A control call of the server; its answer, parsed.
    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        // The call travels through Ann's services, so it works only after SetUp has assigned them.
        // A status other than 200 is recorded but does not stop the test, and a body that is not
        // JSON gives a discarded value instead of an exception.
        const auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync(
            method, QStringLiteral("/_test/") + route, {}, QByteArray::fromStdString(body.dump())));
        EXPECT_EQ(answer.StatusCode, 200) << route.toStdString() << ' ' << answer.Body.toStdString();
        return Json::parse(answer.Body.toStdString(), nullptr, false);
    }

    // The next `count` team requests fail with that status (and code).
    void Fail(int status, const std::optional<QString>& code = std::nullopt, const QString& path = TeamPath)
    {
        // The count is fixed at 1: one call spoils one request at `path`, and the refresh after it
        // succeeds again.
        Json rule;
        rule["path"] = path.toStdString();
        rule["status"] = status;
        rule["count"] = 1;
        if (code)
            rule["code"] = code->toStdString();
        Control("POST", QStringLiteral("failures"), rule);
    }

    // Call this before the refresh that is to wait; Release lets the answer go.
    void Hold()
    {
        Json rule;
        rule["path"] = TeamPath.toStdString();
        Control("POST", QStringLiteral("holds"), rule);
    }
    // Waits until that many team answers wait for their release.
    bool WaitHeld(int count)
    {
        // The number must match exactly, so a count above `count` is false too, as is a list
        // without the team path.
        return OstrelTest::WaitUntil([&] {
            for (const Json& hold : Control("GET", QStringLiteral("holds")))
                if (hold["path"] == TeamPath.toStdString())
                    return hold["held"].get<int>() == count;
            return false;
        });
    }
    void Release()
    {
        Json release;
        release["path"] = TeamPath.toStdString();
        Control("POST", QStringLiteral("holds/release"), release);
    }
    // The team requests the server has received.
    int TeamRequests()
    {
        // The total runs from the server's start and includes requests whose answer is still held,
        // so tests compare totals, not differences.
        int count = 0;
        for (const Json& entry : Control("GET", QStringLiteral("received")))
            if (entry.value("path", "") == TeamPath.toStdString())
                ++count;
        return count;
    }

    // The page learns of the new name at its next refresh.
    void Rename(const QString& email, const char* displayName)
    {
        Json rename;
        rename["displayName"] = displayName;
        Control("PATCH", QStringLiteral("accounts/") + email, rename);
    }

    // Blocks until the refresh ends. A test that holds the answer calls RefreshAsync itself, or it
    // would wait here for a release that comes later.
    void Refresh() { OstrelTest::Run(page->RefreshAsync()); }

    QStringList Names() const
    {
        QStringList names;
        for (const TeamMemberItem& item : page->Members().Rows())
            names << item.Name;
        return names;
    }

    // Members are destroyed from the last to the first, so the clock and the window outlive the
    // services and the navigator that were given their addresses.
    OstrelTest::ManualClock clock;
    DevServer::Server server;
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<TeamViewModel> page;
};

} // namespace TeamTest
