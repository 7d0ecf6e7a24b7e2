/*
 * Drives LinuxUpdaterSystem against real files, processes, sockets and a local TLS server, with
 * its machine paths redirected into a temporary folder. LinuxSystemTest builds the options and
 * writes registry keys through a MachineRegistry on the same root, so a test changes the disk and
 * then checks what the system reads back. FeedTest adds the server and its certificate authority
 * on top, which lets downloads take the real HTTPS path. Asynchronous calls go through
 * OstrelTest::Run, which hands back their result or throws their failure. The last test joins the
 * parts: UpdateEngine fetches a signed manifest, then the package, runs a script in place of dpkg
 * and stores a status.
 */
#include "EngineFakes.h"
#include "TlsFeedServer.h"

#include "common/Errors.h"
#include "platform/CheckRequestEvent.h"
#include "updater/Linux/LinuxUpdaterSystem.h"
#include "updater/Linux/PackageInstaller.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdaterConfiguration.h"
#include "updater/UpdaterFailures.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ostrel;
using namespace Ostrel::App;
using namespace Ostrel::App::Updater;
using namespace Ostrel::Platform;
using namespace OstrelTest;
using namespace std::chrono_literals;

namespace {

class LinuxSystemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are initialised in declaration order, so this must stay below dir.
    QString root = dir.path();

    // Gives a system that stays off the machine's own registry and request folder. The effective
    // user counts as the registry owner, which lets the tests run without root. No test creates
    // the installer path, so an installation started by mistake fails instead of running the real
    // dpkg. Tests change single fields of the returned copy before passing it to Make.
    LinuxUpdaterSystem::Options Options() const
    {
        LinuxUpdaterSystem::Options options;
        options.registryRoot = root + "/registry";
        options.registryOwner = ::geteuid();
        options.checkRequestFolder = root + "/run";
        options.installer = root + "/no-dpkg";
        return options;
    }
    // The default feed points at port 1 of the loopback address, for tests that download nothing.
    // Logs and packages go below root/data.
    std::unique_ptr<LinuxUpdaterSystem> Make(LinuxUpdaterSystem::Options options, QUrl feed = QUrl("https://127.0.0.1:1/feed/"))
    {
        return std::make_unique<LinuxUpdaterSystem>(feed, root + "/data", std::move(options));
    }
    MachineRegistry Registry() const { return MachineRegistry(root + "/registry", ::geteuid()); }
    // Writes a whole new key, and WriteKey drops values that are not written again. Passing
    // nullopt therefore removes that value instead of keeping the earlier one.
    void SetConsole(const std::optional<QString>& version, const std::optional<QString>& folder)
    {
        RegistryKey key;
        if (version)
            key.SetString("Version", *version);
        if (folder)
            key.SetString("InstallFolder", *folder);
        Registry().WriteKey(LinuxUpdaterSystem::ConsoleKey, key);
    }
};

} // namespace

