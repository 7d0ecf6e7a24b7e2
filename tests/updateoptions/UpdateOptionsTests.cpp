/*
 * Drives the update page's view model through a check and an install, with the outside world
 * replaced by a scripted clock, a fake framework and a local feed. A test picks the road by where
 * the console seems to run from: the machine-wide folder leads to the updater service, reached
 * through a request socket and its published state, while other copies go through the framework.
 * Page() wires the view model to the fixture's fields, so a test changes a field, runs the
 * coroutine to its end, and then reads the page, the recorded property changes and the close
 * count.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App/Texts/OptionsTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Updates/UpdateOptionsViewModel.h"
#include "hosting/FakeUpdateFramework.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/UpdateTexts.h"
#include "platform/CheckRequestEvent.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Ostrel::App;
using namespace std::chrono_literals;
using Core::AppUpdate;
using Core::Texts::UpdateTexts;
using Texts::OptionsTexts;
using Texts::ShellTexts;
using ViewModels::UpdateOptionsViewModel;

namespace {

// Must compare higher than OwnVersion(), or the rows that expect an offer would turn into
// up-to-date answers.
const QString Newer = QStringLiteral("99.1.0");

QString Formatted(const QString& format, const QString& version)
{
    return *Ostrel::Localization::CompositeFormat(format, { version });
}

// Time passes only when the page waits: each wait moves the clock on by its
// delay and lets the test publish what the updater says at that moment.
class ScriptedClock : public Ostrel::TimeSource {
public:
    QDateTime UtcNow() const override { return m_now; }
    // The returned token is already cancelled, so the page's wait ends at once in real time.
    // OnWait runs before that, with the clock already moved, so whatever it publishes is in place
    // when the page next looks.
    Ostrel::CancellationToken CancelAfter(std::chrono::milliseconds delay) const override
    {
        m_now = m_now.addMSecs(delay.count());
        if (OnWait)
            OnWait(Elapsed());
        Ostrel::CancellationTokenSource done;
        done.Cancel();
        return done.Token();
    }
    std::chrono::milliseconds Elapsed() const { return std::chrono::milliseconds(Start.msecsTo(m_now)); }
    // Round-trip text of a moment relative to the start.
    QString At(std::chrono::milliseconds offset) const
    {
        // Three digits of milliseconds plus four literal zeros make a seven-digit fraction: an
        // offset of -500 ms gives 2026-03-01T11:59:59.5000000Z.
        return Start.addMSecs(offset.count()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz0000Z"));
    }

    // Declared before m_now, which is initialised from it; members are built in declaration order.
    const QDateTime Start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::function<void(std::chrono::milliseconds elapsed)> OnWait;

private:
    mutable QDateTime m_now = Start;
};

class UpdateOptions : public SelfUpdateFixture {
protected:
    void SetUp() override
    {
        SelfUpdateFixture::SetUp();
        framework = std::make_shared<FakeUpdateFramework>();
        AppUpdate::Settings settings;
        settings.Framework = framework;
        settings.Feed = server->Feed().toString();
        settings.Keys = TrustedKeys();
        update = std::make_shared<const AppUpdate>(settings);
    }

    // The console runs from the machine-wide install, its updater listening.
    void MachineWide()
    {
        // The listening socket is what makes a service seem present. Without it the same install
        // folder gives the unavailable message with no wait at all, as
        // ServiceRoadWithoutAServiceSaysSoAtOnce shows.
        SetInstallFolder(MachineFolder());
        checkSocket = std::make_unique<Ostrel::Platform::CheckRequestEvent>(RunFolder(), ::getuid());
    }

    std::unique_ptr<UpdateOptionsViewModel> Page()
    {
        // The callbacks read canInstall and count closed through the fixture, so a test can flip
        // canInstall after the page exists. They capture this, so the page must not outlive the
        // fixture.
        auto page = std::make_unique<UpdateOptionsViewModel>(
            [this] { return canInstall; }, [this] { ++closed; }, std::make_shared<Core::ErrorLog>(log->Path()), update, clock);
        QObject::connect(page.get(), &ViewModels::ObservableObject::PropertyChanged,
            [this](const QString& name) { changes << name; });
        return page;
    }

    static void Check(UpdateOptionsViewModel& page) { OstrelTest::Run(page.CheckAsync()); }

    // A zero timeout asks whether a request has already come in, without waiting for one. The
    // socket must have been created first, since the pointer is null by default.
    bool RequestArrived() const { return OstrelTest::Run(checkSocket->WaitAsync(0ms, {})); }

    ScriptedClock clock;
    std::shared_ptr<FakeUpdateFramework> framework;
    std::shared_ptr<const AppUpdate> update;
    std::unique_ptr<Ostrel::Platform::CheckRequestEvent> checkSocket;
    bool canInstall = true;
    int closed = 0;
    QStringList changes;
};

TEST_F(UpdateOptions, StartsIdleWithTheInstalledVersion)
{
    auto page = Page();
    EXPECT_EQ(page->Description(), Formatted(OptionsTexts::UpdatesDescription(), UpdateOptionsViewModel::OwnVersion()));
    EXPECT_EQ(page->Status(), std::nullopt);
    EXPECT_FALSE(page->HasStatus());
    EXPECT_FALSE(page->IsBusy());
    EXPECT_FALSE(page->HasUpdate());
    EXPECT_FALSE(page->InstallBlocked());
    EXPECT_EQ(page->InstallLabel(), OptionsTexts::UpdateInstallAndRestart());
    EXPECT_TRUE(page->CheckCommand()->CanExecute());
    EXPECT_FALSE(page->InstallCommand()->CanExecute());
    // Both calls must return the same object, otherwise a signal connected to one command would
    // miss what happens to the next.
    EXPECT_EQ(page->CheckCommand(), page->CheckCommand());
}

// The service's answers, published from the given moment after the request.
TEST_F(UpdateOptions, ServiceRoadReadsThePublishedState)
{
    struct Case {
        const char* name;
        QString state;
        std::optional<QString> version;
        // The time stamped into the answer, relative to the request; negative means the updater
        // had checked before it was asked.
        std::chrono::milliseconds checkedAt;
        // Elapsed time from which waits publish the answer. It can differ from checkedAt, so an
        // old answer can turn up after the request.
        std::chrono::milliseconds publishedFrom;
        QString status;
        bool offer;
        // Virtual time the whole check takes: until a final answer is read, or until the page
        // stops waiting, 60 s without a usable answer and ten minutes for a download.
        std::chrono::milliseconds gaveUpAt;
    };
    const QString own = UpdateOptionsViewModel::OwnVersion();
    const QList<Case> cases {
        { "ready for the console's own version is up to date", "Ready", own, 3s, 3s,
            Formatted(OptionsTexts::UpdateUpToDate(), own), false, 3s },
        { "an answer 0.5 s before the request counts", "UpToDate", own, -500ms, 0ms,
            Formatted(OptionsTexts::UpdateUpToDate(), own), false, 1s },
        { "an answer 2 s before the request does not", "UpToDate", own, -2s, 0ms,
            OptionsTexts::UpdateServiceUnavailable(), false, 60s },
        { "a newer ready version is offered", "Ready", Newer, 5s, 5s,
            Formatted(OptionsTexts::UpdateReadyToClose(), Newer), true, 5s },
        { "a download is followed for ten minutes, its text left", "Downloading", Newer, 2s, 2s,
            Formatted(UpdateTexts::UpdateDownloading(), Newer), false, 10min },
        { "disabled by policy", "Disabled", Newer, 1s, 1s,
            Formatted(ShellTexts::ManagedUpdateByAdministrator(), Newer), false, 1s },
        { "a failed install", "Failed", Newer, 1s, 1s, Formatted(ShellTexts::ManagedUpdateFailed(), Newer), false, 1s },
        { "an error of the service", "Error", std::nullopt, 2s, 2s, OptionsTexts::UpdateCheckFailed(), false, 2s },
    };
    MachineWide();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from a stale answer, stamped an hour before the clock's start, so the
        // previous row's result cannot satisfy this one.
        SetUpdater(QStringLiteral("UpToDate"), own, clock.At(-1h));
        // The clock runs on from row to row, so every moment in a row is measured from here.
        const auto requestedAt = clock.Elapsed();
        clock.OnWait = [&](std::chrono::milliseconds elapsed) {
            // Publishing happens inside a wait, so even a row with publishedFrom 0 ms is not
            // answered at once: the answer stamped -500 ms is read after the first wait, and that
            // check ends at 1 s.
            if (elapsed - requestedAt >= c.publishedFrom)
                SetUpdater(c.state, c.version, clock.At(requestedAt + c.checkedAt));
        };
        auto page = Page();
        QStringList seen;
        // Connected before the check starts, so the first text recorded is the searching one,
        // which the final status would hide.
        QObject::connect(page.get(), &UpdateOptionsViewModel::StatusChanged, [&] { seen << page->StatusText(); });
        Check(*page);
        EXPECT_TRUE(RequestArrived());
        EXPECT_EQ(page->Status(), c.status);
        EXPECT_EQ(seen.first(), OptionsTexts::UpdateSearching());
        EXPECT_EQ(page->HasUpdate(), c.offer);
        EXPECT_EQ(page->InstallLabel(),
            c.offer ? OptionsTexts::UpdateCloseAndInstall() : OptionsTexts::UpdateInstallAndRestart());
        EXPECT_FALSE(page->IsBusy());
        EXPECT_EQ(clock.Elapsed() - requestedAt, c.gaveUpAt);
    }
}

TEST_F(UpdateOptions, ServiceRoadWithoutAServiceSaysSoAtOnce)
{
    SetInstallFolder(MachineFolder());
    auto page = Page();
    Check(*page);
    EXPECT_EQ(page->Status(), OptionsTexts::UpdateServiceUnavailable());
    EXPECT_EQ(clock.Elapsed(), 0ms);
}

TEST_F(UpdateOptions, ReadyWhileACustomerIsConnectedIsBlockedUntilRefreshed)
{
    MachineWide();
    clock.OnWait = [&](std::chrono::milliseconds elapsed) {
        // Stamped with the current moment, so the answer is never older than the request.
        SetUpdater(QStringLiteral("Ready"), Newer, clock.At(elapsed));
    };
    canInstall = false;
    auto page = Page();
    Check(*page);
    EXPECT_TRUE(page->HasUpdate());
    EXPECT_TRUE(page->InstallBlocked());
    EXPECT_FALSE(page->InstallCommand()->CanExecute());
    EXPECT_TRUE(changes.contains(QStringLiteral("InstallBlocked")));

    // Installing anyway does nothing but say why again.
    changes.clear();
    // Calling the method directly goes round the command's CanExecute, so this shows that
    // InstallAsync refuses by itself.
    OstrelTest::Run(page->InstallAsync());
    EXPECT_EQ(closed, 0);
    // The list must match exactly: one notice of the block, with no change of status or busy state
    // beside it.
    EXPECT_EQ(changes, QStringList { QStringLiteral("InstallBlocked") });

    canInstall = true;
    int reevaluated = 0;
    QObject::connect(page->InstallCommand(), &ViewModels::RelayCommand::CanExecuteChanged, [&] { ++reevaluated; });
    // canInstall is a plain callback with no signal of its own, so this call is the page's cue to
    // ask it again.
    page->RefreshInstall();
    EXPECT_FALSE(page->InstallBlocked());
    EXPECT_TRUE(page->InstallCommand()->CanExecute());
    EXPECT_EQ(reevaluated, 1);

    // The service installs once the console has closed.
    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    EXPECT_EQ(closed, 1);
    // On the service road the page just closes the console; the framework takes no part.
    EXPECT_TRUE(framework->Calls.isEmpty());
}

TEST_F(UpdateOptions, PerUserCopyRemindsOfTheMoveWithoutAnyRequest)
{
    Use(Ostrel::App::Core::ConsoleCoexistence::PerUserRoot() + QStringLiteral("/app-2.0.0"));
    ASSERT_TRUE(Ostrel::App::Core::ConsoleCoexistence::IsPerUserCopy());
    framework->Installed = true;
    // Something has to listen here, or the RequestArrived() check at the end could not show that
    // no request was sent.
    checkSocket = std::make_unique<Ostrel::Platform::CheckRequestEvent>(RunFolder(), ::getuid());
    auto page = Page();
    Check(*page);
    EXPECT_EQ(page->Status(), ShellTexts::MigrationReminder());
    EXPECT_FALSE(page->HasUpdate());
    EXPECT_TRUE(framework->Calls.isEmpty());
    EXPECT_TRUE(server->paths.isEmpty());
    EXPECT_FALSE(RequestArrived());
}

TEST_F(UpdateOptions, FrameworkRoad)
{
    struct Case {
        const char* name;
        bool installed;
        std::optional<Core::UpdateInfo> available;
        QString status;
    };
    // 64 characters, the length of a SHA-256 digest in hex.
    const QString hash(64, u'a');
    const QList<Case> cases {
        { "a development copy cannot be updated", false, std::nullopt, OptionsTexts::UpdateNotInstalled() },
        { "nothing newer", true, std::nullopt, Formatted(OptionsTexts::UpdateUpToDate(), UpdateOptionsViewModel::OwnVersion()) },
        { "a release the manifest does not prove", true, Core::UpdateInfo { { Newer, QString(64, u'b'), 1000 }, {} },
            OptionsTexts::UpdateCheckFailed() },
        { "a proven release is offered", true, Core::UpdateInfo { { Newer, hash, 1000 }, {} },
            Formatted(OptionsTexts::UpdateAvailable(), Newer) },
    };
    // The signed manifest vouches for this hash and size. The third row's framework offers the
    // same version with a hash of b's, so the two disagree and the check fails instead of offering
    // it.
    server->Set("/feed/console-update.json", { 200, signer->ConsoleUpdateJson(Newer, hash, 1000, {}) });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        framework->Installed = c.installed;
        framework->Available = c.available;
        auto page = Page();
        Check(*page);
        EXPECT_EQ(page->Status(), c.status);
        // True for the last row alone; the expectation is derived from the status text.
        EXPECT_EQ(page->HasUpdate(), c.status == Formatted(OptionsTexts::UpdateAvailable(), Newer));
        EXPECT_EQ(page->InstallLabel(), OptionsTexts::UpdateInstallAndRestart());
        EXPECT_FALSE(page->IsBusy());
    }
}

TEST_F(UpdateOptions, AFailedPerUserInstallWithdrawsTheOffer)
{
    const QString hash(64, u'a');
    server->Set("/feed/console-update.json", { 200, signer->ConsoleUpdateJson(Newer, hash, 1000, {}) });
    framework->Installed = true;
    framework->Available = Core::UpdateInfo { { Newer, hash, 1000 }, {} };
    // The check does not download the package, so the offer still appears and the error strikes
    // during the install.
    framework->DownloadError = std::make_exception_ptr(std::runtime_error("broken package"));
    auto page = Page();
    Check(*page);
    ASSERT_TRUE(page->HasUpdate());
    ASSERT_TRUE(page->InstallCommand()->CanExecute());

    // Connected after the check, so the list holds the install's changes alone.
    QList<bool> busy;
    QObject::connect(page.get(), &UpdateOptionsViewModel::IsBusyChanged, [&] { busy << page->IsBusy(); });
    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    QCoreApplication::processEvents(); // texts posted by the install come before the outcome
    EXPECT_EQ(busy, (QList<bool> { true, false }));
    EXPECT_FALSE(page->HasUpdate());
    EXPECT_EQ(page->Status(), OptionsTexts::UpdateCheckFailed());
    EXPECT_FALSE(page->InstallCommand()->CanExecute());
    EXPECT_EQ(closed, 0);
    // The page shows a general text; the exception's own message goes to the log.
    EXPECT_TRUE(LogText().contains(QStringLiteral("broken package")));

    // Nothing is on offer any more: installing does nothing.
    OstrelTest::Run(page->InstallAsync());
    EXPECT_EQ(closed, 0);
}

TEST_F(UpdateOptions, APerUserInstallClosesTheConsoleAndStaysBusy)
{
    const QString hash(64, u'a');
    server->Set("/feed/console-update.json", { 200, signer->ConsoleUpdateJson(Newer, hash, 1000, {}) });
    framework->Installed = true;
    framework->Available = Core::UpdateInfo { { Newer, hash, 1000 }, {} };
    auto page = Page();
    Check(*page);
    OstrelTest::Run(page->InstallAsync());
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    // Busy stays set after success because the console is about to close; clearing it would allow
    // a second check in the meantime.
    EXPECT_TRUE(page->IsBusy());
    EXPECT_FALSE(page->CheckCommand()->CanExecute());
    EXPECT_EQ(page->Status(), Formatted(UpdateTexts::UpdateInstalling(), Newer));
}

} // namespace
