/*
 * Covers the error log from the text of one entry up to the hooks that feed it. An entry holds a
 * time with its offset, a source in brackets and a description of the exception. The file starts
 * with a byte order mark and is moved aside once it has grown past a limit; when it cannot be
 * written, a trace line takes its place. The hook tests install process-wide handlers through App
 * and follow errors from posted steps, a worker thread, an unawaited task and a terminating
 * process into the file.
 */
#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"

#include "client/TraceCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <stdexcept>

using namespace Ostrel;
using Ostrel::App::Core::ErrorLog;

namespace {

// The UTF-8 byte order mark, three bytes long, which is why a test below skips three bytes before
// matching.
const QByteArray Bom = "\xEF\xBB\xBF";

class ErrorLogTest : public ::testing::Test {
protected:
    // The logs folder is not created here, so the first write has to make it.
    QString LogPath() const { return dir.filePath(QStringLiteral("logs/errors.log")); }
    QByteArray Log() const { return OstrelTest::ReadFile(LogPath()); }
    static std::exception_ptr Error(const QString& message)
    {
        return std::make_exception_ptr(InvalidOperation(message));
    }

    QTemporaryDir dir;
};

} // namespace

TEST(ErrorLogFormat, EntryHasTimeWithOffsetSourceAndText)
{
    // A fixed time and a fixed offset of 3600 seconds, printed as +01:00, keep the expected text
    // independent of the machine's zone.
    const QDateTime paris(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone(3600));
    EXPECT_EQ(ErrorLog::FormatEntry(QStringLiteral("interface"), std::make_exception_ptr(std::runtime_error("boom")), paris),
              "2026-03-05 14:07:09 +01:00 [interface] std::runtime_error: boom\r\n\r\n");
    // The offset is -12600 seconds: one sign covers hours and minutes, giving -03:30.
    const QDateTime west(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-(3 * 3600 + 30 * 60)));
    EXPECT_EQ(ErrorLog::FormatEntry(QStringLiteral("fatale"), nullptr, west),
              "2026-01-02 03:04:05 -03:30 [fatale] (erreur inconnue)\r\n\r\n");
}

TEST(ErrorLogFormat, DescribesTypeMessageAndNestedErrors)
{
    std::exception_ptr nested;
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // Throws an object that derives from InvalidOperation and also carries the exception
            // being handled. Its type is therefore the standard library's wrapper, and that name
            // appears in the description.
            std::throw_with_nested(InvalidOperation(QStringLiteral("Mise à jour impossible.")));
        }
    } catch (...) {
        nested = std::current_exception();
    }
    const QString text = ErrorLog::Describe(nested);
    EXPECT_TRUE(text.startsWith("std::_Nested_exception<Ostrel::InvalidOperation>: Mise à jour impossible."))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\r\n ---> std::runtime_error: disk full")) << text.toStdString();

    // An int carries no message, so the type name is all there is to show.
    EXPECT_EQ(ErrorLog::Describe(std::make_exception_ptr(42)), "int");
    EXPECT_EQ(ErrorLog::Describe(nullptr), "(erreur inconnue)");
}

TEST_F(ErrorLogTest, FirstEntryCreatesFolderAndStartsWithBom)
{
    ErrorLog log(LogPath());
    EXPECT_EQ(log.Path(), LogPath());
    log.Write(QStringLiteral("tâche"), Error(QStringLiteral("first")));
    log.Write(QStringLiteral("interface"), nullptr);
    const QByteArray bytes = Log();
    ASSERT_TRUE(bytes.startsWith(Bom));
    // The second write appends to an existing file and must not add another mark.
    EXPECT_EQ(bytes.count(Bom), 1);
    static const QRegularExpression entry(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d \[tâche\] Ostrel::InvalidOperation: first\r\n\r\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d \[interface\] \(erreur inconnue\)\r\n\r\n$)");
    // The pattern is anchored at both ends, so the file must hold exactly these two entries and
    // nothing else.
    EXPECT_TRUE(entry.match(QString::fromUtf8(bytes.mid(3))).hasMatch()) << bytes.toStdString();
}

TEST_F(ErrorLogTest, RotatesOnlyAboveOneMebibyte)
{
    ErrorLog log(LogPath());
    const QByteArray exact(ErrorLog::RotationThreshold, 'x');
    OstrelTest::WriteFile(LogPath(), exact);
    OstrelTest::WriteFile(LogPath() + ".1", "older generation");

    // The size is checked before the append: a file exactly at the threshold is kept and grows
    // past it with this entry.
    log.Write(QStringLiteral("interface"), Error(QStringLiteral("at the limit")));
    EXPECT_TRUE(Log().startsWith(exact));
    EXPECT_GT(Log().size(), exact.size());
    EXPECT_EQ(OstrelTest::ReadFile(LogPath() + ".1"), "older generation");

    // One byte more: moved aside before the next entry, replacing the older one.
    OstrelTest::WriteFile(LogPath(), exact + "y");
    log.Write(QStringLiteral("interface"), Error(QStringLiteral("after rotation")));
    // One earlier generation is kept under this name, so "older generation" is overwritten.
    EXPECT_EQ(OstrelTest::ReadFile(LogPath() + ".1"), exact + "y");
    const QByteArray fresh = Log();
    EXPECT_TRUE(fresh.startsWith(Bom));
    EXPECT_TRUE(fresh.contains("after rotation"));
    EXPECT_FALSE(fresh.contains("at the limit"));
}

