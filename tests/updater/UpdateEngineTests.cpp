/*
 * Drives UpdateEngine with a scripted FakeSystem and a VirtualClock, so hours of waiting pass
 * without real time. A test sets what the system will answer, runs one check with Once() or a
 * whole series with Loop(), then compares the published statuses, the waits and the downloads. The
 * engine remembers its accepted manifest and ready package between checks, so the order of calls
 * within a test matters. Replacing the engine through Make() while keeping the same system plays a
 * restart of the service. Manifests are signed with the shared Key(), whose public half the engine
 * trusts by default.
 */
#include "EngineFakes.h"

#include "common/Errors.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdaterFailures.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace OstrelTest;
using namespace Ostrel;
using namespace Ostrel::App::Updater;
using namespace std::chrono_literals;
using Duration = UpdateEngine::Duration;

namespace {

// Made on first use and then shared, so signing and checking use the same pair throughout the run.
const ReleaseTestKey& Key()
{
    static ReleaseTestKey key;
    return key;
}

// 22 characters repeated 100 times: 2200 bytes, the limit quoted in the failed download row below.
const QByteArray Package = QByteArray("dpkg archive of 2.0.0 ").repeated(100);

// Member order matters: the engine refers to the system, the clock and `random`, so it is built
// after them and destroyed before them. Its random source captures `this`, so an Engine has to
// stay at its address.
struct Engine {
    VirtualClock clock;
    FakeSystem system { clock };
    double random = 0.0;
    std::unique_ptr<UpdateEngine> engine = Make({ Key().PublicKey() });

    // `random` is read at each call, not copied, so a test can still change it after the engine
    // has been made. An empty key list gives an engine that trusts nobody.
    std::unique_ptr<UpdateEngine> Make(QStringList keys)
    {
        return std::make_unique<UpdateEngine>(system, std::move(keys), clock, [this] { return random; });
    }
    // Makes a single check and returns the delay the engine asks for before the next one, without
    // waiting for it.
    Duration Once() { return Run(engine->RunOnceAsync({})); }
    // Runs the loop until the wait script is used up.
    void Loop()
    {
        // The loop only ends through its token, which the fake system cancels when the script runs
        // out. The source lives in this function, so the pointer in `system` is of no use once
        // Loop returns; a later run has to set its own.
        CancellationTokenSource stop;
        system.stopWhenDone = &stop;
        Run(engine->RunAsync(stop.Token()));
    }
    // Manifest and served package agree at first. A test that wants a mismatch changes one of them
    // after this call.
    void Offer(const QString& version, const QByteArray& body = Package)
    {
        system.manifest = SignedManifest(Key(), version, body);
        system.packageBody = body;
    }
    QString PackageFile(const QString& version) const
    {
        return system.packages + "/TavrinConsole-" + version + ".msi";
    }
};

PublishedLine Line(const char* state, std::optional<QString> version = std::nullopt,
                   std::optional<QString> detail = std::nullopt)
{
    return { QString::fromUtf8(state), std::move(version), std::move(detail) };
}

const std::optional<QString> None;

// The flag is set only when RunAsync returns normally; an exception leaves it false, and the
// waiting test then fails. The engine and the flag are held by reference and have to outlive the
// coroutine.
QCoro::Task<void> RunFlagging(UpdateEngine& engine, CancellationToken token, bool* finished)
{
    co_await engine.RunAsync(token);
    *finished = true;
}

// `arrange` changes a fresh Engine before its only check. `published` lists every status that
// check must write, in order, and `delay` is what Once() must return.
struct OutcomeRow {
    const char* name;
    std::function<void(Engine&)> arrange;
    std::vector<PublishedLine> published;
    Duration delay;
};

} // namespace

