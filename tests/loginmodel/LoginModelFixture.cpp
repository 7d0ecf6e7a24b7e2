/*
 * Builds the login page on top of a scripted HTTP handler and a manual clock, and gives the tests
 * helpers to steer both. A request is looked up by path in the routes table at the moment it
 * arrives, so a test can change an answer between two submits. Time moves through Advance, which
 * also runs the continuations that became due. The fake security key can suspend a signature until
 * the test releases it or the page cancels it.
 */
#include "LoginModelFixture.h"

#include "client/ClientInfo.h"
#include "client/ServerEndpoint.h"
#include "localization/AppLanguage.h"

#include <QCoroSignal>

namespace LoginModelTest {

using namespace Ostrel;
using Ostrel::App::Core::AppServices;
using Ostrel::App::ViewModels::MainWindowViewModel;
using Ostrel::App::ViewModels::Navigator;

QCoro::Task<Client::SecurityKeys::SecurityKeyOutcome> FakeKeys::SignAsync(Client::SecurityKeys::SecurityKeyRequest,
                                                                         quintptr, std::optional<QString> pin,
                                                                         CancellationToken token)
{
    ++Calls;
    Pins.append(pin);
    if (Hold) {
        auto completion = std::make_shared<Detail::Completion>();
        Held.push_back(completion);
        // The callback holds a raw pointer. That works because the registration is declared after
        // the shared completion and is therefore destroyed before it.
        auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
        // A completion that is already done would not emit its signal again, and awaiting it would
        // hang.
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
        // Release and cancellation wake the same completion, so the token has to tell which of
        // them happened.
        if (token.IsCancellationRequested())
            co_return Client::SecurityKeys::SecurityKeyOutcome { Client::SecurityKeys::SecurityKeyStatus::Cancelled, {} };
    }
    co_return Answer;
}

void FakeKeys::Release()
{
    // The list is moved out first because completing an entry can resume code that signs again and
    // appends to Held during the loop.
    auto held = std::move(Held);
    Held.clear();
    for (auto& completion : held)
        completion->Complete();
}

void LoginModel::SetUp()
{
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    // A path without a route gets a 404 refusal, so an unexpected request shows up as an error on
    // the page.
    handler->SetScript([this](const HttpRequest& request) {
        auto route = routes.find(request.Url.path());
        if (route == routes.end())
            return Refusal(404, QStringLiteral("not_found"));
        return route.value()(request);
    });
    Route(MethodPath, PasswordMethod());
    Route(CancelPath, Answer::Json(200, "{}"));
}

void LoginModel::TearDown()
{
    // A test can end before Make has built a navigator.
    if (navigator)
        navigator->Dispose();
    Pump();
}

LoginViewModel* LoginModel::Make(std::optional<QString> email, std::shared_ptr<App::Core::Storage::ITokenStore> store,
                                 std::shared_ptr<Client::SecurityKeys::ISecurityKeyPlatform> keys)
{
    services = std::make_unique<AppServices>(Client::ServerEndpoint::Parse(OstrelTest::TestBase),
                                             Client::ClientInfo("2.4.1", "TEST-PC (Linux)"),
                                             store ? store : std::make_shared<KeepingStore>(), handler, &clock, nullptr,
                                             std::move(keys));
    window = std::make_unique<MainWindowViewModel>();
    navigator = std::make_unique<Navigator>(window.get(), services.get(), [this](QUrl url) -> QCoro::Task<bool> {
        opened.append(url);
        co_return openResult;
    });
    page = new LoginViewModel(navigator.get(), std::move(email), std::nullopt, window.get());
    window->SetCurrentPage(page);
    // Connected after the page is built and shown, so focus holds just the requests made from here
    // on.
    QObject::connect(page, &LoginViewModel::FocusRequested, page, [this](QObject*, Field field) { focus.append(field); });
    return page;
}

void LoginModel::Route(const QString& path, Answer answer)
{
    routes[path] = [answer](const HttpRequest&) { return answer; };
}

void LoginModel::Route(const QString& path, std::function<Answer(const HttpRequest&)> answer)
{
    routes[path] = std::move(answer);
}

void LoginModel::Queue(const QString& path, std::deque<Answer> answers)
{
    // Copies of the function share this queue, so progress is not lost when the route is copied.
    // The list must not be empty, since front() needs an element. With a refusal and then tokens,
    // the first request gets the refusal and the later ones get tokens.
    auto queue = std::make_shared<std::deque<Answer>>(std::move(answers));
    routes[path] = [queue](const HttpRequest&) {
        Answer answer = queue->front();
        if (queue->size() > 1)
            queue->pop_front();
        return answer;
    };
}

int LoginModel::Count(const QString& path) const
{
    return handler->CountOf(path);
}

// Searches from the newest request backwards. A path that was not requested and a request without
// a body both give an empty object, so pair this with Count where the difference matters.
QJsonObject LoginModel::LastBody(const QString& path) const
{
    const auto& requests = handler->Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->Url.path() == path)
            return QJsonDocument::fromJson(it->Body.value_or(QByteArray())).object();
    return {};
}

void LoginModel::Pump()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

void LoginModel::Advance(std::chrono::milliseconds by)
{
    clock.Advance(by);
    Pump();
}

bool LoginModel::SignedIn() const
{
    return qobject_cast<App::ViewModels::HomeViewModel*>(window->CurrentPage()) != nullptr;
}

// Needs Make first. The refusal stays routed on LoginPath afterwards, so a test that wants another
// answer to the code must replace it.
void LoginModel::ReachTwoFactorStep()
{
    Route(LoginPath, Refusal(401, QStringLiteral("two_factor_required"),
                             QStringLiteral(R"(,"twoFactorMethod":"authenticator","twoFactorMethods":["authenticator"])")));
    page->SetPassword(QStringLiteral("Secret-1"));
    Run(page->SubmitAsync());
    ASSERT_EQ(page->Step(), Step::TwoFactorCode);
}

} // namespace LoginModelTest
