// The updater runs as root; here a second, unprivileged local user (nobody)
// tries to choose what it installs or to hold its updates back.
#include "EngineFakes.h"
#include "TlsFeedServer.h"

#include "common/TimeSource.h"
#include "platform/MachineRegistry.h"
#include "updater/Linux/LinuxUpdaterSystem.h"
#include "updater/Linux/PackageInstaller.h"
#include "updater/UpdateEngine.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Ostrel;
using namespace Ostrel::App::Updater;
using namespace Ostrel::Platform;
using namespace OstrelTest;
using namespace std::chrono_literals;

namespace {

// Used as the group id as well as the user id.
constexpr uid_t Nobody = 65534;

// Starts `sh -c script` as nobody. The child only makes system calls before
// exec: other threads may hold locks.
pid_t StartAsNobody(const QByteArray& script)
{
    pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Leaving with 126 keeps a failed switch from running the script as root.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Runs the script as nobody to its end; its exit code.
int AsNobody(const QByteArray& script)
{
    pid_t child = StartAsNobody(script);
    int status = 0;
    // -1 covers a failed fork, a failed wait and a script ended by a signal, so none of them
    // passes for exit code 0.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A failed ASSERT leaves just this helper; the caller runs on unless it looks at
// HasFatalFailure().
void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QByteArray Quoted(const QString& path)
{
    // Single quotes keep spaces and shell characters literal; the path itself must not contain a
    // single quote.
    return "'" + QFile::encodeName(path) + "'";
}

const TestCertificates& Certificates()
{
    // Made once and shared, so the feed server and the authority System() trusts come from the
    // same set; otherwise the TLS connection would fail.
    static TestCertificates made = TestCertificates::Make();
    return made;
}

// A temporary machine: registry, data folder, a fake dpkg and a local feed
// that offers 2.0.0 over the installed 1.0.0.
class HostileUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as a second user";
        // nobody must reach the tree, as it reaches /var/lib.
        Chmod(root, 0755);
        RegistryKey console;
        console.SetString("Version", "1.0.0");
        console.SetString("InstallFolder", install);
        MachineRegistry(root + "/registry", 0).WriteKey(LinuxUpdaterSystem::ConsoleKey, console);
        server.Set("/feed/console-msi.json", { 200, SignedManifest(key, "2.0.0", package) });
        server.Set("/feed/TavrinConsole.msi", { 200, package });
        // The package is the second argument. The copy beside the script shows a test exactly
        // which bytes were installed, and its absence shows that dpkg did not run.
        WriteFile(dpkg, "#!/bin/sh\necho 'Unpacking tavrin-console'\ncp \"$2\" \"$0.installed\"\nexit 0\n");
        Chmod(dpkg, 0700);
    }

    // Builds a new system over the same folders, so a test can arrange the tree first. The data
    // folder is not created here.
    std::unique_ptr<LinuxUpdaterSystem> System()
    {
        LinuxUpdaterSystem::Options options;
        options.registryRoot = root + "/registry";
        options.registryOwner = 0;
        options.checkRequestFolder = root + "/run";
        options.installer = dpkg;
        options.extraCaCertificates = { Certificates().Ca };
        return std::make_unique<LinuxUpdaterSystem>(server.Feed(), data, options);
    }

    // Comes first because the paths below are built from it, in declaration order.
    QTemporaryDir dir;
    QString root = dir.path();
    QString data = root + "/data";
    QString packages = data + "/packages";
    QString install = root + "/opt/tavrin-console";
    QString dpkg = root + "/fake-dpkg";
    ReleaseTestKey key;
    QByteArray package = QByteArray("the verified debian package ").repeated(300);
    TlsFeedServer server { Certificates() };
};

} // namespace

