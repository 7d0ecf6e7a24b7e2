/*
 * Runs the updater as a separate process and judges it from outside, by exit code, output streams,
 * files and notification messages. UPDATER_PROGRAM is the shipped build. UPDATER_TEST_PROGRAM
 * takes a folder in UPDATER_TEST_ROOT, under which the tests find its registry, data and run
 * folders, so each test works in a temporary directory of its own. One-shot runs go through
 * RunProgram, which blocks until the process ends. The service tests bind a NotifySocket before
 * the program starts, because its messages need a receiver that already exists.
 */
#include "platform/MachineRegistry.h"
#include "updater/Linux/LinuxUpdaterSystem.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Ostrel::Platform;
using namespace Ostrel::App::Updater;
using namespace OstrelTest;

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 30 s for the end of the process, then collects both streams. A timeout marks the
// test as failed but does not stop it: the Result is still returned and the caller's checks still
// run.
Result RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// The tests may themselves run under systemd, which sets this variable. Passed on to the child, it
// would make the --service role believe that a service manager started it, and the exits with code
// 2 could not be tested.
QProcessEnvironment WithoutNotifySocket()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("NOTIFY_SOCKET");
    return environment;
}

// What a service manager hears on its notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QByteArray native = QFile::encodeName(path);
        // The address starts zeroed, so the bytes after the copied path terminate it. The encoded
        // path therefore has to be shorter than sun_path.
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { ::close(m_fd); }
    // Messages until one contains `field`, or none within the time.
    bool WaitFor(const QByteArray& field, int milliseconds = 15000)
    {
        // Time is counted in rounds of 50 ms, and a round that receives a message counts as a full
        // one: 2000 ms gives at most 40 rounds. Only messages received during this call are
        // compared, so a test has to wait for fields in the order in which the program sends them.
        for (int waited = 0; waited < milliseconds; waited += 50) {
            pollfd poller { m_fd, POLLIN, 0 };
            if (::poll(&poller, 1, 50) > 0) {
                char buffer[4096];
                ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    messages.append(QByteArray(buffer, n));
                    if (messages.back().split('\n').contains(field) || messages.back().contains(field))
                        return true;
                }
            }
        }
        return false;
    }
    QList<QByteArray> messages;

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace

TEST(UpdaterProgramTest, AnyOtherCommandLinePrintsTheUsage)
{
    // Near misses of the two accepted forms: no argument, wrong case, two roles at once, no
    // dashes, a trailing space. The argument has to match exactly and stand alone.
    const QList<QStringList> lines = { {}, { "--STATUS" }, { "--status", "--service" }, { "status" }, { "--service " } };
    for (const auto& arguments : lines) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Result result = RunProgram(UPDATER_PROGRAM, arguments, WithoutNotifySocket());
        EXPECT_EQ(result.code, 64);
        EXPECT_TRUE(result.err.startsWith(
            "Usage : Tavrin.ConsoleUpdater.exe --status (le rôle --service est lancé par Windows).\n"));
        EXPECT_TRUE(result.err.contains("2 pas lancé par systemd (1063)"));
        EXPECT_TRUE(result.out.isEmpty());
    }
}

TEST(UpdaterProgramTest, TheServiceRoleOutsideTheServiceManagerExitsAtOnce)
{
    QTemporaryDir root;
    QProcessEnvironment environment = WithoutNotifySocket();
    environment.insert("UPDATER_TEST_ROOT", root.path());
    Result result = RunProgram(UPDATER_TEST_PROGRAM, { "--service" }, environment);
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.err.isEmpty());
    // The refusal comes before the log is opened, so a start by hand leaves no trace in the data
    // folder.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/data")) << "nothing logged";
    // The shipped program too.
    EXPECT_EQ(RunProgram(UPDATER_PROGRAM, { "--service" }, WithoutNotifySocket()).code, 2);
}

