/*
 * Signs in over real HTTP against a development server started inside the test, with the system
 * clock instead of scripted answers. The password leads to the authenticator step, a second client
 * fetches the current code from the server's test route, and that code opens the home page.
 */
#include "DevServer.h"
#include "LoginModelFixture.h"

#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerHttp.h"
#include "contracts/Json/JsonRead.h"

namespace LoginModelTest {

using namespace Ostrel;

TEST(LoginModelEndToEnd, PasswordThenAuthenticatorCodeOpensHome)
{
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    DevServer::Server server;
    // The port goes into the endpoint below, so a zero result has to end the test here.
    ASSERT_NE(server.Listen(), 0);
    const auto endpoint = Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    DevServer::Json account;
    account["email"] = "ada@ostrel.test";
    account["password"] = "correct horse";
    // With this flag the correct password alone is not enough: the first submit must stop at the
    // code step.
    account["authenticator"] = true;
    server.AddAccount(account);

    App::Core::AppServices services(endpoint, Client::ClientInfo("1.0.0", "TEST-PC"), std::make_shared<KeepingStore>(),
                                    std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System());
    App::ViewModels::MainWindowViewModel window;
    App::ViewModels::Navigator navigator(&window, &services, [](QUrl) -> QCoro::Task<bool> { co_return true; });
    auto* page = new LoginViewModel(&navigator, QStringLiteral("ada@ostrel.test"), std::nullopt, &window);
    window.SetCurrentPage(page);

    page->SetPassword(QStringLiteral("correct horse"));
    OstrelTest::Run(page->SubmitAsync());
    ASSERT_EQ(page->Step(), Step::TwoFactorCode) << page->ErrorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(page->CanUseAuthenticator());

    auto http = Client::ServerHttp::CreateHttpClient(std::make_shared<Client::Http::PrimaryHandler>(), endpoint,
                                                     Client::ClientInfo("1.0.0", "TEST-PC"));
    auto answer = OstrelTest::Run(http->SendAsync("GET", "/_test/totp?technician=ada@ostrel.test", {}));
    auto json = Contracts::Json::Parse(answer.Body);
    ASSERT_TRUE(json);
    const QString code = Contracts::Json::AsString(Contracts::Json::Member(*json, "code")).value_or(QString());
    // The split below needs six characters to give two halves of three.
    ASSERT_EQ(code.size(), 6);

    // The code is typed with a space in the middle, as in "123 456", so reaching home also proves
    // that the space is accepted.
    page->SetTwoFactorCode(code.left(3) + ' ' + code.mid(3));
    OstrelTest::Run(page->SubmitAsync());
    // The cast gives null while another page is current, and the login page's error then explains
    // the failure.
    auto* home = qobject_cast<App::ViewModels::HomeViewModel*>(window.CurrentPage());
    ASSERT_TRUE(home) << page->ErrorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(home->Profile().Email, "ada@ostrel.test");
    EXPECT_EQ(page->Password(), "");
    EXPECT_EQ(page->TwoFactorCode(), "");
    EXPECT_TRUE(services.Tokens()->User());
    // Disposing comes first and the event loop then runs while services and window still exist, so
    // that queued work does not reach destroyed locals.
    navigator.Dispose();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace LoginModelTest