TEST_F(HostileUserTest, PackagesFoldersAnotherUserCouldChangeAreRefusedBeforeAnyDownload)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
        // Where the other user would find the package.
        QString theirs;
    };
    const QString mine = root + "/home/nobody";
    const std::vector<Row> rows = {
        { "a data folder others may write, the packages folder made first by the user",
          [this] {
              QDir().mkpath(data);
              Chmod(data, 0777);
              ASSERT_EQ(AsNobody("mkdir -m 0777 " + Quoted(packages)), 0);
          },
          packages },
        { "a packages folder the user made while the data folder was open to all",
          [this] {
              QDir().mkpath(data);
              Chmod(data, 0777);
              ASSERT_EQ(AsNobody("mkdir -m 0755 " + Quoted(packages)), 0);
              // Closing the data folder afterwards does not change who owns the packages folder
              // inside it, so the parent's mode alone cannot settle the matter.
              Chmod(data, 0755);
          },
          packages },
        { "the packages folder a link to the user's own folder",
          [this, mine] {
              QDir().mkpath(data);
              Chmod(data, 0777);
              QDir().mkpath(QFileInfo(mine).path());
              // Open to all with the sticky bit, as /tmp is, so that nobody can make a folder of
              // their own in it.
              Chmod(QFileInfo(mine).path(), 01777);
              ASSERT_EQ(AsNobody("mkdir -m 0700 " + Quoted(mine) + " && ln -s " + Quoted(mine) + " " + Quoted(packages)), 0);
              Chmod(data, 0755);
          },
          mine },
        { "the packages folder a link to a folder of root's",
          [this] {
              QDir().mkpath(data);
              QDir().mkpath(root + "/elsewhere");
              // The target belongs to root and is closed to others, so the link itself is the one
              // thing left to refuse.
              Chmod(root + "/elsewhere", 0700);
              ASSERT_TRUE(QFile::link(root + "/elsewhere", packages));
          },
          root + "/elsewhere" },
        { "the data folder a link",
          [this] {
              QDir().mkpath(root + "/real-data");
              Chmod(root + "/real-data", 0755);
              ASSERT_TRUE(QFile::link(root + "/real-data", data));
          },
          root + "/real-data/packages" },
        { "a data folder its group may write",
          [this] {
              QDir().mkpath(data);
              // The packages folder does not exist yet in this row, so the group's write
              // permission on its parent must be enough for a refusal.
              Chmod(data, 0775);
          },
          packages },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh machine per row.
        QDir(data).removeRecursively();
        // A row may have left a link at this path, which removing a folder recursively does not
        // unlink.
        QFile::remove(data);
        QFile::remove(packages);
        QDir(mine).removeRecursively();
        QDir(root + "/elsewhere").removeRecursively();
        QDir(root + "/real-data").removeRecursively();
        QFile::remove(dpkg + ".installed");
        server.paths.clear();
        row.arrange();
        // An ASSERT inside arrange leaves only the lambda, so the test has to stop here itself or
        // it would judge a half-built tree.
        if (HasFatalFailure())
            return;

        auto system = System();
        UpdateEngine engine(*system, { key.PublicKey() }, TimeSource::System());
        // A refused run yields 1 h, while the runs in the tests below that install yield 6 h.
        EXPECT_EQ(OstrelTest::Run(engine.RunOnceAsync({})), 1h);
        // The manifest is still fetched, which is how the status below knows version 2.0.0; the
        // package must not be.
        EXPECT_EQ(server.paths, QList<QByteArray> { "/feed/console-msi.json" }) << "no package was fetched";
        EXPECT_FALSE(QFileInfo::exists(dpkg + ".installed")) << "nothing was installed";
        // Looks where the link leads, not just at the configured path. A folder that does not
        // exist lists as empty and passes.
        EXPECT_TRUE(QDir(row.theirs).entryList(QDir::Files).isEmpty()) << "nothing was written where the user reaches";
        auto status = system->ReadStatus();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->State, "Error");
        EXPECT_EQ(status->Version, QStringLiteral("2.0.0"));
        EXPECT_TRUE(status->Detail && status->Detail->startsWith("téléchargement du MSI impossible (dossier "))
            << status->Detail.value_or("<none>").toStdString();
        // The log says why, in one line.
        const QString log = QString::fromUtf8(ReadFile(system->LogPath()));
        EXPECT_TRUE(log.contains("Error 2.0.0 : téléchargement du MSI impossible (dossier ")) << log.toStdString();
        EXPECT_TRUE(log.contains("refusé")) << log.toStdString();
    }
}

TEST_F(HostileUserTest, DpkgGetsTheVerifiedBytesEvenWhenThePackageChangesAfterTheCheck)
{
    // The package is rewritten in place at the last moment: once dpkg has
    // started, just before it reads its argument.
    const QString cached = packages + "/TavrinConsole-2.0.0.msi";
    // Replaces the fixture's script. It overwrites the cached package before copying its argument,
    // so if that argument were the cached file itself, the .installed copy would read "swapped
    // bytes".
    WriteFile(dpkg, "#!/bin/sh\nprintf 'swapped bytes' > " + Quoted(cached) + "\ncp \"$2\" \"$0.installed\"\nexit 0\n");
    auto system = System();
    UpdateEngine engine(*system, { key.PublicKey() }, TimeSource::System());
    EXPECT_EQ(OstrelTest::Run(engine.RunOnceAsync({})), 6h);
    EXPECT_EQ(ReadFile(dpkg + ".installed"), package);
    EXPECT_EQ(system->ReadStatus()->State, "UpToDate");
    // The copy dpkg read is gone once it is done.
    EXPECT_EQ(QDir(packages).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList { "TavrinConsole-2.0.0.log", "TavrinConsole-2.0.0.msi" }));
}