TEST(UpdaterConfigurationTest, OnlyAPlainHttpsFeedIsAccepted)
{
    struct Case {
        const char* text;
        const char* feed; // nullptr: refused
    };
    // An accepted feed ends in exactly one slash, whether the text had none or three. The scheme
    // is compared without regard to case and comes back in lower case.
    const Case cases[] = {
        { "https://updates.example/console", "https://updates.example/console/" },
        { "https://updates.example/console///", "https://updates.example/console/" },
        { "HTTPS://updates.example/c/", "https://updates.example/c/" },
        { "https://updates.example", "https://updates.example/" },
        { "http://updates.example/console/", nullptr },
        { "ftp://updates.example/", nullptr },
        { "/console/", nullptr },
        { "updates.example/console", nullptr },
        { "", nullptr },
        // A query or fragment would be lost when the feed's files resolve.
        { "https://updates.example/console/?channel=beta", nullptr },
        { "https://updates.example/console/#top", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto feed = UpdaterConfiguration::SecureFeed(QString::fromUtf8(c.text));
        if (c.feed) {
            ASSERT_TRUE(feed);
            EXPECT_EQ(feed->toString(), QString::fromUtf8(c.feed));
            EXPECT_EQ(feed->resolved(QUrl("console-msi.json")).toString(),
                      QString::fromUtf8(c.feed) + "console-msi.json");
        } else {
            EXPECT_FALSE(feed);
        }
    }
    EXPECT_FALSE(UpdaterConfiguration::SecureFeed(std::nullopt));
    // This test program embeds no key list.
    EXPECT_TRUE(UpdaterConfiguration::LoadKeys().isEmpty());
}

TEST_F(LinuxSystemTest, MachineKeysAndThePolicy)
{
    // The system is built before any key exists, so the later expectations also show that it reads
    // the registry at each call and keeps no copy from its construction.
    auto system = Make(Options());
    EXPECT_EQ(system->InstalledVersion(), std::nullopt);
    EXPECT_FALSE(system->AutoUpdateDisabled());
    SetConsole("2.1.0", "/opt/tavrin-console");
    EXPECT_EQ(system->InstalledVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(system->InstallFolder(), QStringLiteral("/opt/tavrin-console"));

    struct Case {
        RegistryKey::Value value;
        bool disabled;
    };
    // Updates are turned off by a 32-bit 0 and nothing else in this table. A text "0" or a 64-bit
    // 0 has the wrong type, reads as no policy and leaves updates on.
    const Case cases[] = { { int32_t(0), true }, { int32_t(1), false }, { QStringLiteral("0"), false }, { int64_t(0), false } };
    for (const auto& c : cases) {
        RegistryKey policy;
        policy.Set("AutoUpdate", c.value);
        Registry().WriteKey(LinuxUpdaterSystem::PolicyKey, policy);
        // The number printed on failure is the index of the variant's alternative, which tells the
        // int32_t 0 from the int64_t 0.
        EXPECT_EQ(system->AutoUpdateDisabled(), c.disabled) << c.value.index();
    }
}

TEST_F(LinuxSystemTest, StatusRoundTripsThroughOneKey)
{
    auto system = Make(Options());
    EXPECT_EQ(system->ReadStatus(), std::nullopt);
    // Detail is nullopt here but is stored as an empty string, so it comes back present and empty.
    // The 250 milliseconds check that the fraction survives: it is written with seven digits, as
    // .2500000.
    UpdaterStatus status { "Ready", "2.0.0", std::nullopt, QDateTime(QDate(2026, 3, 1), QTime(12, 30, 5, 250), Qt::UTC),
                           "1.9.0", 2 };
    system->WriteStatus(status);
    auto key = Registry().OpenKey(LinuxUpdaterSystem::UpdaterKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->String("CheckedAt"), QStringLiteral("2026-03-01T12:30:05.2500000+00:00"));
    EXPECT_EQ(key->String("Detail"), QString());
    EXPECT_EQ(key->DWord("FailedAttempts"), 2);
    auto back = system->ReadStatus();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CheckedAt, status.CheckedAt);
    EXPECT_EQ(back->State, "Ready");
    EXPECT_EQ(back->Version, QStringLiteral("2.0.0"));
    EXPECT_EQ(back->Detail, QString()) << "an empty text stays empty";
    EXPECT_EQ(back->FailedVersion, QStringLiteral("1.9.0"));

    // A readable State is enough to get a status; the other values fall back one by one. A date
    // that does not parse becomes 1 January of year 1, a text "2" is no DWORD and counts as 0
    // attempts, and a missing Version stays nullopt.
    RegistryKey odd;
    odd.SetString("State", "Error");
    odd.SetString("CheckedAt", "yesterday");
    odd.SetString("FailedAttempts", "2");
    Registry().WriteKey(LinuxUpdaterSystem::UpdaterKey, odd);
    back = system->ReadStatus();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CheckedAt, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(back->FailedAttempts, 0);
    EXPECT_EQ(back->Version, std::nullopt);

    // State is the one value that cannot be replaced by a default: with the wrong type the whole
    // status reads as none.
    RegistryKey noState;
    noState.SetDWord("State", 1);
    Registry().WriteKey(LinuxUpdaterSystem::UpdaterKey, noState);
    EXPECT_EQ(system->ReadStatus(), std::nullopt);
}

TEST_F(LinuxSystemTest, LogIsUtf8WithBomAndCrLfAndRotatesAboveOneMebibyte)
{
    auto system = Make(Options());
    system->Log("État : première ligne");
    system->Log("seconde");
    QByteArray log = ReadFile(system->LogPath());
    ASSERT_TRUE(log.startsWith("\xEF\xBB\xBF"));
    // The byte order mark takes three bytes and is skipped. Two lines that each end in a line feed
    // split into three parts, the last one empty; a second mark before the second line would break
    // the pattern below.
    QList<QByteArray> lines = log.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" État : première ligne\r"));
    // The time and its offset depend on the clock and zone of the machine, so the test checks
    // their shape and not their value.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d seconde\\r$")
                    .match(QString::fromUtf8(lines[1]))
                    .hasMatch())
        << lines[1].toStdString();

    // One byte above the limit, 1,048,577 in all. The next Log call moves this file aside as it is
    // and starts a new one, which needs its own byte order mark.
    WriteFile(system->LogPath(), QByteArray(1024 * 1024 + 1, 'x'));
    system->Log("après rotation");
    const QString old = root + "/data/updater.old.log";
    EXPECT_EQ(QFileInfo(old).size(), 1024 * 1024 + 1);
    EXPECT_TRUE(ReadFile(system->LogPath()).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(ReadFile(system->LogPath()).endsWith(" après rotation\r\n"));
    EXPECT_EQ(QDir(root + "/data").entryList(QDir::Files), (QStringList { "updater.log", "updater.old.log" }));
}