TEST(UpdateEngineOutcomes, EachCheckEndsInItsRow)
{
    const QString v2 = QStringLiteral("2.0.0");
    const QString unreachable = QStringLiteral("dossier de distribution injoignable (");
    const QString badManifest = QStringLiteral("manifeste du MSI illisible ou mal signé : refusé");
    // The delays follow the cause. Feed, download and installer failures are tried again after 1
    // h. Results that a quick retry would not change, such as an unreadable installed version, no
    // key, a switched-off policy or a version given up, wait the normal 6 h. A busy installer gets
    // 5 min and an open console 30 s.
    const std::vector<OutcomeRow> rows = {
        { "installed version missing", [](Engine& e) { e.system.installed.reset(); },
          { Line("Error", None, "version installée illisible (HKLM\\SOFTWARE\\Tavrin\\Console)") }, 6h },
        { "installed version unreadable", [](Engine& e) { e.system.installed = "version one"; },
          { Line("Error", None, "version installée illisible (HKLM\\SOFTWARE\\Tavrin\\Console)") }, 6h },
        { "no trusted key", [](Engine& e) { e.engine = e.Make({}); e.Offer("2.0.0"); },
          { Line("Error", None, "aucune clé de mise à jour compilée : rien n'est installé") }, 6h },
        { "feed answers 404",
          [](Engine& e) { e.system.manifestFailure = [] { throw HttpFailure("HTTP 404 Not Found"); }; },
          { Line("Error", None, unreachable + "HTTP 404 Not Found)") }, 1h },
        { "feed times out", [](Engine& e) { e.system.manifestFailure = [] { throw OperationCanceled(); }; },
          { Line("Error", None, unreachable + "The operation was canceled.)") }, 1h },
        { "manifest too long",
          [](Engine& e) { e.system.manifestFailure = [] { throw IoFailure("réponse de plus de 4096 octets"); }; },
          { Line("Error", None, unreachable + "réponse de plus de 4096 octets)") }, 1h },
        { "no manifest bytes", [](Engine& e) { e.system.manifest.reset(); }, { Line("Error", None, badManifest) }, 1h },
        { "manifest not JSON", [](Engine& e) { e.system.manifest = QByteArray("{\"version\":"); },
          { Line("Error", None, badManifest) }, 1h },
        { "manifest signed by another key",
          [](Engine& e) {
              // A well-formed signature is not enough; it has to come from a key the engine was
              // given.
              ReleaseTestKey other;
              e.system.manifest = SignedManifest(other, "2.0.0", Package);
          },
          { Line("Error", None, badManifest) }, 1h },
        { "manifest of a four-part version", [](Engine& e) { e.Offer("2.0.0.1"); },
          { Line("Error", None, badManifest) }, 1h },
        { "manifest with its signature altered",
          [](Engine& e) {
              e.Offer("2.0.0");
              // Puts a 1 in front of the size after signing, so 2200 would read 12200 while the
              // signature still belongs to the old content.
              e.system.manifest->replace("\"size\":", "\"size\":1");
          },
          { Line("Error", None, badManifest) }, 1h },
        { "same version", [](Engine& e) { e.Offer("1.0.0"); }, { Line("UpToDate", QStringLiteral("1.0.0")) }, 6h },
        { "older version is never installed",
          [](Engine& e) {
              // 1.4.9 is below 1.5.0, so nothing is downloaded. The status carries the installed
              // version with its build suffix, not the offered one.
              e.system.installed = "1.5.0+build7";
              e.Offer("1.4.9");
          },
          { Line("UpToDate", QStringLiteral("1.5.0+build7")) }, 6h },
        { "policy off",
          [](Engine& e) {
              e.Offer("2.0.0");
              // The policy is looked at after the manifest is accepted and before any download:
              // the status names 2.0.0, but no Downloading line comes first.
              e.system.autoUpdateDisabled = true;
          },
          { Line("Disabled", v2, "stratégie AutoUpdate = 0") }, 6h },
        { "version given up after a restart",
          [](Engine& e) {
              e.Offer("2.0.0");
              // The engine already exists when this is set, so the stored status is read during
              // the check and not in the constructor.
              e.system.stored = UpdaterStatus { "Failed", "2.0.0", "x", QDateTime(), "2.0.0", 3 };
          },
          { Line("Failed", v2, "3 échecs d'installation : plus d'essai avant la version suivante") }, 6h },
        { "download fails",
          [](Engine& e) {
              e.Offer("2.0.0");
              e.system.packageFailure = [] { throw IoFailure("réponse de plus de 2200 octets"); };
          },
          { Line("Downloading", v2), Line("Error", v2, "téléchargement du MSI impossible (réponse de plus de 2200 octets)") },
          1h },
        { "download differs from the manifest",
          [](Engine& e) {
              e.Offer("2.0.0");
              // Same length, one byte changed: only the hash can tell.
              e.system.packageBody[5] = 'X';
          },
          { Line("Downloading", v2), Line("Error", v2, "MSI téléchargé différent du manifeste (taille ou empreinte) : refusé") },
          1h },
        { "download too short",
          [](Engine& e) {
              e.Offer("2.0.0");
              // One byte short, 2199 instead of the 2200 in the manifest.
              e.system.packageBody.chop(1);
          },
          { Line("Downloading", v2), Line("Error", v2, "MSI téléchargé différent du manifeste (taille ou empreinte) : refusé") },
          1h },
        { "console open",
          [](Engine& e) {
              e.Offer("2.0.0");
              e.system.consoleRunning = true;
          },
          { Line("Downloading", v2), Line("Ready", v2) }, 30s },
        { "installed", [](Engine& e) { e.Offer("2.0.0"); },
          { Line("Downloading", v2), Line("Installing", v2), Line("UpToDate", v2) }, 6h },
        { "installed, restart required",
          [](Engine& e) {
              e.Offer("2.0.0");
              // One code is used per installation. Rows that leave the list empty get a successful
              // one.
              e.system.installCodes = { 3010 };
          },
          { Line("Downloading", v2), Line("Installing", v2),
            Line("UpToDate", v2, "redémarrage du PC demandé par Windows Installer") },
          6h },
        { "installed, restart started",
          [](Engine& e) {
              e.Offer("2.0.0");
              e.system.installCodes = { 1641 };
          },
          { Line("Downloading", v2), Line("Installing", v2),
            Line("UpToDate", v2, "redémarrage du PC demandé par Windows Installer") },
          6h },
        { "another installation running",
          [](Engine& e) {
              e.Offer("2.0.0");
              e.system.installCodes = { 1618 };
          },
          { Line("Downloading", v2), Line("Installing", v2),
            Line("Ready", v2, "une autre installation est en cours : nouvel essai dans 5 min") },
          5min },
        { "installation fails",
          [](Engine& e) {
              e.Offer("2.0.0");
              e.system.installCodes = { 1603 };
          },
          { Line("Downloading", v2), Line("Installing", v2), Line("Error", v2, std::nullopt /* checked below */) }, 1h },
        { "cached package is installed without a download",
          [](Engine& e) {
              e.Offer("2.0.0");
              QDir().mkpath(e.system.packages);
              // The file already has the size and hash of the manifest, so the check goes straight
              // to Installing.
              WriteFile(e.PackageFile("2.0.0"), Package);
          },
          { Line("Installing", v2), Line("UpToDate", v2) }, 6h },
        { "a new version resets the failure counter",
          [](Engine& e) {
              e.Offer("2.0.1");
              e.system.stored = UpdaterStatus { "Failed", "2.0.0", "x", QDateTime(), "2.0.0", 3 };
          },
          { Line("Downloading", QStringLiteral("2.0.1")), Line("Installing", QStringLiteral("2.0.1")),
            Line("UpToDate", QStringLiteral("2.0.1")) },
          6h },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Engine e;
        row.arrange(e);
        EXPECT_EQ(e.Once(), row.delay);
        auto published = e.system.Published();
        // The sizes have to match before the loop indexes both lists. A mismatch ends the whole
        // test, so later rows are not run.
        ASSERT_EQ(published.size(), row.published.size());
        for (size_t i = 0; i < published.size(); ++i) {
            EXPECT_EQ(published[i].State, row.published[i].State) << i;
            EXPECT_EQ(published[i].Version, row.published[i].Version) << i;
            // An Error row without a detail leaves the text unchecked, as for the failed
            // installation, whose message holds a temporary path. For any other state a missing
            // detail must really be missing.
            if (row.published[i].Detail || published[i].State != "Error") {
                EXPECT_EQ(published[i].Detail, row.published[i].Detail) << i;
            }
        }
        // Every status is stamped with the clock, in UTC.
        for (const auto& status : e.system.written) {
            // The virtual clock does not move during a single check, so the current time still
            // equals each stamp.
            EXPECT_EQ(status.CheckedAt, e.clock.UtcNow());
            EXPECT_EQ(status.CheckedAt.timeSpec(), Qt::UTC);
        }
        EXPECT_FALSE(QFileInfo::exists(e.PackageFile("2.0.0") + ".part"));
    }
}

