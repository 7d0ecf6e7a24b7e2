// The language page against the development server in this process, on an
// English system: the preference file, the restart offer and the account.
#include "App/Ostrel.App.Core/Shell/AppServices.h"
#include "App/Ostrel.App/ViewModels/Options/LanguageOptionsViewModel.h"
#include "DevServer.h"
#include "client/Http/PrimaryHandler.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/TraceCapture.h"
#include "common/PostToUi.h"
#include "localization/LanguagePreference.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel;
using App::Core::AppServices;
using App::Core::ConsoleLanguage;
using App::ViewModels::LanguageOptionsViewModel;
using DevServer::Json;
using Localization::AppLanguage;

namespace {

const QString LanguagePath = QStringLiteral("/api/app/v1/me/language");
const QString Ann = QStringLiteral("ann@ostrel.test");

// Each test runs against its own server and its own signed-in services, and starts with no
// preference file. A test calls MakePage() itself, after it has prepared the file or the flags,
// because the page reads the saved choice when it is made.
class LanguagePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whether the variable was set is kept apart from its value: qgetenv gives an empty array
        // both for an unset variable and for an empty one, and TearDown has to restore the right
        // one of the two.
        m_hadLanguage = qEnvironmentVariableIsSet("LANGUAGE");
        m_language = qgetenv("LANGUAGE");
        qputenv("LANGUAGE", "en");
        // The graph's language lives under the test's XDG_DATA_HOME.
        QFile::remove(Language().FilePath());
        // A fatal assertion here skips the test body, but TearDown still runs, so TearDown has to
        // cope with services and page being null.
        ASSERT_TRUE(Language().FilePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        // Listening comes before the services are built, since the endpoint below is formed from
        // the port the server got.
        ASSERT_NE(server.Listen(), 0);
        Json account;
        account["email"] = Ann.toStdString();
        account["password"] = "password";
        account["displayName"] = "Ann Lee";
        server.AddAccount(account);
        services = std::make_unique<AppServices>(
            Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port())),
            Client::ClientInfo("2.4.1", "TEST-PC (Linux)"), std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
            std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System());
        const auto login = services->CreateLoginRequest(Ann, QStringLiteral("password"), {}, {}, false, {}, {});
        auto result = OstrelTest::Run(services->Tokens()->LoginAsync(login));
        ASSERT_TRUE(result.Tokens()) << result.ToString().toStdString();
        // Clears the log that Received() reads, so that the counts in the tests start after the
        // login.
        Control("DELETE", QStringLiteral("received"));
        // Errors that reach the UI handler are collected for the tests to check. The handler
        // captures this fixture, which is why TearDown takes it off first.
        SetUiErrorHandler([this](std::exception_ptr error) { reported << ExceptionText(error); });
    }

    void TearDown() override
    {
        SetUiErrorHandler({});
        // The page goes before the services: it holds a plain pointer to their language object,
        // and its callback calls their API client.
        page.reset();
        // Five short rounds of at most 5 ms let queued work finish while the services still exist.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        services.reset();
        QFile::remove(Language().FilePath());
        if (m_hadLanguage)
            qputenv("LANGUAGE", m_language);
        else
            qunsetenv("LANGUAGE");
    }

    static ConsoleLanguage& Language() { return ConsoleLanguage::Instance(); }

    // As the home page makes it: the graph's language and its API client.
    void MakePage()
    {
        // The callbacks capture the fixture and read canRestart when called, so a test can flip
        // the flag after the page is made. A missing code is passed on as a null QString, which
        // the server receives as a JSON null. Calling this again destroys the former page,
        // together with its model and command.
        page = std::make_unique<LanguageOptionsViewModel>(
            &services->Language(),
            [this](std::optional<QString> code) { return services->Api().SetLanguageAsync(code.value_or(QString())); },
            [this] { return canRestart; }, [this] { ++restarts; });
    }

    Json Control(const QByteArray& method, const QString& route, const Json& body = Json::object())
    {
        const auto answer = OstrelTest::Run(services->PlainHttp()->SendAsync(
            method, QStringLiteral("/_test/") + route, {}, QByteArray::fromStdString(body.dump())));
        // A non-fatal check, because the ASSERT macros can't be used in a function that returns a
        // value. An answer that isn't JSON gives a discarded value instead of an exception.
        EXPECT_EQ(answer.StatusCode, 200) << route.toStdString() << ' ' << answer.Body.toStdString();
        return Json::parse(answer.Body.toStdString(), nullptr, false);
    }
    // The bodies of the language calls the server received, in order.
    QStringList Received()
    {
        QStringList bodies;
        // The log may hold calls to other routes, so entries are matched on the exact language
        // path.
        for (const Json& entry : Control("GET", QStringLiteral("received")))
            if (entry.value("path", "") == LanguagePath.toStdString())
                bodies << QString::fromStdString(entry.value("body", ""));
        return bodies;
    }
    bool WaitReceived(int count)
    {
        // Waits for at least this many calls, so an extra call passes here; a test that cares
        // about the exact number has to compare Received().size() as well. Each poll is itself a
        // request to the server.
        return OstrelTest::WaitUntil([&] { return Received().size() >= count; });
    }
    // The account's language as the server keeps it.
    Json AccountLanguage()
    {
        const auto answer
            = OstrelTest::Run(services->AuthenticatedHttp()->SendAsync("GET", QStringLiteral("/api/app/v1/me"), {}, {}));
        EXPECT_EQ(answer.StatusCode, 200);
        return Json::parse(answer.Body.toStdString(), nullptr, false).value("preferredLanguage", Json("<none>"));
    }
    QByteArray FileBytes() const
    {
        // A missing file and an empty one both give an empty array, so tests for absence use
        // QFile::exists instead.
        return QFile::exists(Language().FilePath()) ? OstrelTest::ReadFile(Language().FilePath()) : QByteArray();
    }
    int IndexOf(const AppLanguage* language) const
    {
        // Languages are compared by address, not by code. A null pointer finds the system entry,
        // and -1 means that no entry matches.
        for (int i = 0; i < page->Choices().size(); ++i)
            if (page->Choices()[i].Language == language)
                return i;
        return -1;
    }

    DevServer::Server server;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<LanguageOptionsViewModel> page;
    bool canRestart = true;
    int restarts = 0;
    QStringList reported;