TEST_F(LinuxSystemTest, ConsolesOfTheInstallFolderBlockTheInstallation)
{
    const QString install = root + "/opt/tavrin-console";
    const QString sibling = root + "/opt/tavrin-console-old";
    // A copy of sleep under the console's name gives a long-lived process whose program file
    // really lies in the chosen folder.
    for (const QString& folder : { install, sibling }) {
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy("/bin/sleep", folder + "/Ostrel.App"));
    }
    auto system = Make(Options());
    SetConsole("1.0.0", install + "/");
    EXPECT_FALSE(system->IsConsoleRunning());

    QProcess other;
    other.start(sibling + "/Ostrel.App", { "30" });
    // Before the program is started, the child still runs the test's own image, and looking at it
    // then would prove nothing.
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_FALSE(system->IsConsoleRunning()) << "a folder that merely begins with the install folder's name";

    QProcess ours;
    ours.start(install + "/Ostrel.App", { "30" });
    ASSERT_TRUE(ours.waitForStarted());
    EXPECT_TRUE(system->IsConsoleRunning());
    // The folder was stored with a final slash until now. Both spellings must match the same
    // process.
    SetConsole("1.0.0", install);
    EXPECT_TRUE(system->IsConsoleRunning());
    // A blank folder matches no process, even while both copies are still running.
    SetConsole("1.0.0", " ");
    EXPECT_FALSE(system->IsConsoleRunning());
    // Both are asked to end before either is waited for, and the waits also collect the children.
    ours.kill();
    other.kill();
    ours.waitForFinished();
    other.waitForFinished();

    // A console whose image cannot be read counts as ours.
    QDir().mkpath(root + "/proc/42");
    // This process folder has a name but no link to its program, so the path cannot be compared
    // with the install folder. In doubt the installation is held back.
    WriteFile(root + "/proc/42/comm", "Ostrel.App\n");
    auto options = Options();
    options.proc = root + "/proc";
    auto fake = Make(options);
    SetConsole("1.0.0", install);
    EXPECT_TRUE(fake->IsConsoleRunning());
    // Unless it has ended: a zombie's program cannot be read either.
    WriteFile(root + "/proc/42/stat", "42 (Ostrel.App) S 1 42 42 0 -1\n");
    EXPECT_TRUE(fake->IsConsoleRunning());
    // The letter after the name in parentheses is the process state: S is sleeping, Z is a zombie.
    // Only that letter differs from the case above, so it alone changes the answer.
    WriteFile(root + "/proc/42/stat", "42 (Ostrel.App) Z 1 42 42 0 -1\n");
    EXPECT_FALSE(fake->IsConsoleRunning());
}