TEST_F(HostileUserTest, TheDpkgLogNeverWritesThroughALink)
{
    const QString secret = root + "/root-only";
    const QByteArray secretBytes = "root:only:contents\n";

    // In the service's own folder: links there are no way in, however made.
    for (const bool hard : { false, true }) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        QDir(data).removeRecursively();
        QFile::remove(dpkg + ".installed");
        // Both folders are made by root with modes the engine accepts, so the run gets as far as
        // the install and its log.
        QDir().mkpath(packages);
        Chmod(data, 0755);
        Chmod(packages, 0700);
        WriteFile(secret, secretBytes);
        Chmod(secret, 0600);
        const QString log = packages + "/TavrinConsole-2.0.0.log";
        if (hard)
            ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(log).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(secret, log));

        auto system = System();
        UpdateEngine engine(*system, { key.PublicKey() }, TimeSource::System());
        EXPECT_EQ(OstrelTest::Run(engine.RunOnceAsync({})), 6h);
        EXPECT_EQ(ReadFile(dpkg + ".installed"), package);
        // This is the check that matters for the hard link: it shares the secret's inode, so
        // isSymLink() below would not notice it.
        EXPECT_EQ(ReadFile(secret), secretBytes) << "the linked file is untouched";
        EXPECT_FALSE(QFileInfo(log).isSymLink());
        EXPECT_TRUE(ReadFile(log).contains("Unpacking tavrin-console"));
    }

    // Given a log path in a folder the other user writes, the link they
    // placed there is not followed either.
    const QString shared = root + "/shared";
    QDir().mkpath(shared);
    // Without the sticky bit, the kernel's own protection against following links in shared
    // folders does not apply, so the installer has to refuse the link itself.
    Chmod(shared, 0777);
    WriteFile(secret, secretBytes);
    Chmod(secret, 0600);
    const QString log = shared + "/install.log";
    ASSERT_EQ(AsNobody("ln -s " + Quoted(secret) + " " + Quoted(log)), 0);
    WriteFile(root + "/package.deb", package);
    PackageInstaller installer(dpkg);
    // The installer is called directly, past the engine's folder checks. It still returns 0: a log
    // that cannot be written there does not fail the install.
    EXPECT_EQ(OstrelTest::Run(installer.InstallAsync(root + "/package.deb", log, {})), 0);
    EXPECT_EQ(ReadFile(secret), secretBytes);
}

namespace {

// The state letter in /proc/<pid>/stat, after the name in parentheses.
char StateOf(const QString& pid, pid_t* parent = nullptr)
{
    const QByteArray stat = ReadFile("/proc/" + pid + "/stat");
    // The name may itself contain spaces and parentheses, so the last closing one marks its end.
    const qsizetype close = stat.lastIndexOf(')');
    // A process that has gone leaves nothing to parse and gives 0, which matches no state letter.
    if (close < 0 || close + 2 >= stat.size())
        return 0;
    // In "42 (sleep) S 7 42" the parenthesis closes at index 9, the state S is at 11 and the text
    // from 13 starts with the parent, 7.
    if (parent)
        *parent = static_cast<pid_t>(stat.mid(close + 4).split(' ').value(0).toLong());
    return stat[close + 2];
}

// A zombie child of `parent`, when one exists.
bool HasZombieChild(pid_t parent)
{
    // Folders that are not processes have no such stat line, so StateOf gives 0 and they are
    // passed over.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        pid_t itsParent = 0;
        if (StateOf(pid, &itsParent) == 'Z' && itsParent == parent)
            return true;
    }
    return false;
}

} // namespace

TEST_F(HostileUserTest, AZombieNamedLikeTheConsoleHoldsNothingBack)
{
    QDir().mkpath(install);
    // A real program at the console's path, which can simply be left running later in the test.
    ASSERT_TRUE(QFile::copy("/bin/sleep", install + "/Ostrel.App"));
    Chmod(QFileInfo(install).path(), 0755);
    Chmod(install, 0755);
    Chmod(install + "/Ostrel.App", 0755);
    auto system = System();
    EXPECT_FALSE(system->IsConsoleRunning());

    struct Reaper {
        std::vector<pid_t> pids;
        // Runs on an early return from a failed ASSERT as well. Killing the keeper also ends its
        // zombie, which passes to another parent to be reaped.
        ~Reaper()
        {
            for (pid_t pid : pids) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper;

    // nobody's process leaves a child named like the console unreaped. The
    // child only makes system calls: other threads may hold locks.
    pid_t keeper = ::fork();
    if (keeper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(126);
        // The keeper never waits for this child, so the child stays a zombie, still carrying the
        // console's name, for as long as the keeper lives.
        if (::fork() == 0) {
            ::prctl(PR_SET_NAME, "Ostrel.App", 0, 0, 0);
            ::_exit(0);
        }
        for (;;)
            ::pause();
    }
    ASSERT_GT(keeper, 0);
    reaper.pids.push_back(keeper);
    // The fork returns before the grandchild has exited, so the test has to wait until the zombie
    // is really there.
    ASSERT_TRUE(WaitUntil([&] { return HasZombieChild(keeper); }));
    EXPECT_FALSE(system->IsConsoleRunning()) << "a zombie runs nothing";

    // A live console of that user still counts: root reads every program.
    pid_t console = StartAsNobody("exec " + Quoted(install + "/Ostrel.App") + " 30");
    ASSERT_GT(console, 0);
    reaper.pids.push_back(console);
    // Until the exec has happened the process still has another name, and asking too early could
    // miss it.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile("/proc/" + QString::number(console) + "/comm") == "Ostrel.App\n"; }));
    EXPECT_TRUE(system->IsConsoleRunning());
}