TEST(UpdateEngineInstall, FailedInstallationNamesItsLogAndKeepsTheVerifiedPackagePrivate)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.installCodes = { 1603 };
    EXPECT_EQ(e.Once(), 1h);
    const QString log = e.system.packages + "/TavrinConsole-2.0.0.log";
    ASSERT_EQ(e.system.installLogPaths, QStringList { log });
    EXPECT_EQ(e.system.written.back().Detail,
              QStringLiteral("msiexec a échoué (code 1603, essai 1 sur 3) ; journal : ") + log);
    // The failed version and its count travel in the published status, which is how they outlast
    // the process.
    EXPECT_EQ(e.system.written.back().FailedVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(e.system.written.back().FailedAttempts, 1);
    // The package stays after a failed installation, so the next attempt needs no download.
    EXPECT_EQ(ReadFile(e.PackageFile("2.0.0")), Package);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(e.system.packages).constData(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits too, so exactly 0700 is accepted: access
    // for the owner and nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(UpdateEngineInstall, ThreeFailuresGiveUpUntilTheNextVersionAndSurviveARestart)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.installCodes = { 1603, 1603 };
    e.Once();
    e.Once();
    EXPECT_EQ(e.system.written.back().State, "Error");

    // A restart of the service: a new engine over the published status.
    e.engine = e.Make({ Key().PublicKey() });
    // The third attempt happens in the new engine. Its message must say 3 of 3, which works only
    // if the two earlier failures were read back from the status.
    e.system.installCodes = { 1603 };
    e.Once();
    EXPECT_EQ(e.system.written.back().State, "Failed");
    EXPECT_TRUE(e.system.written.back().Detail->startsWith("msiexec a échoué (code 1603, essai 3 sur 3)"));
    ASSERT_EQ(e.system.installs.size(), 3u);

    auto downloads = e.system.packageDownloads.size();
    // Emptied so that the comparison below sees only what the next check publishes.
    e.system.written.clear();
    EXPECT_EQ(e.Once(), 6h);
    EXPECT_EQ(e.system.Published(),
              std::vector { Line("Failed", QStringLiteral("2.0.0"),
                                 "3 échecs d'installation : plus d'essai avant la version suivante") });
    EXPECT_EQ(e.system.installs.size(), 3u);
    EXPECT_EQ(e.system.packageDownloads.size(), downloads);

    e.Offer("2.0.1");
    e.Once();
    EXPECT_EQ(e.system.written.back().State, "UpToDate");
    // A success clears the failure record, so nothing is held against a later version.
    EXPECT_EQ(e.system.written.back().FailedVersion, std::nullopt);
    EXPECT_EQ(e.system.written.back().FailedAttempts, 0);
    EXPECT_EQ(e.system.packageDownloads.size(), downloads + 1);
}

TEST(UpdateEngineInstall, AnotherInstallationInProgressIsNeverCountedAsAFailure)
{
    Engine e;
    e.Offer("2.0.0");
    // One more than the three attempts that would give up a version, so counting even these
    // refusals would show up as Failed.
    e.system.installCodes = { 1618, 1618, 1618, 1618 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.Once(), 5min);
        EXPECT_EQ(e.system.written.back().State, "Ready");
        EXPECT_EQ(e.system.written.back().FailedAttempts, 0);
    }
    EXPECT_EQ(e.system.packageDownloads.size(), 1u);
    EXPECT_EQ(e.system.manifestDownloads.size(), 1u) << "the accepted manifest is reused";
}