TEST_F(LinuxSystemTest, ThePackageInstallerRunsDpkgWithoutAShell)
{
    const QString script = root + "/fake-dpkg";
    // The script writes its arguments to a file beside itself, one per line, and then picks its
    // output and exit code from the second one, the package path after -i. Errors go to standard
    // error, so finding them in the log shows that both streams are captured.
    WriteFile(script, "#!/bin/sh\n"
                      "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                      "case \"$2\" in\n"
                      "  *ok*) echo installed; exit 0 ;;\n"
                      "  *busy*) echo 'dpkg: error: dpkg frontend lock was locked by another process with pid 77' >&2; exit 2 ;;\n"
                      "  *slow*) sleep 1; exit 0 ;;\n"
                      "  *) echo 'dpkg: error processing archive' >&2; exit 1 ;;\n"
                      "esac\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    PackageInstaller installer(script);
    const QString log = root + "/install.log";
    struct Case {
        QString package;
        int32_t code;
        QByteArray logged;
    };
    // Exit code 2 with the lock message comes back as 1618, while the plain failure keeps its own
    // code 1. The last entry expects no particular text, since any log contains an empty one.
    const Case cases[] = {
        { root + "/ok.msi", 0, "installed" },
        { root + "/busy.msi", 1618, "locked by another process" },
        { root + "/bad.msi", 1, "error processing archive" },
        // A name with shell syntax stays one argument.
        { root + "/x; touch " + root + "/pwned $(id).msi", 1, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        EXPECT_EQ(OstrelTest::Run(installer.InstallAsync(c.package, log, {})), c.code);
        EXPECT_TRUE(ReadFile(log).contains(c.logged));
        // Two lines mean two arguments. Had a shell seen the last path, it would have cut it at
        // the semicolon, run touch and created the file checked after the loop.
        EXPECT_EQ(ReadFile(script + ".args"), "-i\n" + c.package.toUtf8() + "\n");
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/pwned"));

    // A cancelled wait leaves dpkg running to its end.
    CancellationTokenSource cancel;
    // The earlier cases left this file behind. Once it is removed, its return can only come from
    // the slow run.
    QFile::remove(script + ".args");
    // The script sleeps for one second, so the cancellation at 50 ms arrives while the wait is
    // still open.
    QTimer::singleShot(50, [&] { cancel.Cancel(); });
    EXPECT_THROW(OstrelTest::Run(installer.InstallAsync(root + "/slow.msi", log, cancel.Token())), OperationCanceled);
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(script + ".args"); }));

    PackageInstaller missing(root + "/no-such-dpkg");
    // A program that cannot be started has no exit code, so this is an exception and not a
    // returned number.
    EXPECT_THROW(OstrelTest::Run(missing.InstallAsync(root + "/ok.msi", log, {})), std::runtime_error);
}

