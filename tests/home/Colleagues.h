#pragma once

// Colleagues of the signed-in technician on the development server in this
// process, each signed in with the password "password" on services of their
// own as their console would be: online on a bare hub connection, or with a
// home page of their own, whose support panel receives what is offered to
// them. Their accounts are the test's.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Home/HomeParts.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/ViewModels/Network/NetworkStatusViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "DevServer.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/TechnicianHubClient.h"
#include "support/DevServerCalls.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace HomeTest {

struct OnlineColleague {
    std::unique_ptr<Ostrel::App::Core::AppServices> Services;
    // Online on its own: the hub, or the home page's panel.
    std::unique_ptr<Ostrel::Client::TechnicianHubClient> Hub;
    bool Connected = false;
    Ostrel::App::ViewModels::MainWindowViewModel Window;
    std::unique_ptr<Ostrel::App::ViewModels::Navigator> Pages;
    Ostrel::App::ViewModels::HomeViewModel* Home = nullptr;

    Ostrel::App::ViewModels::SupportPanelViewModel* Panel() const { return Home ? Home->Support() : nullptr; }
};

class Colleagues {
public:
    explicit Colleagues(DevServer::Server& server)
        : m_server(server)
    {
    }
    Colleagues(const Colleagues&) = delete;
    Colleagues& operator=(const Colleagues&) = delete;
    ~Colleagues() { Close(); }

    // Signed in, with a live hub connection; null on a failure.
    OnlineColleague* BringOnline(const QString& email, const Ostrel::TimeSource& clock)
    {
        OnlineColleague* colleague = SignIn(email, clock);
        if (!colleague)
            return nullptr;
        colleague->Hub = colleague->Services->CreateTechnicianHub();
        QObject::connect(colleague->Hub.get(), &Ostrel::Client::TechnicianHubClient::ConnectionChanged,
            [colleague](bool connected) { colleague->Connected = connected; });
        colleague->Hub->TryStartLoop();
        EXPECT_TRUE(OstrelTest::WaitUntil([colleague] { return colleague->Connected; })) << email.toStdString();
        return colleague->Connected ? colleague : nullptr;
    }

    // Signed in, with their home page shown and its panel live and loaded;
    // null on a failure.
    OnlineColleague* OpenHome(const QString& email, const Ostrel::TimeSource& clock,
        Ostrel::App::ViewModels::HomeParts parts)
    {
        using namespace Ostrel::App::ViewModels;
        OnlineColleague* colleague = SignIn(email, clock);
        if (!colleague)
            return nullptr;
        colleague->Pages = std::make_unique<Navigator>(
            &colleague->Window, colleague->Services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        colleague->Pages->SetHomeParts(std::move(parts));
        colleague->Pages->ShowHome(OstrelTest::Run(colleague->Services->Api().SendAsync<Ostrel::Contracts::App::AppUserProfile>(
            "GET", QStringLiteral("/api/app/v1/me"), Ostrel::CancellationToken())));
        colleague->Home = qobject_cast<HomeViewModel*>(colleague->Window.CurrentPage());
        EXPECT_TRUE(colleague->Home) << email.toStdString();
        if (!colleague->Home)
            return nullptr;
        SupportPanelViewModel* panel = colleague->Panel();
        panel->SetFileLinkParts(OstrelTest::DevServerCalls::QuietLinks());
        const bool ready = OstrelTest::WaitUntil([&] { return panel->IsLive() && panel->IsLoaded(); })
            && OstrelTest::WaitUntil([&] { return !panel->IsResynchronizing(); })
            && OstrelTest::WaitUntil([&] { return !colleague->Home->Network()->IsChecking(); });
        EXPECT_TRUE(ready) << email.toStdString();
        colleague->Connected = ready;
        return ready ? colleague : nullptr;
    }

    // Every colleague offline again; their hubs' own disposal may still run.
    void Close()
    {
        for (auto& colleague : m_online) {
            if (colleague->Hub)
                OstrelTest::Run(colleague->Hub->DisposeAsync());
            if (colleague->Pages)
                colleague->Pages->Dispose();
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_online.clear();
    }

private:
    OnlineColleague* SignIn(const QString& email, const Ostrel::TimeSource& clock)
    {
        auto colleague = std::make_unique<OnlineColleague>();
        colleague->Services = std::make_unique<Ostrel::App::Core::AppServices>(
            Ostrel::Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port())),
            Ostrel::Client::ClientInfo("2.4.1", "TEST-PC (Linux)"),
            std::make_shared<Ostrel::App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Ostrel::Client::Http::PrimaryHandler>(), &clock);
        const auto login
            = colleague->Services->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        const bool signedIn = OstrelTest::Run(colleague->Services->Tokens()->LoginAsync(login)).Tokens().has_value();
        EXPECT_TRUE(signedIn) << email.toStdString();
        if (!signedIn)
            return nullptr;
        m_online.push_back(std::move(colleague));
        return m_online.back().get();
    }

    DevServer::Server& m_server;
    std::vector<std::unique_ptr<OnlineColleague>> m_online;
};

} // namespace HomeTest