TEST(UpdateEngineInstall, ReadyPackageChangedOnDiskIsDeletedAndFetchedAgain)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.consoleRunning = true;
    EXPECT_EQ(e.Once(), 30s);
    QByteArray altered = Package;
    altered[0] = 'Z';
    // Same length as the original, so the change is found by the hash when the package is checked
    // again just before installing.
    WriteFile(e.PackageFile("2.0.0"), altered);

    e.system.consoleRunning = false;
    // This check deletes the altered file and stops there, with a short delay; the download
    // belongs to the next check.
    EXPECT_EQ(e.Once(), 30s);
    EXPECT_EQ(e.system.Published().back(),
              Line("Error", QStringLiteral("2.0.0"), "MSI prêt modifié depuis sa vérification : retéléchargé"));
    EXPECT_FALSE(QFileInfo::exists(e.PackageFile("2.0.0")));
    EXPECT_TRUE(e.system.installs.empty());

    e.Once();
    EXPECT_EQ(e.system.packageDownloads.size(), 2u);
    EXPECT_EQ(e.system.Published().back(), Line("UpToDate", QStringLiteral("2.0.0")));
}

TEST(UpdateEngineInstall, PolicyTurnedOffWhileReadyDropsThePackage)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.consoleRunning = true;
    e.Once();
    e.system.autoUpdateDisabled = true;
    // The policy is read again even with a package ready, so switching it off takes effect before
    // anything is installed.
    EXPECT_EQ(e.Once(), 6h);
    EXPECT_EQ(e.system.Published().back(), Line("Disabled", QStringLiteral("2.0.0"), "stratégie AutoUpdate = 0"));
    e.system.autoUpdateDisabled = false;
    e.system.consoleRunning = false;
    e.Once();
    // Three checks, two fetches: the first check and the last. The middle one still used the ready
    // manifest, then dropped it.
    EXPECT_EQ(e.system.manifestDownloads.size(), 2u) << "no ready package is left to reuse";
}

