#pragma once

// The connecting page against the development server in this process: a
// signed-in session, a navigator over a window model, a fake clock.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Connecting/ConnectingViewModel.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "DevServer.h"
#include "client/AuthFakes.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "localization/CurrentLanguage.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace OstrelConnecting {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Core::AppServices;

inline const QString Email = QStringLiteral("ada@ostrel.test");
inline const QString Password = QStringLiteral("correct horse");
inline const QString MePath = QStringLiteral("/api/app/v1/me");

// Lets queued work (a woken wait) run without waiting for the network.
inline void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ConnectingPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        ASSERT_NE(server.Listen(), 0);
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = Password.toStdString();
            server.AddAccount(account);
        services = std::make_unique<AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"),
            std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), time);
        const auto login = services->CreateLoginRequest(Email, Password, {}, {}, false, {}, {});
        auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
        navigator = std::make_unique<Navigator>(&window, services.get(),
                                                [](QUrl) -> QCoro::Task<bool> { co_return true; });
        QObject::connect(&window, &MainWindowViewModel::CurrentPageChanged, &window,
                         [this] { shown.append(window.CurrentPage() ? window.CurrentPage()->metaObject()->className() : ""); });
    }

    void TearDown() override
    {
        navigator->Dispose();
        Settle();
    }

    // Makes the next `count` requests for the path fail as the control says.
    void Fail(const QString& path, int status, int count, const std::optional<int>& retryAfter = std::nullopt,
              const std::optional<QString>& code = std::nullopt)
    {
        DevServer::Json rule;
        rule["path"] = path.toStdString();
        rule["status"] = status;
        rule["count"] = count;
        if (retryAfter)
            rule["retryAfter"] = *retryAfter;
        if (code)
            rule["code"] = code->toStdString();
        const QByteArray body = QByteArray::fromStdString(rule.dump());
        auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync("POST", "/_test/failures", {}, body));
        ASSERT_EQ(answer.StatusCode, 200) << answer.Body.toStdString();
    }

    // Shows the page with a jitter that walks the given values, then the last one.
    ConnectingViewModel* Show(QList<double> jitters = { 0.0 })
    {
        navigator->ShowConnecting();
        auto* page = qobject_cast<ConnectingViewModel*>(window.CurrentPage());
        // The first attempt is on the wire: no jitter has been drawn yet.
        page->SetRandom([jitters, next = 0]() mutable { return jitters.at(std::min<int>(next++, jitters.size() - 1)); });
        return page;
    }

    static bool WaitForWait(ConnectingViewModel* page) { return OstrelTest::WaitUntil([page] { return page->IsWaiting(); }); }

    template <class Page>
    Page* Current() const
    {
        return qobject_cast<Page*>(window.CurrentPage());
    }

    static QString CountdownSuffix(qint64 seconds) { return QStringLiteral(" Retrying in %1 s.").arg(seconds); }

    DevServer::Server server;
    OstrelTest::ManualClock clock;
    // The page's clock: the fake one unless a test runs on the system clock.
    const TimeSource* time = &clock;
    std::unique_ptr<AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    QStringList shown;
};

// The same page on the system clock, where time passes by itself.
class ConnectingPageOnTheSystemClock : public ConnectingPage {
protected:
    ConnectingPageOnTheSystemClock() { time = &TimeSource::System(); }
};

} // namespace OstrelConnecting