TEST_F(LinuxSystemTest, ConsoleRequestsReachTheWaitingSystem)
{
    auto system = Make(Options());
    EXPECT_FALSE(OstrelTest::Run(system->WaitForCheckRequestAsync(20ms, {})));
    // Sent while nobody waits. The request stays queued, and the next wait takes it at once
    // instead of running for its ten seconds.
    EXPECT_TRUE(CheckRequestEvent::Signal(root + "/run/console-updater-check"));
    EXPECT_TRUE(OstrelTest::Run(system->WaitForCheckRequestAsync(10s, {})));

    // A folder the updater cannot trust: logged once, then plain waiting.
    auto options = Options();
    options.checkRequestFolder = root + "/shared";
    QDir().mkpath(root + "/shared");
    QFile::setPermissions(root + "/shared", QFileDevice::Permissions(0x7777));
    ::chmod(QFile::encodeName(root + "/shared").constData(), 0777);
    // A data folder of its own keeps this system's log apart, so the count below covers its two
    // waits and nothing else.
    auto degraded = std::make_unique<LinuxUpdaterSystem>(QUrl("https://127.0.0.1:1/"), root + "/data2", options);
    EXPECT_FALSE(OstrelTest::Run(degraded->WaitForCheckRequestAsync(20ms, {})));
    EXPECT_FALSE(OstrelTest::Run(degraded->WaitForCheckRequestAsync(20ms, {})));
    QByteArray log = ReadFile(root + "/data2/updater.log");
    // Both waits ran into the same refusal but left one line. Error 13 is EACCES on Linux.
    EXPECT_EQ(log.count("Demandes de la console impossibles : événement non créé (erreur 13)."), 1) << log.toStdString();
}

namespace {

class FeedTest : public LinuxSystemTest {
protected:
    // Made at the first call and then shared by the tests of this fixture, so the server's
    // certificate and the authority that Feed trusts belong to the same set.
    static const TestCertificates& Certificates()
    {
        static TestCertificates made = TestCertificates::Make();
        return made;
    }
    TlsFeedServer server { Certificates() };
    // Builds a system that trusts the test authority in addition to its usual ones. Tests that
    // wait for a stalled transfer pass a short read limit, as the default would hold them for 30
    // seconds.
    std::unique_ptr<LinuxUpdaterSystem> Feed(std::chrono::milliseconds readLimit = 30s)
    {
        auto options = Options();
        options.extraCaCertificates = { Certificates().Ca };
        options.readLimit = readLimit;
        options.headersLimit = 5s;
        return Make(options, server.Feed());
    }
    QString Failure(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return QString::fromUtf8(typeid(error).name()) + " " + QString::fromUtf8(error.what());
        }
        return "<none>";
    }
};

} // namespace

TEST_F(FeedTest, ManifestIsReadWithinItsLimits)
{
    auto system = Feed();
    // The limit is inclusive: 4096 bytes pass, and 4097 fail with a message that names the limit.
    server.Set("/feed/console-msi.json", { 200, QByteArray(4096, 'm') });
    auto bytes = OstrelTest::Run(system->DownloadManifestAsync({}));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 4096);
    EXPECT_EQ(server.userAgents.value(0), "Tavrin.ConsoleUpdater");

    server.Set("/feed/console-msi.json", { 200, QByteArray(4097, 'm') });
    QString tooLong = Failure([&] { OstrelTest::Run(system->DownloadManifestAsync({})); });
    EXPECT_TRUE(tooLong.contains("IoFailure") && tooLong.endsWith(" réponse de plus de 4096 octets")) << tooLong.toStdString();

    server.Set("/feed/console-msi.json", { 404, "gone" });
    QString missing = Failure([&] { OstrelTest::Run(system->DownloadManifestAsync({})); });
    // A missing manifest is thrown as a failure with its HTTP status; it does not come back as an
    // empty result.
    EXPECT_TRUE(missing.contains("HttpFailure") && missing.endsWith(" HTTP 404 Not Found")) << missing.toStdString();
}

TEST_F(FeedTest, AFeedWithAnUntrustedCertificateIsRefused)
{
    // These options leave out the test authority. The server would answer with 200, so the failure
    // comes from the certificate check.
    auto options = Options();
    auto system = Make(options, server.Feed());
    server.Set("/feed/console-msi.json", { 200, "{}" });
    EXPECT_TRUE(Failure([&] { OstrelTest::Run(system->DownloadManifestAsync({})); }).contains("HttpFailure"));
}