TEST(UpdateEngineInstall, UpToDateRemovesOtherVersionsAndPartialDownloads)
{
    Engine e;
    e.Offer("1.0.0");
    QDir().mkpath(e.system.packages);
    // Version 1.0.0 is the installed one. Its package and log stay, whatever the case of the name;
    // partial downloads go even for that version, and so do files that belong to no version.
    const QStringList files = { "TavrinConsole-1.0.0.msi", "TavrinConsole-1.0.0.log", "tavrinconsole-1.0.0.MSI",
                                "TavrinConsole-1.0.0.msi.part", "TavrinConsole-0.9.0.msi", "TavrinConsole-0.9.0.log",
                                "TavrinConsole-2.0.0.msi.part", "notes.txt" };
    for (const auto& name : files)
        WriteFile(e.system.packages + "/" + name, "x");
    // The copy an install stopped halfway left behind.
    QDir().mkpath(e.system.packages + "/.install-1f");
    WriteFile(e.system.packages + "/.install-1f/TavrinConsole-2.0.0.msi", "x");
    e.Once();
    // Hidden entries are listed too, otherwise a leftover .install folder would go unnoticed.
    QStringList left = QDir(e.system.packages).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList { "TavrinConsole-1.0.0.log", "TavrinConsole-1.0.0.msi", "tavrinconsole-1.0.0.MSI" }));
}

