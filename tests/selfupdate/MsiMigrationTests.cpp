/*
 * Exercises the move to a machine-wide console: fetching a signed manifest and its package,
 * checking both, running an installer and handing over to the installed program. The fixture
 * publishes the two files on the local feed, and a test then either runs the download alone or
 * drives the page's commands with a stub installer. Both ways work below one temporary root, which
 * is inspected afterwards for leftovers. Rejected content gives a null result, while transfer
 * failures are thrown; the page turns either into a status text.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleMsiDownload.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Migration/MsiMigrationViewModel.h"
#include "common/Tasks.h"
#include "localization/CompositeFormat.h"

#include <QDir>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Ostrel::App;
using namespace std::chrono_literals;
using ViewModels::MsiMigrationViewModel;

namespace {

const QString Version = QStringLiteral("3.2.1");

QByteArray Package(qsizetype size)
{
    // The buffer starts undefined, so the loop must write each byte. Byte 0 is 7, byte 1 is 38,
    // and byte 9 wraps from 286 to 30; equal sizes therefore give equal content.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
    return bytes;
}

QStringList Entries(const QString& folder)
{
    // Hidden entries are included so that a hidden partial file would show up. A folder that
    // doesn't exist gives an empty list as well.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString FailedText(int code)
{
    return *Ostrel::Localization::CompositeFormat(Texts::ShellTexts::MigrationFailed(), { QString::number(code) });
}

} // namespace

class MsiMigration : public SelfUpdateFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first: it creates the server and the signer that Publish uses.
        SelfUpdateFixture::SetUp();
        QDir().mkpath(TemporaryRoot());
        Publish(Package(200000));
    }

    QString TemporaryRoot() const { return Path(QStringLiteral("tmp")); }

    // The manifest describes and signs the package, whatever is served. Passing other bytes as the
    // second argument makes the served file disagree with its signed size or hash.
    void Publish(const QByteArray& package, std::optional<QByteArray> served = std::nullopt)
    {
        server->Set("/feed/console-msi.json", { 200, signer->ConsoleMsiUpdateJson(Version, Sha256(package), package.size()) });
        server->Set("/feed/TavrinConsole.msi", { 200, served.value_or(package) });
    }

    std::unique_ptr<Core::VerifiedMsi> Download(Core::MsiDownloadLimits limits = {})
    {
        QNetworkAccessManager http;
        Core::ConsoleMsiDownload download(http, server->Feed(), TrustedKeys(), limits);
        // Run returns the finished result, so the client and the downloader, both locals, outlive
        // the task that uses them.
        return OstrelTest::Run(download.DownloadAsync(Folder(), {}, {}));
    }
    QString Folder() const { return Path(QStringLiteral("tmp/run")); }

    // A page whose installer is the stub; hand-overs are recorded.
    std::unique_ptr<MsiMigrationViewModel> Page(std::function<QCoro::Task<int>(QString)> installer)
    {
        auto page = std::make_unique<MsiMigrationViewModel>(
            server->Feed(), TrustedKeys(), [this] { ++laterCalls; },
            [this](const QString& executable) {
                handOvers << executable;
                // Read when the hand-over happens, so a test can still change the flag after
                // making the page.
                return handOverSucceeds;
            });
        page->SetTemporaryRoot(TemporaryRoot());
        page->SetInstallerRunner(std::move(installer));
        return page;
    }

    void MachineWideAppears()
    {
        // Two things make the console count as installed: the recorded folder and the program file
        // in it. StartUpdateTests shows that removing the file alone is enough to undo it.
        SetInstallFolder(MachineFolder());
        OstrelTest::WriteFile(MachineFolder() + QStringLiteral("/Ostrel.App"), "#!/bin/sh\n");
    }

    int laterCalls = 0;
    QStringList handOvers;
    bool handOverSucceeds = true;
};

TEST_F(MsiMigration, ManifestUpToTheLimitIsRead)
{
    const QByteArray package = Package(5000);
    QByteArray manifest = signer->ConsoleMsiUpdateJson(Version, Sha256(package), package.size());
    ASSERT_LT(manifest.size(), 4096);
    // Pads the manifest with spaces to exactly 4096 bytes. They are added after signing, and the
    // manifest is still accepted. The assertion above keeps the repeat count positive.
    manifest.append(QByteArray(4096 - manifest.size(), ' '));
    server->Set("/feed/console-msi.json", { 200, manifest });
    server->Set("/feed/TavrinConsole.msi", { 200, package });
    auto msi = Download();
    ASSERT_TRUE(msi);
    EXPECT_EQ(msi->Version(), Version);
    EXPECT_EQ(msi->Path(), Folder() + QStringLiteral("/TavrinConsole-3.2.1.msi"));
    EXPECT_EQ(OstrelTest::ReadFile(msi->Path()), package);
    // One request for the manifest and one for the package, both under the same agent name.
    EXPECT_EQ(server->userAgents, (QList<QByteArray> { "Tavrin.Console", "Tavrin.Console" }));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Disposing the result removes the whole run folder, not just the package in it.
    msi->Dispose();
    EXPECT_FALSE(QFileInfo::exists(Folder()));

    // One more space makes 4097 bytes, and the download then throws instead of returning null.
    manifest.append(' ');
    server->Set("/feed/console-msi.json", { 200, manifest });
    EXPECT_THROW(Download(), Core::DownloadIoError);
}

TEST_F(MsiMigration, PackageMustHaveTheSignedSizeAndHash)
{
    const QByteArray package = Package(70000);
    QByteArray longer = package + "x";
    QByteArray shorter = package.chopped(1);
    QByteArray changed = package;
    changed[100] = static_cast<char>(changed[100] ^ 1);

    // Serves 70001 bytes where 70000 are signed: a body that runs past the signed size throws. The
    // two cases below, 69999 bytes and a single flipped bit at the right size, return null
    // instead.
    Publish(package, longer);
    EXPECT_THROW(Download(), Core::DownloadIoError);

    for (const QByteArray& served : { shorter, changed }) {
        // Removes what the previous download left, so the check for an empty folder speaks for
        // this round only.
        QDir(Folder()).removeRecursively();
        Publish(package, served);
        EXPECT_FALSE(Download());
        EXPECT_EQ(Entries(Folder()), QStringList {});
    }

    // Forgets the earlier requests. With no trusted key the download must give up before it asks
    // the server for anything, so the list has to stay empty.
    server->paths.clear();
    QNetworkAccessManager http;
    Core::ConsoleMsiDownload none(http, server->Feed(), {});
    EXPECT_FALSE(OstrelTest::Run(none.DownloadAsync(Folder(), {}, {})));
    EXPECT_TRUE(server->paths.isEmpty());

    // Signed by a key nobody trusts.
    const OstrelTest::ReleaseTestKey stranger;
    Core::ConsoleMsiDownload other(http, server->Feed(), { stranger.PublicKey() });
    // Puts the matching package back, because the last round left the altered one on the server.
    // The key is then the only reason for a null result.
    Publish(package);
    EXPECT_FALSE(OstrelTest::Run(other.DownloadAsync(Folder(), {}, {})));
}

TEST_F(MsiMigration, SlowButSteadyServerCompletesAndAPauseAborts)
{
    // Scaled down: each read may take 400 ms instead of 60 s.
    Core::MsiDownloadLimits limits { 5s, 5s, 400ms };
    const QByteArray package = Package(20000);
    server->Set("/feed/console-msi.json", { 200, signer->ConsoleMsiUpdateJson(Version, Sha256(package), package.size()) });
    // 20000 bytes in chunks of 1000, 100 ms apart, take about 2 s in all. That is far beyond 400
    // ms, yet no single gap reaches it, so the limit must apply to each read and not to the whole
    // transfer.
    OstrelTest::TlsFeedServer::Answer slow { 200, package };
    slow.ChunkBytes = 1000;
    slow.ChunkDelayMs = 100;
    server->Set("/feed/TavrinConsole.msi", slow);
    EXPECT_TRUE(Download(limits));

    QDir(Folder()).removeRecursively();
    OstrelTest::TlsFeedServer::Answer stalled { 200, package };
    // The server goes quiet after 5000 of the 20000 bytes, so the next read runs into the 400 ms
    // limit. That surfaces as a cancellation, not as a DownloadIoError.
    stalled.StallAfter = 5000;
    server->Set("/feed/TavrinConsole.msi", stalled);
    EXPECT_THROW(Download(limits), Ostrel::OperationCanceled);
}

TEST_F(MsiMigration, InstallerOutcomes)
{
    struct Case {
        int code;
        bool machineWide;
        bool handedOver;
        std::optional<QString> status;
    };
    // 0, 1641 and 3010 count as success, the last two being Windows Installer's codes for success
    // with a restart; 1602 is the user cancelling, and other codes are shown in the failure text.
    // The last row shows that a success code isn't enough: without a machine-wide console, 0 is
    // reported as a failure too.
    const Case cases[] = {
        { 0, true, true, Texts::ShellTexts::MigrationRunning() },
        { 1641, true, true, Texts::ShellTexts::MigrationRunning() },
        { 3010, true, true, Texts::ShellTexts::MigrationRunning() },
        { 1602, true, false, Texts::ShellTexts::MigrationCancelled() },
        { 1, true, false, FailedText(1) },
        { -1, true, false, FailedText(-1) },
        { 0, false, false, FailedText(0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        handOvers.clear();
        // The rounds share one registry root, so the row without a console has to wipe what
        // earlier rows recorded and start from an empty folder.
        if (c.machineWide)
            MachineWideAppears();
        else
            QDir(RegistryRoot()).removeRecursively(), QDir().mkpath(RegistryRoot());
        QString seen;
        // The coroutine uses seen and c by reference. Both stay alive because Run finishes the
        // command within this round.
        auto page = Page([&](QString path) -> QCoro::Task<int> {
            seen = path;
            // The installer gets the proven file, in a folder of the user's own.
            struct stat info { };
            // Checked from inside the installer, because the folder is gone once the command has
            // ended.
            EXPECT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(OstrelTest::ReadFile(path).size(), 200000);
            co_return c.code;
        });
        OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
        EXPECT_TRUE(seen.endsWith(QStringLiteral("/TavrinConsole-3.2.1.msi")));
        EXPECT_FALSE(QFileInfo::exists(seen));
        EXPECT_EQ(page->Status(), c.status);
        EXPECT_EQ(handOvers.size(), c.handedOver ? 1 : 0);
        EXPECT_FALSE(page->IsBusy());
        EXPECT_FALSE(page->IsDownloading());
        EXPECT_TRUE(page->InstallCommand()->CanExecute());
        EXPECT_EQ(Entries(TemporaryRoot()), QStringList {});
    }
    EXPECT_EQ(laterCalls, 0);
}

// Code 3010 is a success, so the page goes on to the hand-over. When that answers false, the
// status changes to the failure text carrying 3010, and the hand-over is not tried again.
TEST_F(MsiMigration, FailedHandOverIsReportedWithTheInstallerCode)
{
    MachineWideAppears();
    handOverSucceeds = false;
    auto page = Page([](QString) -> QCoro::Task<int> { co_return 3010; });
    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    EXPECT_EQ(handOvers, QStringList { MachineFolder() + QStringLiteral("/Ostrel.App") });
    EXPECT_EQ(page->Status(), FailedText(3010));
}

TEST_F(MsiMigration, UnavailableRunsLeaveNothingBehind)
{
    const QByteArray package = Package(300000);
    server->Set("/feed/console-msi.json", { 200, signer->ConsoleMsiUpdateJson(Version, Sha256(package), package.size()) });
    OstrelTest::TlsFeedServer::Answer cut { 200, package };
    // The server stops after 200000 of 300000 bytes, so part of the package has arrived when the
    // 500 ms read limit ends the run.
    cut.StallAfter = 200000;
    server->Set("/feed/TavrinConsole.msi", cut);
    int installs = 0;
    auto page = Page([&](QString) -> QCoro::Task<int> { ++installs; co_return 0; });
    page->SetDownloadLimits({ 5s, 5s, 500ms });
    QList<int> progress;
    QObject::connect(page.get(), &MsiMigrationViewModel::ProgressChanged, [&] { progress << page->ProgressValue(); });

    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    EXPECT_EQ(page->Status(), Texts::ShellTexts::MigrationUnavailable());
    EXPECT_EQ(installs, 0);
    ASSERT_GE(progress.size(), 2);
    // Looks at the value before the last one, which must be above 0: progress was reported before
    // the run ended. The assertion above keeps the index valid.
    EXPECT_GT(progress[progress.size() - 2], 0);
    EXPECT_FALSE(page->IsDownloading());
    // The part already written went with the run's folder.
    EXPECT_EQ(Entries(TemporaryRoot()), QStringList {});
    const QString first = page->LastRunFolder();

    // Now the manifest itself is refused. The status is the same as for a cut download, but the
    // run must have used a new folder name.
    server->Set("/feed/console-msi.json", { 404, "gone" });
    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    EXPECT_EQ(page->Status(), Texts::ShellTexts::MigrationUnavailable());
    EXPECT_NE(page->LastRunFolder(), first);
    EXPECT_TRUE(QFileInfo(page->LastRunFolder()).fileName().startsWith(QStringLiteral("TavrinConsole-msi-")));
    // The prefix "TavrinConsole-msi-" has 18 characters, and 32 more follow it.
    EXPECT_EQ(QFileInfo(page->LastRunFolder()).fileName().size(), 18 + 32);
    EXPECT_EQ(Entries(TemporaryRoot()), QStringList {});
}

TEST_F(MsiMigration, SecondInstallIsRefusedWhileTheFirstRuns)
{
    MachineWideAppears();
    Ostrel::CancellationTokenSource release;
    int installs = 0;
    auto page = Page([&](QString) -> QCoro::Task<int> {
        ++installs;
        try {
            // Holds the installer open until the test cancels the token; 10 s is only the upper
            // bound. The cancellation is caught so that the coroutine still answers with 1602.
            co_await Ostrel::DelayAsync(10s, release.Token());
        } catch (const Ostrel::OperationCanceled&) {
        }
        co_return 1602;
    });
    page->InstallCommand()->Execute();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return installs == 1; }));
    EXPECT_TRUE(page->IsBusy());
    EXPECT_FALSE(page->InstallCommand()->CanExecute());
    EXPECT_FALSE(page->LaterCommand()->CanExecute());
    EXPECT_EQ(page->Status(), Texts::ShellTexts::MigrationRunning());
    page->InstallCommand()->Execute();
    // Calling the method directly bypasses the command's CanExecute, so InstallAsync has to refuse
    // a second run on its own. The installer count below stays at 1.
    OstrelTest::Run(page->InstallAsync());
    release.Cancel();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page->IsBusy(); }));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(page->Status(), Texts::ShellTexts::MigrationCancelled());
    page->LaterCommand()->Execute();
    EXPECT_EQ(laterCalls, 1);
}

TEST_F(MsiMigration, InstallerRunsThroughTheAdministratorPrompt)
{
    // A stand-in for pkexec that records its arguments and answers with a code.
    const QString record = Path(QStringLiteral("arguments"));
    const QString stub = Path(QStringLiteral("pkexec-stub"));
    auto page = Page({});
    struct Case {
        int exit;
        int code;
    };
    // pkexec exits with 126 when the user dismisses the prompt, which becomes 1602, the code the
    // page reports as cancelled. Other codes pass through unchanged, 127 included.
    for (const Case c : { Case { 0, 0 }, Case { 126, 1602 }, Case { 1, 1 }, Case { 127, 127 } }) {
        OstrelTest::WriteFile(stub,
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(record).arg(c.exit).toUtf8());
        // The stub is started as a program, so it needs the execute permission as well as its
        // shebang line.
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        page->SetInstallerCommand(stub, { QStringLiteral("/usr/bin/dpkg"), QStringLiteral("-i") });
        EXPECT_EQ(OstrelTest::Run(page->RunInstallerAsync(QStringLiteral("/tmp/a b/TavrinConsole-3.2.1.msi"))), c.code);
        // The stub prints one argument per line, so the path with a space on a single line proves
        // it was passed whole.
        EXPECT_EQ(OstrelTest::ReadFile(record), "/usr/bin/dpkg\n-i\n/tmp/a b/TavrinConsole-3.2.1.msi\n");
    }
    // A program that can't be started gives -1, which the page shows as a failure with that code.
    page->SetInstallerCommand(Path(QStringLiteral("missing")), {});
    EXPECT_EQ(OstrelTest::Run(page->RunInstallerAsync(QStringLiteral("x.msi"))), -1);
}
