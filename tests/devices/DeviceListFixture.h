#pragma once

// The device list against the development server in this process: a
// technician signed in, a navigator over a window model, the panel's token,
// the test clock (or the system's), in a pinned language. Answers of chosen
// requests can be held in the client and let go one by one, in any order.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "DevServer.h"
#include "appcore/Environment.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/Tasks.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace DeviceListTest {

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Contracts::App::DeviceDto;
using Contracts::App::DeviceTabDto;
using DevServer::Json;

inline const QString Api = QStringLiteral("/api/app/v1");
inline const QString DevicesPath = QStringLiteral("/api/app/v1/devices");
inline const QString TabsPath = QStringLiteral("/api/app/v1/me/device-tabs");
inline const QString Ann = QStringLiteral("ann@ostrel.test");
inline const QString Bob = QStringLiteral("bob@ostrel.test");

// Passes every request on; the answers to the held method and path wait,
// once the server has given them, until the test lets them go (or the
// caller's token is cancelled).
class HoldingHandler : public Client::Http::DelegatingHandler {
public:
    using DelegatingHandler::DelegatingHandler;

    void Hold(QByteArray method, QString path)
    {
        m_method = std::move(method);
        m_path = std::move(path);
    }
    void StopHolding() { m_path.clear(); }
    int Held() const { return static_cast<int>(m_waiting.size()); }
    // Lets the answer that arrived `index`-th of those still waiting go.
    void Release(int index = 0)
    {
        auto gate = m_waiting.takeAt(index);
        gate->Cancel();
    }
    void ReleaseAll()
    {
        while (!m_waiting.isEmpty())
            Release(0);
    }

    QCoro::Task<Client::Http::HttpResponse> SendAsync(
        Client::Http::HttpRequest request, CancellationToken cancellation) override
    {
        const bool hold = !m_path.isEmpty() && request.Method == m_method && request.Url.path() == m_path;
        Client::Http::HttpResponse response = co_await Inner().SendAsync(std::move(request), cancellation);
        if (!hold)
            co_return response;
        auto gate = std::make_shared<CancellationTokenSource>();
        m_waiting.append(gate);
        CancellationTokenSource either { cancellation, gate->Token() };
        try {
            co_await DelayAsync(std::chrono::hours(1), either.Token());
        } catch (const OperationCanceled&) {
        }
        m_waiting.removeOne(gate);
        cancellation.ThrowIfCancellationRequested();
        co_return response;
    }

private:
    QByteArray m_method;
    QString m_path;
    QList<std::shared_ptr<CancellationTokenSource>> m_waiting;
};

// Ann (a technician, or an administrator where a test says so) signed in;
// Bob, a colleague of the same organisation; the list made, nothing listed.
class DeviceList : public AppCoreTest::CultureTest {
protected:
    virtual const TimeSource& Clock() const { return clock; }
    virtual QString AnnRole() const { return QStringLiteral("Technician"); }
    // Whether Ann may change who sees which computer.
    virtual bool AnnEditsAccess() const { return false; }

    void SetUp() override
    {
        AppCoreTest::CultureTest::SetUp();
        ASSERT_NE(server.Listen(), 0);
        const Json ann = Seed(Ann, "Ann Lee", AnnRole());
        bobId = QUuid::fromString(QString::fromStdString(Seed(Bob, "Bob Stone", QStringLiteral("Technician"))["id"]));
        profile.Id = QUuid::fromString(QString::fromStdString(ann["id"].get<std::string>()));
        profile.DisplayName = QStringLiteral("Ann Lee");
        profile.Email = Ann;
        profile.Role = AnnRole();
        holding = std::make_shared<HoldingHandler>(std::make_shared<Client::Http::PrimaryHandler>());
        services = SignedIn(Ann);
        ASSERT_TRUE(services);
        navigator = std::make_unique<Navigator>(
            &window, services.get(), [](QUrl) -> QCoro::Task<bool> { co_return true; });
        MakeList();
    }

    void MakeList()
    {
        list.reset();
        OpenDeviceSession open = [this](Contracts::App::SupportRequestDto request) -> QCoro::Task<void> {
            opened.append(request);
            co_return;
        };
        list = std::make_unique<DevicesViewModel>(navigator.get(), &profile, open, panel.Token());
    }

    void TearDown() override
    {
        holding->ReleaseAll();
        list.reset();
        navigator->Dispose();
        navigator.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        AppCoreTest::CultureTest::TearDown();
    }

    using OpenDeviceSession = DevicesViewModel::OpenDeviceSessionFunction;

    Json Seed(const QString& email, const char* displayName, const QString& role)
    {
        Json account;
        account["email"] = email.toStdString();
        account["password"] = "password";
        account["displayName"] = displayName;
        account["role"] = role.toStdString();
        account["roleLabel"] = role.toStdString();
        account["canEditDeviceAccess"] = email == Ann && AnnEditsAccess();
        return server.AddAccount(account);
    }

    std::unique_ptr<App::Core::AppServices> SignedIn(const QString& email)
    {
        auto made = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            holding, &Clock());
        const auto login = made->CreateLoginRequest(email, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(made->Tokens()->LoginAsync(login));
        EXPECT_TRUE(result.Tokens()) << result.ToString().toStdString();
        return result.Tokens() ? std::move(made) : nullptr;
    }