TEST(UpdateEngineInstall, IsExactlyChecksSizeAndHashIgnoringCase)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/p";
    WriteFile(path, Package);
    // The manifest gives the hash in upper case, and the first check must still accept it.
    Ostrel::Contracts::App::ConsoleUpdateManifest manifest("2.0.0", Sha256Hex(Package).toUpper(), Package.size(), "s");
    EXPECT_TRUE(UpdateEngine::IsExactly(path, manifest));
    manifest.Size += 1;
    EXPECT_FALSE(UpdateEngine::IsExactly(path, manifest));
    manifest.Size -= 1;
    // Picks a digit that is sure to differ from the current one, so the hash is always wrong here.
    manifest.Sha256[0] = manifest.Sha256[0] == u'0' ? u'1' : u'0';
    EXPECT_FALSE(UpdateEngine::IsExactly(path, manifest));
    EXPECT_FALSE(UpdateEngine::IsExactly(dir.path() + "/missing", manifest));
    // A missing file and a directory both count as a mismatch and raise no exception.
    EXPECT_FALSE(UpdateEngine::IsExactly(dir.path(), manifest));
}

TEST(UpdateEngineLoop, WaitsTwoMinutesFirstAndSpreadsOnlyTheSixHourDelay)
{
    Engine e;
    e.random = 0.5;
    e.system.manifestFailure = [] { throw HttpFailure("HTTP 503"); };
    // Two scripted waits give three recorded ones: the last finds the script empty and ends the
    // loop. The recorded list is therefore one longer than the script.
    e.system.waits = { WaitStep::Timeout(), WaitStep::Timeout() };
    e.Loop();
    e.system.manifestFailure = {};
    e.Offer("1.0.0");
    e.system.waits = { WaitStep::Timeout() };
    e.engine = e.Make({ Key().PublicKey() });
    std::vector<Duration> first = e.system.waited;
    e.system.waited.clear();
    e.Loop();
    EXPECT_EQ(first, (std::vector<Duration> { 2min, 1h, 1h }));
    // The random value spreads the 6 h delay over up to 30 min: 0.5 adds 15 min. The first wait
    // and the 1 h retry stay exact.
    EXPECT_EQ(e.system.waited, (std::vector<Duration> { 2min, 6h + 15min }));

    Engine last;
    // The largest double below 1. Its share of 30 min is cut to whole milliseconds, which gives 1
    // ms less than the full 30 min.
    last.random = std::nextafter(1.0, 0.0);
    last.Offer("1.0.0");
    last.system.waits = { WaitStep::Timeout() };
    last.Loop();
    EXPECT_EQ(last.system.waited.back(), 6h + 30min - 1ms);
}

TEST(UpdateEngineLoop, ConsoleRequestsAreSpacedByFifteenSeconds)
{
    Engine e;
    e.Offer("1.0.0");
    // The first request is served at once; the next, 5 s later, 10 s after that.
    e.system.waits = { WaitStep::RequestAfter(30s), WaitStep::RequestAfter(5s), WaitStep::Timeout() };
    e.Loop();
    ASSERT_EQ(e.system.manifestDownloads.size(), 3u);
    // Downloads are recorded as time since the start. The request at 30 s is served at once; the
    // next one comes at 35 s and waits until 45 s, 15 s after the first. The last follows the
    // normal 6 h delay.
    EXPECT_EQ(e.system.manifestDownloads[0], 30s);
    EXPECT_EQ(e.system.manifestDownloads[1], 45s);
    EXPECT_EQ(e.system.manifestDownloads[2], 45s + 6h);
}

