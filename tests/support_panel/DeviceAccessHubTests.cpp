// The hub's device-access event reaches the open access window's view model
// through the panel: another administrator's change, over the real hub.
#include "PanelFixture.h"

#include "App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h"

namespace {

using namespace SupportPanelTest;

const QString Carl = QStringLiteral("carl@ostrel.test");

// Ann, an administrator; Carl, another one who may change access.
class AccessPanel : public Panel {
protected:
    QString AnnRole() const override { return QStringLiteral("OrganizationAdmin"); }

    void SetUp() override
    {
        Panel::SetUp();
        Json account;
        account["email"] = Carl.toStdString();
        account["password"] = "password";
        account["displayName"] = "Carl Moss";
        account["role"] = "OrganizationAdmin";
        account["roleLabel"] = "OrganizationAdmin";
        account["canEditDeviceAccess"] = true;
        server.AddAccount(account);
        carl = std::make_unique<App::Core::AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "CARL-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &Clock());
        const auto login = carl->CreateLoginRequest(Carl, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(carl->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
    }

    void TearDown() override
    {
        carl.reset();
        Panel::TearDown();
    }

    int StateReads() { return static_cast<int>(Received().count(QStringLiteral("GET /device-access"))); }

    std::unique_ptr<App::Core::AppServices> carl;
};

TEST_F(AccessPanel, AnotherAdministratorsChangeReloadsTheOpenAccessWindow)
{
    StartLoaded();
    DeviceAccessViewModel* access = panel->Devices()->OpenAccess().ViewModel;
    OstrelTest::Run(access->LoadAsync());
    ASSERT_FALSE(access->Restricted());
    ForgetReceived();
    OstrelTest::Run(carl->Api().SetDeviceAccessModeAsync(true, false));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return access->Restricted(); }));
    EXPECT_GE(StateReads(), 1);
}

TEST_F(AccessPanel, WithNoAccessWindowOpenNothingIsAskedOfTheServer)
{
    StartLoaded();
    ForgetReceived();
    OstrelTest::Run(carl->Api().SetDeviceAccessModeAsync(true, false));
    // The event has arrived once the panel has seen it; give it time to act.
    Linger();
    EXPECT_EQ(StateReads(), 0);
    EXPECT_FALSE(panel->Devices()->Access());
}

} // namespace
