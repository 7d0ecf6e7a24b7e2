/*
 * Exercises the one-console-per-session guard, which is a lock plus a local socket, both kept in a
 * throwaway runtime folder. The fixture sets the runtime folder and the session id in the
 * environment, so guard calls in this process and helper processes started with the same two
 * values meet on the same lock and socket. Helpers report progress as lines on standard output and
 * leave when their standard input closes. The listener runs on its own thread or in another
 * process, so tests wait until the socket answers before signalling, then poll for the effect.
 */
#include "common/Errors.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>
#include <sys/stat.h>

using Ostrel::Platform::SingleInstance;
using namespace std::chrono_literals;

namespace {

using ScopedEnv = OstrelTest::ScopedEnv;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        // The guard refuses a runtime folder that others may enter and moves to another one.
        // Without mode 0700 the socket could end up outside m_runtime, where Connect and
        // IsListening look for it.
        ASSERT_EQ(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700), 0);
        m_env.emplace("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_session.emplace("XDG_SESSION_ID", "s1");
    }

    // Copies this process's environment and replaces just the two values that select lock and
    // socket. Passing another session gives a helper that shares the folder but not the guard.
    QProcessEnvironment HelperEnvironment(const QByteArray& session) const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("XDG_SESSION_ID"), QString::fromUtf8(session));
        return environment;
    }

    std::unique_ptr<QProcess> StartHelper(const QByteArray& session = "s1")
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(HelperEnvironment(session));
        process->start(QStringLiteral(OSTREL_SINGLE_INSTANCE_HELPER), {});
        // A failed start is recorded without leaving the function, because gtest's ASSERT macros
        // need a void return type.
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Reading empties the process's buffer, so the caller passes the same seen for later waits on
    // that process. Whole lines are compared: after "listening\nact" the pieces are "listening"
    // and "act", and "activated" matches once the rest has arrived.
    static bool WaitForLine(QProcess& process, const QByteArray& line, QByteArray& seen)
    {
        return OstrelTest::WaitUntil([&] {
            process.waitForReadyRead(10);
            seen += process.readAllStandardOutput();
            return seen.split('\n').contains(line);
        });
    }

    static void Stop(QProcess& process)
    {
        // End of input breaks the helper's read loop, so it disposes its instance and returns 0.
        // Killing is the fallback after five seconds and would spoil the exit code that callers
        // check.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

    // A client of the running console's socket.
    std::unique_ptr<QLocalSocket> Connect()
    {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(m_runtime.path() + u'/' + SingleInstance::DefaultPipeName());
        EXPECT_TRUE(socket->waitForConnected(2000));
        return socket;
    }

    // Connects and leaves without writing. A client that sends nothing is no activation, so
    // probing does not disturb the tests that count activations exactly.
    bool IsListening()
    {
        QLocalSocket probe;
        probe.connectToServer(m_runtime.path() + u'/' + SingleInstance::DefaultPipeName());
        const bool connected = probe.waitForConnected(100);
        probe.abort();
        return connected;
    }

    // Members are destroyed in reverse order, so both environment overrides go before the folder
    // is removed.
    QTemporaryDir m_runtime;
    std::optional<ScopedEnv> m_env;
    std::optional<ScopedEnv> m_session;
};

} // namespace

TEST(SingleInstanceNames, SanitizeAndPipeName)
{
    // Each refused character becomes one underscore. In "Zoë Ørsted" the ë, the space and the Ø
    // are replaced, which gives three underscores in a row; dots, hyphens and underscores are
    // kept.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Jean Dupont"), QStringLiteral("Jean_Dupont") },
        { QStringLiteral("Zoë Ørsted"), QStringLiteral("Zo___rsted") },
        { QStringLiteral("a-b.c_D9"), QStringLiteral("a-b.c_D9") },
        { QStringLiteral("Local\\Ostrel.App"), QStringLiteral("Local_Ostrel.App") },
        { QStringLiteral("x/y:z"), QStringLiteral("x_y_z") },
        { QString(), QString() },
    };
    for (const auto& [text, sanitized] : cases)
        EXPECT_EQ(SingleInstance::Sanitize(text), sanitized) << text.toStdString();
    // One UTF-16 unit per character: the length stays.
    EXPECT_EQ(SingleInstance::Sanitize(QStringLiteral("Zoë")).size(), 3);
    EXPECT_EQ(SingleInstance::PipeName(QStringLiteral("Jean Dupont"), QStringLiteral("c 2")),
        QStringLiteral("Ostrel.App.Jean_Dupont.c_2"));
    EXPECT_EQ(
        SingleInstance::PipeName(QStringLiteral("1000"), QStringLiteral("3")), QStringLiteral("Ostrel.App.1000.3"));
}

TEST_F(SingleInstanceTest, SessionsGetTheirOwnNames)
{
    // The name is worked out from the environment at each call, not remembered, so the override
    // below changes the next result.
    const QString first = SingleInstance::DefaultPipeName();
    ScopedEnv other("XDG_SESSION_ID", "s2");
    EXPECT_NE(SingleInstance::DefaultPipeName(), first);
    EXPECT_TRUE(SingleInstance::DefaultPipeName().endsWith(QStringLiteral(".s2")));
}

