/*
 * Declares the shared base for the login page tests, with the server paths, ready-made answers and
 * fakes they use. SetUp installs the script, Make builds services, window, navigator and page on
 * top of it, and the test then sets routes, submits and reads the page. The members are declared
 * in dependency order, so that destruction runs from the navigator back to the handler.
 */
#pragma once

#include "../client/AuthFakes.h"
#include "../support/TestSupport.h"

#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "client/SecurityKeys/ISecurityKeyPlatform.h"
#include "client/Storage/ITokenStore.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "localization/CurrentLanguage.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace LoginModelTest {

using Ostrel::App::ViewModels::LoginViewModel;
using Step = LoginViewModel::LoginStep;
using Field = LoginViewModel::LoginField;
using Ostrel::Client::Http::HttpRequest;
using OstrelTest::Answer;

// These constants are matched against the path of the request URL, so they must hold neither host
// nor query.
inline const QString MethodPath = QStringLiteral("/api/app/v1/auth/sign-in-method");
inline const QString LoginPath = QStringLiteral("/api/app/v1/auth/login");
inline const QString DirectoryPath = QStringLiteral("/api/app/v1/auth/directory/login");
inline const QString PollPath = QStringLiteral("/api/app/v1/auth/email-link/poll");
inline const QString CodePath = QStringLiteral("/api/app/v1/auth/email-link/code");
inline const QString CancelPath = QStringLiteral("/api/app/v1/auth/email-link/cancel");
inline const QString KeyOptionsPath = QStringLiteral("/api/app/v1/auth/security-key/options");
inline const QString KeyLoginPath = QStringLiteral("/api/app/v1/auth/security-key/login");
inline const QString SetupPath = QStringLiteral("/api/app/v1/auth/two-factor/setup");
inline const QString SetupConfirmPath = QStringLiteral("/api/app/v1/auth/two-factor/setup/confirm");

// The extra text lands just before the closing brace, so it must begin with a comma when it is not
// empty. A code of "locked_out" with ,"a":1 gives {"code":"locked_out","a":1}.
inline Answer Refusal(int status, const QString& code, const QString& more = {})
{
    return Answer::Problem(status, QStringLiteral(R"({"code":"%1"%2})").arg(code, more).toUtf8());
}

inline Answer Tokens()
{
    return Answer::Json(200, OstrelTest::TokenBody(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
}

inline Answer PasswordMethod()
{
    return Answer::Json(200, R"({"method":"password"})");
}

// A store that keeps the session, so that remember-me counts.
class KeepingStore : public Ostrel::App::Core::Storage::ITokenStore {
public:
    std::optional<Ostrel::App::Core::Storage::StoredSession> Load() override { return m_session; }
    void Save(const Ostrel::App::Core::Storage::StoredSession& session) override { m_session = session; }
    void Clear() override { m_session.reset(); }

private:
    // Empty until the first Save, and lost with the store object, so sessions do not leak between
    // tests.
    std::optional<Ostrel::App::Core::Storage::StoredSession> m_session;
};

// A key that answers as scripted; a held answer waits until released or cancelled.
class FakeKeys : public Ostrel::Client::SecurityKeys::ISecurityKeyPlatform {
public:
    bool IsAvailable() const override { return true; }
    // Because this is true, the page stops to collect a PIN before it calls SignAsync.
    bool AsksForPin() const override { return true; }
    QCoro::Task<Ostrel::Client::SecurityKeys::SecurityKeyOutcome> SignAsync(
        Ostrel::Client::SecurityKeys::SecurityKeyRequest, quintptr, std::optional<QString> pin,
        Ostrel::CancellationToken token) override;

    // Read when the call finishes, not when it starts, so a change made during a hold still
    // applies to the held call.
    Ostrel::Client::SecurityKeys::SecurityKeyOutcome Answer;
    bool Hold = false;
    // Counted before any waiting, so a held call is already included.
    int Calls = 0;
    // One entry per call in call order, with nullopt where the page passed no PIN.
    QList<std::optional<QString>> Pins;
    // One completion for each call that waited. Cancelled ones stay in the list until Release
    // empties it.
    std::vector<std::shared_ptr<Ostrel::Detail::Completion>> Held;
    void Release();
};

class LoginModel : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the services and the page; call once per test.
    LoginViewModel* Make(std::optional<QString> email = QStringLiteral("tech@example.test"),
                         std::shared_ptr<Ostrel::App::Core::Storage::ITokenStore> store = nullptr,
                         std::shared_ptr<Ostrel::Client::SecurityKeys::ISecurityKeyPlatform> keys = nullptr);

    // Replaces whatever the path answered before, and takes effect from the next request.
    void Route(const QString& path, Answer answer);
    void Route(const QString& path, std::function<Answer(const HttpRequest&)> answer);
    // Answers in turn; the last one repeats.
    void Queue(const QString& path, std::deque<Answer> answers);
    int Count(const QString& path) const;
    QJsonObject LastBody(const QString& path) const;
    // Lets posted continuations run.
    static void Pump();
    void Advance(std::chrono::milliseconds by);
    void Run(QCoro::Task<void>&& task) { OstrelTest::Run(std::move(task)); }
    bool SignedIn() const;
    // Signs in up to the authenticator step.
    void ReachTwoFactorStep();

    // A test that swaps in a new handler to restart the counts must call SetUp again, because the
    // script belongs to the handler object.
    std::shared_ptr<OstrelTest::ScriptedHandler> handler = std::make_shared<OstrelTest::ScriptedHandler>();
    // The services keep its address, so it is declared before them and outlives them.
    OstrelTest::ManualClock clock;
    std::unique_ptr<Ostrel::App::Core::AppServices> services;
    std::unique_ptr<Ostrel::App::ViewModels::MainWindowViewModel> window;
    std::unique_ptr<Ostrel::App::ViewModels::Navigator> navigator;
    // Null until Make runs. It is not deleted here; the window receives it as current page and as
    // constructor argument.
    LoginViewModel* page = nullptr;
    // Grows through the whole test, so the newest request is the last entry.
    QList<Field> focus;
    QList<QUrl> opened;
    // Set to false to play a browser that could not be opened.
    bool openResult = true;
    // Survives a change of handler, and a repeated SetUp overwrites just the method and cancel
    // entries.
    QHash<QString, std::function<Answer(const HttpRequest&)>> routes;
};

} // namespace LoginModelTest