private:
    bool m_hadLanguage = false;
    QByteArray m_language;
};

} // namespace

TEST_F(LanguagePageTest, GermanIsSavedHereAndInTheAccountAndTheSystemChoiceUndoesIt)
{
    MakePage();
    QStringList labels;
    for (const auto& choice : page->Choices())
        labels << choice.Label;
    EXPECT_EQ(labels, QStringList({ "System language", "English", "Français", "Deutsch", "Italiano" }));
    auto* model = page->ChoicesModel();
    // The system entry has no code at all, not an empty one. Index 3 is Deutsch in the label order
    // above, hence "de".
    EXPECT_TRUE(model->data(model->index(0), model->RoleOf("Code")).isNull());
    EXPECT_EQ(model->data(model->index(3), model->RoleOf("Code")).toString(), QStringLiteral("de"));
    // No file: the system choice, nothing written or sent.
    EXPECT_EQ(page->SelectedIndex(), 0);
    EXPECT_FALSE(page->RestartNeeded());
    EXPECT_FALSE(page->IsLoading());
    EXPECT_FALSE(QFile::exists(Language().FilePath()));

    QSignalSpy restartNeeded(page.get(), &LanguageOptionsViewModel::RestartNeededChanged);
    QSignalSpy available(page->RestartCommand(), &App::ViewModels::RelayCommand::CanExecuteChanged);
    page->SetSelectedIndex(IndexOf(&AppLanguage::German));
    // Checked without running the event loop in between: the file is written within
    // SetSelectedIndex, while the call to the account is finished later and has to be waited for.
    EXPECT_EQ(FileBytes(), QByteArray("de"));
    EXPECT_TRUE(page->RestartNeeded());
    EXPECT_EQ(restartNeeded.count(), 1);
    EXPECT_EQ(available.count(), 1);
    // Fatal on failure, since the next line indexes the first received body.
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(Json::parse(Received()[0].toStdString()), Json::parse(R"({"language":"de"})"));
    EXPECT_EQ(AccountLanguage(), "de");

    // Back to the system's: the file goes, no restart is needed, the account gets null.
    page->SetSelectedIndex(0);
    EXPECT_FALSE(QFile::exists(Language().FilePath()));
    EXPECT_FALSE(page->RestartNeeded());
    // The second signal is for the change back to false; the first was for the pick of German.
    EXPECT_EQ(restartNeeded.count(), 2);
    ASSERT_TRUE(WaitReceived(2));
    EXPECT_EQ(Json::parse(Received()[1].toStdString()), Json::parse(R"({"language":null})"));
    EXPECT_TRUE(AccountLanguage().is_null());

    // English is the language in effect: saved, and no restart offered.
    page->SetSelectedIndex(IndexOf(&AppLanguage::English));
    EXPECT_EQ(FileBytes(), QByteArray("en"));
    EXPECT_FALSE(page->RestartNeeded());
    ASSERT_TRUE(WaitReceived(3));

    // Re-selecting writes and sends nothing.
    page->SetSelectedIndex(IndexOf(&AppLanguage::English));
    // The list has five entries, 0 to 4, so 9 is out of range and must be ignored like the
    // repeated pick.
    page->SetSelectedIndex(9);
    QCoreApplication::processEvents();
    EXPECT_EQ(Received().size(), 3);
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();

    // A new page reads the choice back.
    Language().Save(&AppLanguage::Italian);
    MakePage();
    EXPECT_EQ(page->SelectedIndex(), IndexOf(&AppLanguage::Italian));
    // The saved Italian differs from the running English, yet no restart is asked for: a choice
    // that is merely read back doesn't count as a change made on this page.
    EXPECT_FALSE(page->RestartNeeded());
}

