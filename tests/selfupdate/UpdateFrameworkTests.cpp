/*
 * Takes a per-user update framework through check, download, apply, start-up hook and uninstall,
 * against a feed served by the test server and an install root made for each test. The set-up lays
 * out version 1.0.0 and publishes 1.1.0; a manager finds the release, unpacks it beside the old
 * folder and notes it in a pending file. Applying then moves the current link, either at once or
 * later through HandleStartup. Process starts and exits go through hooks that only record, so the
 * expected command lines can be compared word for word and the test process lives on.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "common/Errors.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Ostrel::App::Core;

namespace {


// A process id that no longer runs.
qint64 EndedProcess()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"));
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

} // namespace

class LinuxFramework : public SelfUpdateFixture {
protected:
    void SetUp() override
    {
        // The base goes first because Path and the feed server, both used below, come from it.
        SelfUpdateFixture::SetUp();
        root = Path(QStringLiteral("data/TavrinConsole"));
        QDir().mkpath(root + QStringLiteral("/app-1.0.0"));
        // The installed program reads "old" and the packaged one "new console", so a test can tell
        // from the bytes which of them was put in place.
        OstrelTest::WriteFile(root + QStringLiteral("/app-1.0.0/Ostrel.App"), "old");
        package = MakePackage("new console");
        Publish(package);
        // Only the code is noted. A call that asks for an exit therefore returns to the test,
        // which can go on checking the files.
        hooks.Exit = [this](int code) { exits << code; };
        // Nothing is launched. Program and arguments are joined with blanks into one string, and
        // true reports a successful start to the framework.
        hooks.Start = [this](const QString& program, const QStringList& arguments) {
            started << (QStringList { program } + arguments).join(u' ');
            return true;
        };
        // A fixed id makes the helper's "--wait 4242" predictable in the expected command lines.
        hooks.ProcessId = 4242;
        hooks.TemporaryRoot = Path(QStringLiteral("tmp"));
        QDir().mkpath(hooks.TemporaryRoot);
    }

    // Packs a program and one library into a tar.gz and returns its bytes. The folder is emptied
    // first, so a second call would not pack files left by an earlier one.
    QByteArray MakePackage(const QByteArray& program)
    {
        const QString content = Path(QStringLiteral("package"));
        QDir(content).removeRecursively();
        QDir().mkpath(content + QStringLiteral("/lib"));
        OstrelTest::WriteFile(content + QStringLiteral("/Ostrel.App"), program);
        OstrelTest::WriteFile(content + QStringLiteral("/lib/libdatachannel.so"), "library");
        const QString archive = Path(QStringLiteral("package.tar.gz"));
        QProcess tar;
        // With -C and "." the entries are relative to the content folder, so the program lies at
        // the top of the archive and ends up directly in the version folder.
        tar.start(QStringLiteral("/usr/bin/tar"), { QStringLiteral("-czf"), archive, QStringLiteral("-C"), content, QStringLiteral(".") });
        EXPECT_TRUE(tar.waitForFinished());
        EXPECT_EQ(tar.exitCode(), 0);
        return OstrelTest::ReadFile(archive);
    }

    // Replaces the release list and serves the archive under the name the list gives. The wanted
    // version stands between an older 0.9.0 and a 9.9.9 whose file name climbs out of the feed
    // folder, so neither taking the last entry nor taking the highest number gives the right
    // answer. The hash is written in upper case, while the tests expect the value as Sha256
    // returns it.
    void Publish(const QByteArray& bytes, const QString& version = QStringLiteral("1.1.0"))
    {
        const std::string releases = "{\"releases\":[{\"version\":\"0.9.0\",\"file\":\"old.tar.gz\",\"sha256\":\""
            + QString(64, u'0').toStdString() + "\",\"size\":5},{\"version\":\"" + version.toStdString()
            + "\",\"file\":\"TavrinConsole-" + version.toStdString() + ".tar.gz\",\"sha256\":\""
            + Sha256(bytes).toUpper().toStdString() + "\",\"size\":" + std::to_string(bytes.size())
            + "},{\"version\":\"9.9.9\",\"file\":\"../escape.tar.gz\",\"sha256\":\"" + QString(64, u'1').toStdString()
            + "\",\"size\":5}]}";
        server->Set("/feed/releases.json", { 200, QByteArray::fromStdString(releases) });
        server->Set("/feed/TavrinConsole-" + version.toUtf8() + ".tar.gz", { 200, bytes });
    }

    // The executable path decides the role: below the root it is an installed copy, elsewhere a
    // development copy. Tests change the hooks before calling this.
    PerUserUpdateFramework Framework(const QString& executable)
    {
        return PerUserUpdateFramework(root, executable, hooks);
    }
    PerUserUpdateFramework Installed() { return Framework(root + QStringLiteral("/app-1.0.0/Ostrel.App")); }

    QStringList TemporaryDownloads() const
    {
        // Without NoDotAndDotDot the list would hold "." and ".." and could not be empty after a
        // clean-up.
        return QDir(hooks.TemporaryRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QString root;
    // The published bytes, kept so that tests can work out the expected hash and size.
    QByteArray package;
    UpdateFrameworkHooks hooks;
    QList<int> exits;
    QStringList started;
};

TEST_F(LinuxFramework, FindsTheNewestListedReleaseWithoutDeltas)
{
    auto framework = Installed();
    // The surplus slashes must not reach the server, which is expected to see the plain list path
    // below.
    auto manager = framework.CreateManager(server->Feed().toString() + QStringLiteral("//"));
    ASSERT_TRUE(manager->IsInstalled());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    ASSERT_TRUE(found);
    // The escaping file name is skipped, not followed.
    EXPECT_EQ(found->TargetFullRelease, (UpdateRelease { QStringLiteral("1.1.0"), Sha256(package), package.size() }));
    EXPECT_TRUE(found->DeltasToTarget.isEmpty());
    // One request only: checking reads the list and leaves the archive alone.
    EXPECT_EQ(server->paths, (QList<QByteArray> { "/feed/releases.json" }));

    // The newest usable entry now equals the running 1.0.0, so there is no update to offer.
    Publish(package, QStringLiteral("1.0.0"));
    EXPECT_FALSE(OstrelTest::Run(manager->CheckForUpdatesAsync()));

    auto outside = Framework(Path(QStringLiteral("dev/Ostrel.App"))).CreateManager(server->Feed().toString());
    EXPECT_FALSE(outside->IsInstalled());
    // Outside the root the check throws instead of answering "no update", so a caller has to ask
    // IsInstalled first.
    EXPECT_THROW(OstrelTest::Run(outside->CheckForUpdatesAsync()), Ostrel::InvalidOperation);
}

TEST_F(LinuxFramework, DownloadsVerifiesAndUnpacksIntoANewVersionFolder)
{
    auto framework = Installed();
    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    ASSERT_TRUE(found);
    QList<int> progress;
    OstrelTest::Run(manager->DownloadUpdatesAsync(*found, [&](int p) { progress << p; }, {}));
    ASSERT_FALSE(progress.isEmpty());
    // Only the final value is fixed; how many steps are reported before it is left open.
    EXPECT_EQ(progress.last(), 100);
    EXPECT_EQ(OstrelTest::ReadFile(root + QStringLiteral("/app-1.1.0/Ostrel.App")), "new console");
    EXPECT_EQ(OstrelTest::ReadFile(root + QStringLiteral("/app-1.1.0/lib/libdatachannel.so")), "library");
    // The pending file holds the bare version number. A later start reads it to learn that an
    // unpacked version waits.
    EXPECT_EQ(OstrelTest::ReadFile(root + QStringLiteral("/pending")), "1.1.0");
    EXPECT_EQ(TemporaryDownloads(), QStringList {});
    // Downloaded, not applied.
    EXPECT_EQ(framework.CurrentVersion(), std::nullopt);
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(LinuxFramework, AppliesOnlyThePackageTheCallerProved)
{
    auto framework = Installed();
    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    ASSERT_TRUE(found);

    // Each case changes one field of a fresh copy, so a refusal can be put down to that field and
    // the original stays good for the cancelled download at the end.
    UpdateInfo otherHash = *found;
    otherHash.TargetFullRelease.Sha256 = Sha256("something else");
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(otherHash, {}, {})), DownloadIoError);

    UpdateInfo shorter = *found;
    shorter.TargetFullRelease.Size -= 1;
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(shorter, {}, {})), DownloadIoError);

    // One byte less and one byte more are both refused: the size is an exact value, not an upper
    // limit.
    UpdateInfo longer = *found;
    longer.TargetFullRelease.Size += 1;
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(longer, {}, {})), DownloadIoError);

    UpdateInfo unlisted = *found;
    unlisted.TargetFullRelease.Version = QStringLiteral("1.2.0");
    // A version the feed does not list counts as a wrong call, hence another exception type than
    // for bytes that do not match.
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(unlisted, {}, {})), Ostrel::InvalidOperation);

    // After four refusals there is neither a version folder nor a pending mark, so a later start
    // would find nothing to apply.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/app-1.1.0")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/pending")));
    EXPECT_EQ(TemporaryDownloads(), QStringList {});

    Ostrel::CancellationTokenSource cancel;
    // Cancelled before the download begins, so even the correct release has to end in
    // OperationCanceled.
    cancel.Cancel();
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, cancel.Token())), Ostrel::OperationCanceled);
}

TEST_F(LinuxFramework, AnUnpackingThatOutlivesItsLimitIsNotAVersion)
{
    // The program comes first, then a large file: when the limit ends the
    // program is already there while tar still writes the rest.
    const QString content = Path(QStringLiteral("slow"));
    QDir().mkpath(content);
    OstrelTest::WriteFile(content + QStringLiteral("/Ostrel.App"), "new console");
    // 64 MiB of zeros pack into a small archive: the download stays quick while tar still has the
    // full size to write.
    OstrelTest::WriteFile(content + QStringLiteral("/filler"), QByteArray(64 * 1024 * 1024, '\0'));
    const QString archive = Path(QStringLiteral("slow.tar.gz"));
    QProcess tar;
    // The two names are given in order instead of ".", because the order of the entries is what
    // puts the program on disk before the filler.
    tar.start(QStringLiteral("/usr/bin/tar"),
        { QStringLiteral("-czf"), archive, QStringLiteral("-C"), content, QStringLiteral("Ostrel.App"), QStringLiteral("filler") });
    ASSERT_TRUE(tar.waitForFinished(60000));
    ASSERT_EQ(tar.exitCode(), 0);
    QDir(content).removeRecursively();
    Publish(OstrelTest::ReadFile(archive));

    // Set before the framework is made. The limit has to run out while tar is writing; a smaller
    // filler or a longer limit would let the unpacking finish and no exception would come.
    hooks.UnpackLimit = std::chrono::milliseconds(60);
    auto framework = Installed();
    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    ASSERT_TRUE(found);
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, {})), DownloadIoError);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/app-1.1.0")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.app-1.1.0.partial")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/pending")));
    EXPECT_EQ(TemporaryDownloads(), QStringList {});
}

TEST_F(LinuxFramework, ApplySwitchesTheLinkAndRestartsAfterTheExit)
{
    auto framework = Installed();
    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, {}));

    manager->ApplyUpdatesAndRestart(found->TargetFullRelease, {});
    EXPECT_EQ(framework.CurrentVersion(), QStringLiteral("1.1.0"));
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/current")).symLinkTarget(), root + QStringLiteral("/app-1.1.0"));
    EXPECT_EQ(OstrelTest::ReadFile(root + QStringLiteral("/Update")), "new console");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/pending")));
    // No --version here: the link has already been switched, so the helper only waits for process
    // 4242 and starts what is current.
    EXPECT_EQ(started, QStringList { root + QStringLiteral("/Update apply --wait 4242 --restart") });
    EXPECT_EQ(exits, QList<int> { 0 });

    // The helper, once the console has ended, starts the current program.
    started.clear();
    const qint64 ended = EndedProcess();
    auto helper = Framework(root + QStringLiteral("/app-1.1.0/Ostrel.App"));
    EXPECT_EQ(helper.HandleStartup({ root + QStringLiteral("/Update"), QStringLiteral("apply"), QStringLiteral("--wait"),
                  QString::number(ended), QStringLiteral("--restart") }),
        0);
    EXPECT_EQ(started, QStringList { root + QStringLiteral("/current/Ostrel.App") });
}

TEST_F(LinuxFramework, WaitForExitThenApplyLeavesTheRunningVersionCurrent)
{
    auto framework = Installed();
    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, {}));

    manager->WaitExitThenApplyUpdates(found->TargetFullRelease, false, true, {});
    // The set-up makes no current link, so this call has to create one to the running version
    // before anything is switched.
    EXPECT_EQ(framework.CurrentVersion(), QStringLiteral("1.0.0"));
    // The switch is still to come, so the helper is told which version to apply once the process
    // has ended.
    EXPECT_EQ(started, QStringList { root + QStringLiteral("/Update apply --wait 4242 --version 1.1.0 --restart") });
    EXPECT_TRUE(exits.isEmpty());

    started.clear();
    EXPECT_EQ(framework.HandleStartup({ root + QStringLiteral("/Update"), QStringLiteral("apply"), QStringLiteral("--wait"),
                  QString::number(EndedProcess()), QStringLiteral("--version"), QStringLiteral("1.1.0"),
                  QStringLiteral("--restart") }),
        0);
    EXPECT_EQ(framework.CurrentVersion(), QStringLiteral("1.1.0"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/pending")));
    EXPECT_EQ(started, QStringList { root + QStringLiteral("/current/Ostrel.App") });

    // A version that was never unpacked is not switched to.
    EXPECT_EQ(framework.HandleStartup({ root + QStringLiteral("/Update"), QStringLiteral("apply"), QStringLiteral("--wait"),
                  QStringLiteral("0"), QStringLiteral("--version"), QStringLiteral("7.0.0") }),
        1);
    EXPECT_EQ(framework.CurrentVersion(), QStringLiteral("1.1.0"));
}

// HandleStartup answers with an exit code when it has done the work of this start, and with
// nullopt when the program should carry on normally.
TEST_F(LinuxFramework, StartUpHookAppliesAWaitingVersion)
{
    auto framework = Installed();
    // Nothing waits: the console starts as usual.
    EXPECT_EQ(framework.HandleStartup({ root + QStringLiteral("/app-1.0.0/Ostrel.App") }), std::nullopt);

    auto manager = framework.CreateManager(server->Feed().toString());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, {}));
    // The extra argument must survive the switch: it is handed to the new program, while the old
    // program's path is dropped.
    EXPECT_EQ(framework.HandleStartup({ root + QStringLiteral("/app-1.0.0/Ostrel.App"), QStringLiteral("--x") }), 0);
    EXPECT_EQ(framework.CurrentVersion(), QStringLiteral("1.1.0"));
    EXPECT_EQ(started, QStringList { root + QStringLiteral("/current/Ostrel.App --x") });
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/pending")));

    // A copy outside the root never applies anything.
    OstrelTest::WriteFile(root + QStringLiteral("/pending"), "1.1.0");
    // The pending file was written again just above because applying removed it; it must have no
    // effect on a copy elsewhere.
    EXPECT_EQ(Framework(Path(QStringLiteral("dev/Ostrel.App"))).HandleStartup({ Path(QStringLiteral("dev/Ostrel.App")) }),
        std::nullopt);
}

TEST_F(LinuxFramework, SilentUninstallRemovesThePerUserRoot)
{
    auto framework = Installed();
    ASSERT_TRUE(framework.EnsureUpdateProgram(QStringLiteral("1.0.0")));
    EXPECT_EQ(framework.UninstallProgram(root), root + QStringLiteral("/Update"));
    // The command is put together from the framework's own program and arguments, so what it hands
    // out for uninstalling is also what HandleStartup has to understand.
    QStringList invocation { framework.UninstallProgram(root) };
    invocation << framework.UninstallArguments();
    EXPECT_EQ(framework.HandleStartup(invocation), 0);
    EXPECT_FALSE(QFileInfo::exists(root));
    // Only the root itself goes; the folder above it, which may hold other data, stays.
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("data"))));
}