TEST(UpdateEngineLoop, FastPollForTwoMinutesAfterARequestWithOneLogLine)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.consoleRunning = true;
    // The request interrupts the initial 2 min wait at time zero, so the first check runs there
    // and the fast polls start from it.
    e.system.waits.push_back(WaitStep::RequestAfter(0s));
    // Six hours and a little of an open console.
    for (int i = 0; i < 60 + 725; ++i)
        e.system.waits.push_back(WaitStep::Timeout());
    e.Loop();

    std::vector<Duration> expected = { 2min };
    expected.insert(expected.end(), 60, 2s);
    // 60 polls of 2 s fill the two minutes. The script then holds 725 waits of 30 s, and the wait
    // that ends the loop makes 726. That is 120 s + 21750 s = 6 h 4 min 30 s, just long enough for
    // the manifest to reach 6 h.
    expected.insert(expected.end(), 726, 30s);
    EXPECT_EQ(e.system.waited, expected);
    EXPECT_EQ(e.system.manifestDownloads.size(), 2u) << "once, and again when it is 6 h old";
    EXPECT_EQ(e.system.packageDownloads.size(), 1u);
    // One Downloading line, the Ready of the first check, then one Ready for each of the 785
    // timed-out waits.
    EXPECT_EQ(e.system.written.size(), 1u + 1 + 60 + 725) << "every check publishes";
    EXPECT_EQ(e.system.logs.count("Ready 2.0.0"), 2) << "once, then again after 6 h";
    EXPECT_EQ(e.system.logs.first(), "Downloading 2.0.0");
}

TEST(UpdateEngineLoop, ClosingTheConsoleInstallsWithoutDownloadingAgain)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.consoleRunning = true;
    e.system.waits = { WaitStep::Timeout(), WaitStep::Timeout() };
    e.Loop();
    e.system.consoleRunning = false;
    e.system.waits = { WaitStep::Timeout() };
    // Loop's token source no longer exists, so the pointer to it is dropped before a new one is
    // set.
    e.system.stopWhenDone = nullptr;
    {
        CancellationTokenSource stop;
        e.system.stopWhenDone = &stop;
        // Continue the same engine: its ready package and manifest stay.
        OstrelTest::Run(e.engine->RunOnceAsync(stop.Token()));
    }
    EXPECT_EQ(e.system.manifestDownloads.size(), 1u);
    EXPECT_EQ(e.system.installs.size(), 1u);
    EXPECT_EQ(e.system.Published().back(), Line("UpToDate", QStringLiteral("2.0.0")));
}

TEST(UpdateEngineLoop, ARequestMakesTheNextCheckFetchTheManifestAgain)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.consoleRunning = true;
    // Four checks. The first fetches the manifest, the second reuses it, the request forces a new
    // fetch and the fourth reuses that one.
    e.system.waits = { WaitStep::Timeout(), WaitStep::Timeout(), WaitStep::RequestAfter(1s), WaitStep::Timeout() };
    e.Loop();
    EXPECT_EQ(e.system.manifestDownloads.size(), 2u);
    EXPECT_EQ(e.system.packageDownloads.size(), 1u) << "the cached package still matches";
}

TEST(UpdateEngineLoop, UnexpectedFailureIsLoggedPublishedAndRetriedWithTheReadyPackage)
{
    Engine e;
    e.Offer("2.0.0");
    e.system.installFailure = [] { throw std::runtime_error("dpkg non lancé"); };
    e.system.waits = { WaitStep::Timeout(), WaitStep::Timeout() };
    e.Loop();
    // An unexpected exception must not end the loop: it is followed by the 1 h retry delay each
    // time.
    EXPECT_EQ(e.system.waited, (std::vector<Duration> { 2min, 1h, 1h }));
    EXPECT_TRUE(e.system.logs.contains("Erreur imprévue : std::runtime_error: dpkg non lancé"));
    // The status names no version, which is also why the log line below has two spaces after
    // "Error".
    EXPECT_EQ(e.system.Published().back(), Line("Error", None, "dpkg non lancé"));
    EXPECT_EQ(e.system.logs.count("Error  : dpkg non lancé"), 2) << "each follows an Installing line";
    EXPECT_EQ(e.system.manifestDownloads.size(), 1u) << "the ready package stays set";
    EXPECT_EQ(e.system.installs.size(), 2u);
    // Only a failure code from the installer counts as an attempt. An exception leaves the counter
    // alone, so it can never lead to giving up the version.
    EXPECT_EQ(e.system.written.back().FailedAttempts, 0);
}