TEST_F(FeedTest, PackageIsStreamedToDiskAndNeverPastItsSize)
{
    // The short read limit is for the stalled server further down; the complete transfers do not
    // pause that long.
    auto system = Feed(300ms);
    const QString part = root + "/TavrinConsole-2.0.0.msi.part";
    QByteArray body = QByteArray("0123456789").repeated(20000); // 200,000 bytes: several chunks
    server.Set("/feed/TavrinConsole.msi", { 200, body });
    OstrelTest::Run(system->DownloadPackageAsync(part, body.size(), {}));
    EXPECT_EQ(ReadFile(part), body);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(part).constData(), &info), 0);
    // Only the owner may read or write the partial package, whatever the umask of the process.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Longer than the manifest says: fails at the chunk that crosses the limit.
    QString overLong = Failure([&] { OstrelTest::Run(system->DownloadPackageAsync(part, body.size() - 1, {})); });
    EXPECT_TRUE(overLong.endsWith("réponse de plus de 199999 octets")) << overLong.toStdString() << server.paths.size();
    // The chunk that would cross the limit is not written, so the file never grows past the
    // announced size.
    EXPECT_LE(QFileInfo(part).size(), body.size() - 1);

    // A server that stops sending: cancelled after the read limit.
    server.Set("/feed/TavrinConsole.msi", { 200, body, 1000 });
    // The call was given no token to cancel. OperationCanceled therefore also stands for an
    // expired read limit, and a caller must look at its own token to tell the two apart.
    EXPECT_TRUE(Failure([&] { OstrelTest::Run(system->DownloadPackageAsync(part, body.size(), {})); })
                    .contains("OperationCanceled"));

    server.Set("/feed/TavrinConsole.msi", { 500, "" });
    EXPECT_TRUE(Failure([&] { OstrelTest::Run(system->DownloadPackageAsync(part, body.size(), {})); })
                    .contains("HTTP 500"));
}

TEST_F(FeedTest, TheEngineInstallsFromTheLocalFeed)
{
    ReleaseTestKey key;
    QByteArray package = QByteArray("a debian package ").repeated(500);
    // The manifest is signed with the key whose public half the engine gets below, and it
    // describes this very package; the engine needs both to match.
    server.Set("/feed/console-msi.json", { 200, SignedManifest(key, "2.0.0", package) });
    server.Set("/feed/TavrinConsole.msi", { 200, package });
    const QString script = root + "/fake-dpkg";
    // Keeps a copy of the file it was asked to install, which lets the test compare the bytes that
    // reached the installer with those that were served.
    WriteFile(script, "#!/bin/sh\ncp \"$2\" \"$0.installed\"\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto options = Options();
    options.extraCaCertificates = { Certificates().Ca };
    options.installer = script;
    auto system = Make(options, server.Feed());
    // An installed version below 2.0.0 gives the engine something to install.
    SetConsole("1.0.0", root + "/opt/tavrin-console");

    UpdateEngine engine(*system, { key.PublicKey() }, TimeSource::System());
    EXPECT_EQ(OstrelTest::Run(engine.RunOnceAsync({})), 6h);
    EXPECT_EQ(ReadFile(script + ".installed"), package);
    auto status = system->ReadStatus();
    ASSERT_TRUE(status);
    // The script changes no registry value, so its exit code 0 is the only sign of success it
    // gives to the engine.
    EXPECT_EQ(status->State, "UpToDate");
    EXPECT_EQ(status->Version, QStringLiteral("2.0.0"));
    // The order counts: the manifest comes first, and a run that succeeds asks for each file once.
    EXPECT_EQ(server.paths, (QList<QByteArray> { "/feed/console-msi.json", "/feed/TavrinConsole.msi" }));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(system->PackagesFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