TEST_F(ErrorLogTest, AnUnwritableLogLeavesOneTraceLinePerWrite)
{
    struct Case {
        const char* name;
        // Called inside the loop, it builds the obstacle in the test's directory and returns the
        // log path it blocks.
        std::function<QString()> prepare;
    };
    const QList<Case> cases = {
        { "folder cannot be created",
          [&] {
              OstrelTest::WriteFile(dir.filePath("blocker"), "a file");
              return dir.filePath("blocker/logs/errors.log");
          } },
        { "log cannot be opened",
          [&] {
              // A folder already bears the log's own name, so opening it as a file fails.
              QDir().mkpath(dir.filePath("locked/errors.log"));
              return dir.filePath("locked/errors.log");
          } },
    };
    for (const Case& c : cases) {
        ErrorLog log(c.prepare());
        // A new capture per case, so that the two lines counted below belong to the two writes of
        // this case.
        TraceCapture trace;
        EXPECT_NO_THROW(log.Write(QStringLiteral("interface"), Error(QStringLiteral("lost"))));
        EXPECT_NO_THROW(log.Write(QStringLiteral("tâche"), nullptr));
        const QStringList lines = trace.Lines();
        ASSERT_EQ(lines.size(), 2) << c.name;
        for (const QString& line : lines)
            EXPECT_TRUE(line.startsWith("Journal des erreurs inaccessible : ")) << c.name << ": " << line.toStdString();
    }
}

TEST_F(ErrorLogTest, HooksLogUiAndUnobservedErrors)
{
    auto log = std::make_shared<ErrorLog>(LogPath());
    Ostrel::App::ViewModels::MainWindowViewModel window;
    Ostrel::App::App::WatchUnexpectedErrors(&window, log);

    PostToUi([] { throw std::runtime_error("first UI error"); });
    PostToUi([] { throw std::runtime_error("second UI error"); });
    // Waiting for the later of the two posted errors means the first has been handled too.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Log().contains("second UI error"); }));
    EXPECT_EQ(Log().count("[interface] std::runtime_error: first UI error"), 1);
    // The expected notice is built from the same text entry, so the test holds in whichever
    // language is current.
    const QString expected = *Localization::CompositeFormat(Ostrel::App::Texts::ShellTexts::UnexpectedError(), { LogPath() });
    EXPECT_EQ(window.Notice(), expected);
    EXPECT_TRUE(window.Notice()->contains(LogPath()));

    // A notice raised off the UI thread is set on it.
    std::thread worker([] { ReportUiError(std::make_exception_ptr(std::runtime_error("from a worker"))); });
    // Joined before the assertion below, which may leave the test early: destroying a joinable
    // thread would end the process.
    worker.join();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Log().contains("from a worker"); }));

    // The lambda captures nothing, so the coroutine may go on after the temporary lambda is gone.
    // The short delay makes it fail after its first suspension, with no caller left to receive the
    // exception.
    FireAndForget([]() -> QCoro::Task<void> {
        co_await DelayAsync(std::chrono::milliseconds(1));
        throw std::logic_error("nobody awaited me");
    }());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Log().contains("nobody awaited me"); }));
    EXPECT_TRUE(Log().contains("[tâche] std::logic_error: nobody awaited me"));

    // The handlers outlive this test unless cleared, while the window they report to is a local
    // variable.
    SetUiErrorHandler({});
    SetUnobservedTaskHandler({});
}

TEST_F(ErrorLogTest, TheFatalHookLogsTheErrorEndingTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is a new run of this program, up to this point too: it finds
    // the parent's log through the environment.
    if (qEnvironmentVariableIsEmpty("OSTREL_TEST_FATAL_LOG"))
        qputenv("OSTREL_TEST_FATAL_LOG", LogPath().toUtf8());
    // The child inherits the variable and leaves it as it is. Its own LogPath() would name another
    // temporary directory, where the parent would find nothing.
    const QString path = qEnvironmentVariable("OSTREL_TEST_FATAL_LOG");
    // The block runs in the child, so the hooks it installs do not touch this process. The empty
    // pattern accepts whatever the child prints; the proof is the log file read afterwards.
    EXPECT_DEATH(
        {
            auto fatalLog = std::make_shared<ErrorLog>(path);
            Ostrel::App::App::WatchUnexpectedErrors(nullptr, fatalLog);
            try {
                throw std::out_of_range("index 7 of 3");
            } catch (...) {
                // Called while the exception is being handled, so a terminate handler can still
                // get it from std::current_exception.
                std::terminate();
            }
        },
        "");
    const QByteArray written = OstrelTest::ReadFile(path);
    EXPECT_TRUE(written.contains("[fatale] std::out_of_range: index 7 of 3")) << written.toStdString();
    // Removed so that a repeated run in this process takes its own log path again.
    qunsetenv("OSTREL_TEST_FATAL_LOG");
}