TEST(UpdaterProgramTest, StatusPrintsThePublishedState)
{
    QTemporaryDir root;
    QProcessEnvironment environment = WithoutNotifySocket();
    environment.insert("UPDATER_TEST_ROOT", root.path());
    Result none = RunProgram(UPDATER_TEST_PROGRAM, { "--status" }, environment);
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "Version installée : inconnue\n"
                        "Mise à jour automatique : active\n"
                        "État : aucun (service pas encore passé)\n");

    MachineRegistry registry(root.path() + "/registry", ::geteuid());
    RegistryKey console;
    console.SetString("Version", "1.0.0");
    registry.WriteKey(LinuxUpdaterSystem::ConsoleKey, console);
    RegistryKey policy;
    // The first run had no policy key and printed "active"; only an explicit 0 switches updates
    // off.
    policy.SetDWord("AutoUpdate", 0);
    registry.WriteKey(LinuxUpdaterSystem::PolicyKey, policy);
    RegistryKey status;
    status.SetString("State", "Disabled");
    status.SetString("Version", "2.0.0");
    status.SetString("Detail", "stratégie AutoUpdate = 0");
    // Stored with seven decimals and an offset, printed to the second in UTC.
    status.SetString("CheckedAt", "2026-03-01T12:30:05.0000000+00:00");
    registry.WriteKey(LinuxUpdaterSystem::UpdaterKey, status);
    Result disabled = RunProgram(UPDATER_TEST_PROGRAM, { "--status" }, environment);
    EXPECT_EQ(disabled.out, "Version installée : 1.0.0\n"
                            "Mise à jour automatique : coupée par la stratégie (AutoUpdate = 0)\n"
                            "État : Disabled 2.0.0 (2026-03-01 12:30:05 +00:00) : stratégie AutoUpdate = 0\n");

    // Starting from an empty key drops the version, which leaves two spaces after the state in the
    // output. The empty detail drops the closing " : " part as well. The time shows the conversion
    // to UTC: 14:30:05 at +02:00 is printed as 12:30:05.
    status = {};
    status.SetString("State", "UpToDate");
    status.SetString("Detail", "");
    status.SetString("CheckedAt", "2026-03-01T14:30:05.0000000+02:00");
    registry.WriteKey(LinuxUpdaterSystem::UpdaterKey, status);
    Result plain = RunProgram(UPDATER_TEST_PROGRAM, { "--status" }, environment);
    EXPECT_TRUE(plain.out.endsWith("État : UpToDate  (2026-03-01 12:30:05 +00:00)\n")) << plain.out.toStdString();
}

TEST(UpdaterProgramTest, TheServiceReportsToSystemdAndStopsOnSigterm)
{
    QTemporaryDir root;
    NotifySocket manager(root.path() + "/notify");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("UPDATER_TEST_ROOT", root.path());
    environment.insert("NOTIFY_SOCKET", root.path() + "/notify");
    QProcess service;
    service.setProcessEnvironment(environment);
    service.start(UPDATER_TEST_PROGRAM, { "--service" });
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(manager.WaitFor("READY=1"));
    // The engine's first wait listens for the console.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(root.path() + "/run/console-updater-check"); }));
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    EXPECT_TRUE(manager.WaitFor("STOPPING=1"));
    ASSERT_TRUE(service.waitForFinished(15000));
    // A process killed by SIGTERM would report CrashExit here. A normal exit with code 0 shows
    // that the signal was handled and the service wound down by itself.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    QByteArray log = ReadFile(root.path() + "/data/updater.log");
    EXPECT_TRUE(log.contains(" Démarrage du service zivivorevuzove 1.0.0 (distribution : "
                             "https://updates.ostrel.example/console/).\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(" Arrêt du service.\r\n"));
}

TEST(UpdaterProgramTest, AFailedWorkerNeverExitsWithZero)
{
    QTemporaryDir root;
    NotifySocket manager(root.path() + "/notify");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("UPDATER_TEST_ROOT", root.path());
    environment.insert("UPDATER_TEST_FAIL", "1");
    environment.insert("NOTIFY_SOCKET", root.path() + "/notify");
    // This call returns after the process has ended. The messages sent meanwhile stay queued in
    // the socket bound above, so WaitFor can still read them afterwards.
    Result result = RunProgram(UPDATER_TEST_PROGRAM, { "--service" }, environment);
    EXPECT_EQ(result.code, 3);
    EXPECT_TRUE(manager.WaitFor("STATUS=Service de mise à jour : machine en panne", 2000));
    // The closing line belongs to an orderly stop, so a failed worker must not leave it in the
    // log.
    EXPECT_FALSE(ReadFile(root.path() + "/data/updater.log").contains("Arrêt du service."));
}