TEST_F(SingleInstanceTest, SecondProcessActivatesTheFirstAndExits)
{
    auto first = StartHelper();
    QByteArray firstOut;
    ASSERT_TRUE(WaitForLine(*first, "listening", firstOut));
    // The helper prints "listening" once StartListening has returned, and its socket may open a
    // little later. A second process that came earlier could find nobody to signal.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsListening(); }));
    EXPECT_TRUE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));

    auto second = StartHelper();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The exact output shows that the second helper gave way at once and did not go on to listen.
    EXPECT_EQ(second->readAllStandardOutput(), QByteArray("second\n"));
    EXPECT_TRUE(WaitForLine(*first, "activated", firstOut));

    // Another session of the same user runs a console of its own.
    auto otherSession = StartHelper("s2");
    QByteArray otherOut;
    EXPECT_TRUE(WaitForLine(*otherSession, "listening", otherOut));
    Stop(*otherSession);

    Stop(*first);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_FALSE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
}

TEST_F(SingleInstanceTest, TheLockOfAConsoleThatDiedIsTakenOver)
{
    // SIGKILL leaves the helper no chance to call Dispose, so its lock is not given back in the
    // orderly way. Waiting for "listening" first makes sure it had been taken.
    auto first = StartHelper();
    QByteArray out;
    ASSERT_TRUE(WaitForLine(*first, "listening", out));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished(5000);
    EXPECT_FALSE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));

    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->HoldsLock());
    // The dead console's socket is replaced too.
    std::atomic<int> activations { 0 };
    instance->StartListening([&] { ++activations; });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsListening(); }));
    SingleInstance::SignalExistingInstance(SingleInstance::DefaultPipeName());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return activations.load() == 1; }));
    instance->Dispose();
}

TEST_F(SingleInstanceTest, OnlyTheExactMessageActivates)
{
    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    ASSERT_TRUE(instance);
    EXPECT_TRUE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
    // Held by this process: a second try gives way.
    EXPECT_EQ(SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName()), nullptr);

    // Atomic because the callback runs on the listener's thread while the test reads the count.
    std::atomic<int> activations { 0 };
    instance->StartListening([&] { ++activations; });
    // A second StartListening is ignored. Had it replaced or joined the first callback, the exact
    // counts of 1, 2 and 3 below would be off by a hundred.
    instance->StartListening([&] { activations += 100; });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return IsListening(); }));

    auto send = [&](const QList<QByteArray>& parts) {
        auto socket = Connect();
        for (const auto& part : parts) {
            socket->write(part);
            socket->waitForBytesWritten(1000);
            // The pause lets the parts arrive as separate reads, so "acti" and "vate" test that
            // the listener joins them.
            QThread::msleep(150);
        }
        socket->disconnectFromServer();
    };
    send({ "activat" });
    send({ "activatX" });
    send({ "ACTIVATE" });
    send({});
    // Gives the listener time to deal with the last client, so that zero is not merely read too
    // early.
    QThread::msleep(300);
    EXPECT_EQ(activations.load(), 0);

    send({ "acti", "vate" });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return activations.load() == 1; }));
    // The first eight bytes decide; what follows "activate" is ignored.
    send({ "activate and more" });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return activations.load() == 2; }));

    // A client that says nothing holds the listener for its 2 seconds only.
    auto silent = Connect();
    // Lets the listener accept the silent client first, so the signal below has to queue behind
    // it.
    QThread::msleep(100);
    SingleInstance::SignalExistingInstance(SingleInstance::DefaultPipeName());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return activations.load() == 3; }, 6s));
    silent->abort();

    instance->Dispose();
    instance->Dispose();
    EXPECT_FALSE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
    // Nobody listens any longer: signalling gives up quietly.
    SingleInstance::SignalExistingInstance(SingleInstance::DefaultPipeName());
    EXPECT_EQ(activations.load(), 3);
}

TEST_F(SingleInstanceTest, DisposeBeforeListeningAndAMissingCallback)
{
    auto instance = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    ASSERT_TRUE(instance);
    // An empty callback is refused with an argument error naming the parameter.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { instance->StartListening({}); }), QStringLiteral("onActivate"));
    instance->Dispose();
    instance->Dispose();
    // Listening after Dispose does nothing: no error, and no socket file appears.
    instance->StartListening([] {});
    EXPECT_FALSE(QFile::exists(m_runtime.path() + u'/' + SingleInstance::DefaultPipeName()));
    instance.reset();
    auto again = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    EXPECT_TRUE(again && again->HoldsLock());
}

TEST_F(SingleInstanceTest, NeverUsesAFolderOthersMayEnter)
{
    EXPECT_EQ(SingleInstance::RuntimeFolder(), m_runtime.path());

    ASSERT_EQ(::chmod(QFile::encodeName(m_runtime.path()).constData(), 0755), 0);
    const QString own = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/run");
    EXPECT_EQ(SingleInstance::RuntimeFolder(), own);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // With the fallback folder open to others as well, no folder is left. TryAcquire then still
    // returns an instance, so the console can run, but HoldsLock is false and nothing keeps a
    // second one out.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    EXPECT_EQ(SingleInstance::RuntimeFolder(), std::nullopt);
    auto unguarded = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    ASSERT_TRUE(unguarded);
    EXPECT_FALSE(unguarded->HoldsLock());
    unguarded->StartListening([] {});
    unguarded->Dispose();
    // This folder lies outside m_runtime and outlives the test, so its mode is put back for later
    // ones.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
}

TEST_F(SingleInstanceTest, AnUnreadableLockMeansAnotherConsole)
{
    const QString lock = SingleInstance::LockPath(m_runtime.path(), SingleInstance::ConsoleMutexName);
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\nOstrel.App\nhost\n");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0), 0);
    if (::getuid() == 0)
        GTEST_SKIP() << "root opens any file";
    // A lock that cannot be opened counts as held: the guard gives way rather than risk two
    // consoles.
    EXPECT_TRUE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
    EXPECT_EQ(SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName()), nullptr);
}