TEST_F(LanguagePageTest, AnUnavailableServerLeavesTheChoiceSavedHereAndOneTraceLine)
{
    MakePage();
    Json rule;
    // The rule names the language route alone, so AccountLanguage(), which reads the parent route,
    // still gets its 200 at the end.
    rule["path"] = LanguagePath.toStdString();
    rule["status"] = 503;
    rule["count"] = 5;
    Control("POST", QStringLiteral("failures"), rule);
    TraceCapture trace;

    page->SetSelectedIndex(IndexOf(&AppLanguage::French));
    EXPECT_EQ(FileBytes(), QByteArray("fr"));
    EXPECT_TRUE(page->RestartNeeded());
    const auto accountLines = [&] {
        QStringList lines;
        for (const QString& line : trace.Lines())
            if (line.startsWith(QStringLiteral("Langue non enregistrée dans le compte : ")))
                lines << line;
        return lines;
    };
    // Wait for the first line, then let another 200 ms pass: the second predicate is never true,
    // so that call serves to give a duplicate line time to appear before the count is checked.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !accountLines().isEmpty(); }));
    OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(accountLines().size(), 1) << trace.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(reported.isEmpty()) << reported.join(u'\n').toStdString();
    EXPECT_TRUE(AccountLanguage().is_null());

    // A failure outside the server layer stays in the task.
    LanguageOptionsViewModel other(&services->Language(),
        [](std::optional<QString>) -> QCoro::Task<void> { throw std::logic_error("not a server failure"); co_return; },
        [] { return true; }, [] {});
    // The co_return after the throw makes that lambda a coroutine, so its exception is stored in
    // the task and comes out here, when the task is run. The page's own callback talks to the
    // server, and its failures must not escape.
    EXPECT_THROW(OstrelTest::Run(other.SaveToAccountAsync(QStringLiteral("it"))), std::logic_error);
    EXPECT_NO_THROW(OstrelTest::Run(page->SaveToAccountAsync(QStringLiteral("it"))));
}

TEST_F(LanguagePageTest, TheRestartIsOfferedOnlyWhileTheTestAllowsIt)
{
    canRestart = false;
    MakePage();
    auto* command = page->RestartCommand();
    EXPECT_EQ(page->RestartCommand(), command);
    EXPECT_FALSE(command->CanExecute());
    EXPECT_FALSE(command->IsEnabled());
    // Execute() checks availability itself: calling it on a disabled command must not reach the
    // restart callback.
    command->Execute();
    EXPECT_EQ(restarts, 0);

    // The agent left: available once asked to re-evaluate, as the home page does.
    canRestart = true;
    QSignalSpy available(command, &App::ViewModels::RelayCommand::CanExecuteChanged);
    // Flipping the flag signals nothing by itself; the command asks the callback again and
    // announces the change on this call. No language was picked in this test, so the command's
    // availability doesn't depend on RestartNeeded.
    command->NotifyCanExecuteChanged();
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(command->CanExecute());
    command->Execute();
    EXPECT_EQ(restarts, 1);
}

TEST_F(LanguagePageTest, AnOddPreferenceFileGivesItsFallbackAndStaysUntilAChange)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const AppLanguage* expected;
    };
    // A null expectation means the system choice. A regional tag falls back to its base language,
    // de-CH to German, while a valid code followed by 1 MiB of other bytes is not accepted.
    const Case cases[] = {
        { "unknown code", "xx", nullptr },
        { "a regional tag", "de-CH", &AppLanguage::German },
        { "white space", " \t\r\n ", nullptr },
        { "empty", "", nullptr },
        { "1 MiB", QByteArray(1 << 20, 'd'), nullptr },
        { "a code, then 1 MiB", "it\n" + QByteArray(1 << 20, 'x'), nullptr },
        { "not UTF-8", "\xff\xfe\x00", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must be in place before MakePage(), as the page reads it while being made.
        OstrelTest::WriteFile(Language().FilePath(), c.bytes);
        MakePage();
        EXPECT_EQ(page->SelectedIndex(), IndexOf(c.expected));
        EXPECT_FALSE(page->RestartNeeded());
        // Reading must not repair or rewrite the file, however odd its content.
        EXPECT_EQ(FileBytes(), c.bytes);
    }
    // A folder in the file's place: the system choice, the folder left as it is.
    QFile::remove(Language().FilePath());
    ASSERT_TRUE(QDir().mkpath(Language().FilePath()));
    MakePage();
    EXPECT_EQ(page->SelectedIndex(), 0);
    EXPECT_TRUE(QFileInfo(Language().FilePath()).isDir());
    // The folder has to go before the last step can write a file at the same path; the
    // QFile::remove in TearDown would not remove a folder.
    ASSERT_TRUE(QDir(Language().FilePath()).removeRecursively());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received().isEmpty());

    // A change writes the file.
    OstrelTest::WriteFile(Language().FilePath(), "xx");
    MakePage();
    page->SetSelectedIndex(IndexOf(&AppLanguage::Italian));
    EXPECT_EQ(FileBytes(), QByteArray("it"));
}

TEST_F(LanguagePageTest, ANullLanguageIsRefused)
{
    // The callbacks are empty too, but the error has to name the language argument.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { LanguageOptionsViewModel page(nullptr, {}, {}, {}); }),
        QStringLiteral("language"));
}