    // A device of the organisation, enrolled by Ann unless `spec` names another.
    QUuid AddDevice(const char* name, bool online, Json spec = Json::object())
    {
        spec["name"] = name;
        spec["isOnline"] = online;
        if (!spec.contains("enroller"))
            spec["enroller"] = Ann.toStdString();
        return QUuid::fromString(QString::fromStdString(server.AddDevice(spec)["id"].get<std::string>()));
    }
    void ChangeDevice(const QUuid& id, const Json& spec) { server.UpdateDevice(id, spec); }
    // The server's record of the device, as a listing gives it.
    DeviceDto Listed(const QUuid& id)
    {
        for (const DeviceDto& dto : OstrelTest::Run(services->Api().ListDevicesAsync()))
            if (dto.Id == id)
                return dto;
        ADD_FAILURE() << "not listed";
        return {};
    }

    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        const auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync(
            method, QStringLiteral("/_test/") + route, {}, QByteArray::fromStdString(body.dump())));
        EXPECT_EQ(answer.StatusCode, 200) << route.toStdString() << ' ' << answer.Body.toStdString();
        return Json::parse(answer.Body.toStdString(), nullptr, false);
    }
    // The next request to that path fails with that status and code.
    void Fail(const QString& path, int status, const QString& code, const char* method = nullptr)
    {
        Json rule;
        rule["path"] = path.toStdString();
        rule["status"] = status;
        rule["count"] = 1;
        rule["code"] = code.toStdString();
        if (method)
            rule["method"] = method;
        Control("POST", QStringLiteral("failures"), rule);
    }
    void ForgetReceived() { Control("DELETE", QStringLiteral("received")); }
    // The API requests received since the last ForgetReceived, as "METHOD path?query body"
    // (the body only when there is one), sign-in and token calls left out.
    QStringList Received()
    {
        QStringList lines;
        for (const Json& entry : Control("GET", QStringLiteral("received"))) {
            if (entry.value("hub", false))
                continue;
            const QString path = QString::fromStdString(entry.value("path", ""));
            if (!path.startsWith(Api) || path.startsWith(Api + QStringLiteral("/auth")))
                continue;
            QString line = QString::fromStdString(entry.value("method", "")) + u' ' + path.mid(Api.size());
            const QString query = QString::fromStdString(entry.value("query", ""));
            if (!query.isEmpty())
                line += u'?' + query;
            const QString body = QString::fromStdString(entry.value("body", ""));
            if (!body.isEmpty())
                line += u' ' + body;
            lines << line;
        }
        return lines;
    }

    void Reload() { OstrelTest::Run(list->ReloadAsync()); }
    void ReloadTabs() { OstrelTest::Run(list->ReloadTabsAsync()); }
    void Run(QCoro::Task<void> task) { OstrelTest::Run(std::move(task)); }
    // Runs a command with the object as parameter and waits until it is done.
    void Execute(AsyncRelayCommand* command, QObject* parameter = nullptr)
    {
        OstrelTest::Run(command->ExecuteAsync(QVariant::fromValue(parameter)));
    }

    QStringList Names() const
    {
        QStringList names;
        for (const DeviceItemViewModel* row : list->Devices())
            names << row->Name();
        return names;
    }
    QStringList TabNames() const
    {
        QStringList names;
        for (const DeviceTabViewModel* tab : list->Tabs())
            names << tab->Name();
        return names;
    }
    DeviceItemViewModel* Row(const QUuid& id) const { return list->Find(id); }
    DeviceTabViewModel* Tab(const QString& name) const
    {
        for (DeviceTabViewModel* tab : list->Tabs())
            if (tab->Name() == name)
                return tab;
        return nullptr;
    }
    // The names of the tabs whose check box the row has ticked.
    QStringList Ticked(const QUuid& id) const
    {
        QStringList names;
        if (const DeviceItemViewModel* row = Row(id))
            for (const DeviceTabChoice* choice : row->TabChoices())
                if (choice->IsChecked())
                    names << choice->Name();
        return names;
    }
    DeviceTabDto CreateTab(const QString& name)
    {
        return OstrelTest::Run(services->Api().CreateDeviceTabAsync(name));
    }
    void File(const QUuid& tab, const QUuid& device)
    {
        OstrelTest::Run(services->Api().FileDeviceAsync(tab, device, true));
    }
    bool WaitHeld(int count)
    {
        return OstrelTest::WaitUntil([&] { return holding->Held() == count; });
    }

    OstrelTest::ManualClock clock;
    DevServer::Server server;
    std::shared_ptr<HoldingHandler> holding;
    std::unique_ptr<App::Core::AppServices> services;
    MainWindowViewModel window;
    std::unique_ptr<Navigator> navigator;
    Contracts::App::AppUserProfile profile;
    QUuid bobId;
    CancellationTokenSource panel;
    QList<Contracts::App::SupportRequestDto> opened;
    std::unique_ptr<DevicesViewModel> list;
};

class AdminDeviceList : public DeviceList {
protected:
    QString AnnRole() const override { return QStringLiteral("OrganizationAdmin"); }
};

class DeviceListOnTheSystemClock : public DeviceList {
protected:
    const TimeSource& Clock() const override { return TimeSource::System(); }
};

} // namespace DeviceListTest