TEST(UpdateEngineLoop, CancellationEndsTheLoopNormallyEvenInsideTheRequestSpacing)
{
    Engine e;
    e.Offer("1.0.0");
    e.system.waits = { WaitStep::RequestAfter(1s), WaitStep::RequestAfter(1s) };
    // With the clock standing still, the spacing cannot run out by itself, so the loop stays
    // inside it until the token is cancelled.
    e.clock.autoAdvance = false;
    CancellationTokenSource stop;
    e.system.stopWhenDone = &stop;
    // The second request waits out the spacing on the clock: stop it there.
    bool finished = false;
    auto task = RunFlagging(*e.engine, stop.Token(), &finished);
    // One download made and no wait left in the script: the second request has been taken and the
    // loop is held in the spacing.
    ASSERT_TRUE(WaitUntil([&] { return e.system.manifestDownloads.size() == 1 && e.system.waits.empty(); }));
    stop.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    // The held request was dropped on cancellation, not served on the way out.
    EXPECT_EQ(e.system.manifestDownloads.size(), 1u);

    Engine early;
    CancellationTokenSource cancelled;
    cancelled.Cancel();
    // A token cancelled before the start also counts as a normal end and raises no exception.
    EXPECT_NO_THROW(OstrelTest::Run(early.engine->RunAsync(cancelled.Token())));
}

TEST(UpdateEngineLoop, AFailureToPublishCostsOnlyALogLine)
{
    Engine e;
    e.Offer("1.0.0");
    e.system.failWrites = true;
    // The result of the check does not depend on the status being stored: the delay stays 6 h and
    // the outcome is still logged.
    EXPECT_EQ(e.Once(), 6h);
    EXPECT_TRUE(e.system.logs.first().startsWith("État non publié : registry"));
    EXPECT_TRUE(e.system.logs.contains("UpToDate 1.0.0"));
}

namespace {

// Simulated dates, but the delayed cancellations of the real clock.
class RealTimersClock : public VirtualClock {
public:
    // Skips the simulated version and calls the base one, which uses real timers, while the date
    // still comes from the simulated clock.
    CancellationToken CancelAfter(std::chrono::milliseconds delay) const override
    {
        return TimeSource::CancelAfter(delay);
    }
};

} // namespace

TEST(UpdateEngineLoop, TheRequestSpacingEndsOnTheRealClock)
{
    RealTimersClock clock;
    FakeSystem system(clock);
    system.manifest = SignedManifest(Key(), "1.0.0", Package);
    // The second request comes 50 ms before the spacing ends.
    system.waits = { WaitStep::RequestAfter(0s), WaitStep::RequestAfter(14950ms) };
    UpdateEngine engine(system, { Key().PublicKey() }, clock, [] { return 0.0; });
    CancellationTokenSource stop;
    system.stopWhenDone = &stop;
    bool finished = false;
    auto task = RunFlagging(engine, stop.Token(), &finished);
    EXPECT_TRUE(WaitUntil([&] { return finished; }, 10s));
    EXPECT_EQ(system.manifestDownloads.size(), 2u);
    // The coroutine uses the engine, system and clock of this function. If it is still running it
    // has to be stopped and awaited before they are destroyed.
    if (!finished) {
        stop.Cancel();
        WaitUntil([&] { return finished; });
    }
}
