/*
 * Covers the update steps at startup: whether the migration page is offered, what its Later and
 * hand-over do, and how a per-user update reports its status. Tests adjust the shared settings and
 * then call Update(), which builds a new AppUpdate from their current state. Recorded hand-over
 * steps append to one list, so their order can be compared. Status texts can reach the window
 * through its event queue, so Settle must run before the current page is read.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "App/Ostrel.App/Shell/Program.h"
#include "App/Ostrel.App/Shell/StartUpdate.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "hosting/FakeUpdateFramework.h"
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

using namespace Ostrel::App;
using Core::AppUpdate;
using ViewModels::MainWindowViewModel;
using ViewModels::MessageViewModel;

namespace {

void Settle()
{
    // Handling one event may queue another, so a single pass might not be enough; each pass is
    // limited to 5 ms.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString MessageOf(const MainWindowViewModel& window)
{
    auto* page = qobject_cast<MessageViewModel*>(window.CurrentPage());
    // The marker keeps "no message page" apart from a page whose message is empty.
    return page ? page->Message() : QStringLiteral("<no message page>");
}

} // namespace

class StartUpdateTest : public SelfUpdateFixture {
protected:
    void SetUp() override
    {
        SelfUpdateFixture::SetUp();
        framework = std::make_shared<FakeUpdateFramework>();
        // The address ends in two slashes; the first test expects MigrationFeedBase to return it
        // with one.
        UseFeed(QStringLiteral("https://updates.example/console//"));
        Use(PerUserFolder());
    }
    void TearDown() override
    {
        // One test takes the real instance guard and still holds it at its end. Program keeps it
        // outside the fixture, so without this it would carry over into the next test.
        Program::ReleaseInstance();
        SelfUpdateFixture::TearDown();
    }
    void UseFeed(std::optional<QString> feed)
    {
        // Starts from blank settings and puts the trusted keys back, so a test that empties Keys
        // has to do so after this call.
        settings = {};
        settings.Framework = framework;
        settings.Feed = std::move(feed);
        settings.Keys = TrustedKeys();
    }
    // What the composition root would hand in: the test's settings.
    AppUpdate Update() const { return AppUpdate(settings); }
    static QString PerUserFolder() { return Core::ConsoleCoexistence::PerUserRoot() + QStringLiteral("/app-1.0.0"); }

    // A recorded hand-over whose launch answers `launches`.
    StartUpdate::HandOverSteps Recorded(bool perUser, bool launches)
    {
        // The per-user answer isn't recorded, so the list shows only release, reacquire, launch
        // and shut down.
        return {
            [this] { steps << QStringLiteral("release"); },
            [this] {
                steps << QStringLiteral("reacquire");
                return true;
            },
            [perUser] { return perUser; },
            [this, launches](const QString& path) {
                steps << QStringLiteral("launch ") + path;
                return launches;
            },
            [this] { steps << QStringLiteral("shut down"); },
        };
    }

    std::shared_ptr<FakeUpdateFramework> framework;
    AppUpdate::Settings settings;
    QStringList steps;
    MainWindowViewModel window;
};

TEST_F(StartUpdateTest, MigrationOnlyWithAFeedAPerUserCopyKeysAndNoMachineWideConsole)
{
    EXPECT_TRUE(StartUpdate::OffersMigration(Update()));
    EXPECT_EQ(StartUpdate::MigrationFeedBase(Update()), QUrl(QStringLiteral("https://updates.example/console/")));

    // From here each block breaks one condition and restores it before the next, so every refusal
    // has a single cause.
    UseFeed(std::nullopt);
    EXPECT_FALSE(StartUpdate::OffersMigration(Update())) << "no feed";
    EXPECT_FALSE(StartUpdate::OffersMigration(AppUpdate(AppUpdate::Shipped()))) << "the build sets no feed";
    // The same address over plain http is refused, although everything else still allows the
    // offer.
    UseFeed(QStringLiteral("http://updates.example/console/"));
    EXPECT_FALSE(StartUpdate::OffersMigration(Update()));
    UseFeed(QStringLiteral("https://updates.example/console/"));

    Use(Path(QStringLiteral("dev/build")));
    EXPECT_FALSE(StartUpdate::OffersMigration(Update())) << "not a per-user copy";
    Use(PerUserFolder());

    settings.Keys = {};
    EXPECT_FALSE(StartUpdate::OffersMigration(Update())) << "no trusted key";
    settings.Keys = TrustedKeys();

    SetInstallFolder(MachineFolder());
    OstrelTest::WriteFile(MachineFolder() + QStringLiteral("/Ostrel.App"), "#!/bin/sh\n");
    EXPECT_FALSE(StartUpdate::OffersMigration(Update())) << "a machine-wide console exists";
    // Removing the program file is enough to bring the offer back, even though the install folder
    // is still recorded.
    QFile::remove(MachineFolder() + QStringLiteral("/Ostrel.App"));
    EXPECT_TRUE(StartUpdate::OffersMigration(Update()));
}

TEST_F(StartUpdateTest, LaterKeepsANoticeAlreadyShown)
{
    int opened = 0;
    StartUpdate::Later(&window, [&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(window.Notice(), Texts::ShellTexts::MigrationReminder());
    EXPECT_EQ(*window.Notice(),
        QStringLiteral("This copy of Tavrin Console is no longer updated: install Tavrin Console for all users (offered at startup)."));

    // A notice that is already there wins over the reminder, so an error message isn't lost; the
    // console is opened all the same.
    window.SetNotice(QStringLiteral("An unexpected error occurred."));
    StartUpdate::Later(&window, [&] { ++opened; });
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(window.Notice(), QStringLiteral("An unexpected error occurred."));
}

TEST_F(StartUpdateTest, HandOverTakesTheGuardAgainWhenTheLaunchFails)
{
    const QString program = QStringLiteral("/opt/tavrin/Ostrel.App");
    EXPECT_TRUE(StartUpdate::HandOver(program, Recorded(true, true)));
    EXPECT_EQ(steps, (QStringList { QStringLiteral("release"), QStringLiteral("launch ") + program, QStringLiteral("shut down") }));

    steps.clear();
    // When the launch fails, the guard given up beforehand is taken back and nothing shuts down,
    // so this console keeps running.
    EXPECT_FALSE(StartUpdate::HandOver(program, Recorded(true, false)));
    EXPECT_EQ(steps, (QStringList { QStringLiteral("release"), QStringLiteral("launch ") + program, QStringLiteral("reacquire") }));

    steps.clear();
    // If the copy isn't per-user, the launch is never tried even though it would succeed. The
    // guard is already released at that point, so it has to be taken again.
    EXPECT_FALSE(StartUpdate::HandOver(program, Recorded(false, true)));
    EXPECT_EQ(steps, (QStringList { QStringLiteral("release"), QStringLiteral("reacquire") }));
}

TEST_F(StartUpdateTest, FailedHandOverLeavesThisConsoleTheSessionsOnlyOne)
{
    using Ostrel::Platform::SingleInstance;
    // Uses the real guard and the real process steps instead of recorded ones, so the test sees
    // whether the guard is actually held again.
    Program::SetInstance(SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName()));
    ASSERT_TRUE(Program::Instance());
    bool shutDown = false;
    // A program the machine's owner did not install is never started.
    OstrelTest::WriteFile(Path(QStringLiteral("elsewhere/Ostrel.App")), "#!/bin/sh\n");
    EXPECT_FALSE(StartUpdate::HandOver(Path(QStringLiteral("elsewhere/Ostrel.App")), StartUpdate::ProcessSteps([&] { shutDown = true; })));
    EXPECT_FALSE(shutDown);
    // Both views must agree after the refusal: Program has an instance again, and the guard is
    // held under its name.
    EXPECT_TRUE(Program::Instance());
    EXPECT_TRUE(SingleInstance::IsHeld(SingleInstance::ConsoleMutexName));
}

TEST_F(StartUpdateTest, StatusPagesStopOnceTheUpdateHasEnded)
{
    auto finished = std::make_shared<std::atomic_bool>(false);
    auto status = StartUpdate::StatusPages(&window, finished);
    status(QStringLiteral("Checking for an update…"));
    Settle();
    EXPECT_EQ(MessageOf(window), QStringLiteral("Checking for an update…"));
    auto* page = qobject_cast<MessageViewModel*>(window.CurrentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Title(), Texts::ShellTexts::UpdateTitle());

    // A text from another thread arrives on the window's.
    std::thread([&] { status(QStringLiteral("Downloading version 2.0.0…")); }).join();
    // The join only ends the sending thread; its text waits in the window thread's queue until
    // events are processed.
    Settle();
    EXPECT_EQ(MessageOf(window), QStringLiteral("Downloading version 2.0.0…"));

    // The text is sent before the flag is set but delivered after it, and is still dropped. The
    // flag therefore has to be checked on delivery, not just when the text is sent.
    status(QStringLiteral("late"));
    finished->store(true);
    Settle();
    EXPECT_EQ(MessageOf(window), QStringLiteral("Downloading version 2.0.0…"));
}

TEST_F(StartUpdateTest, PerUserUpdateShowsItsStatusAndAFailureLetsTheStartGoOn)
{
    framework->Installed = true;
    framework->Available = Core::UpdateInfo { { QStringLiteral("2.0.0"), QString(64, u'a'), 10 }, {} };
    UseFeed(server->Feed().toString());
    server->Set("/feed/console-update.json", { 200, signer->ConsoleUpdateJson(QStringLiteral("2.0.0"), QString(64, u'a'), 10) });
    framework->DownloadError = std::make_exception_ptr(std::runtime_error("cut"));
    // The download error doesn't escape from the task: it is written to the log, and false tells
    // the caller to go on starting.
    EXPECT_FALSE(OstrelTest::Run(StartUpdate::RunPerUserUpdateAsync(&window, Update(), *log)));
    Settle();
    // Texts still on their way when the attempt ended are dropped.
    EXPECT_EQ(MessageOf(window), QStringLiteral("Checking for an update…"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("cut")));

    // With the error removed the same update goes through: the result is true, the last status
    // text stays on the page, and the framework's last call applies 2.0.0.
    framework->DownloadError = nullptr;
    EXPECT_TRUE(OstrelTest::Run(StartUpdate::RunPerUserUpdateAsync(&window, Update(), *log)));
    Settle();
    EXPECT_EQ(MessageOf(window), QStringLiteral("Installing version 2.0.0…"));
    EXPECT_EQ(framework->Calls.last(), QStringLiteral("apply 2.0.0"));
}

TEST_F(StartUpdateTest, MigrationPageHandsOverAfterASuccessfulInstall)
{
    const QByteArray package(4000, 'm');
    UseFeed(server->Feed().toString());
    server->Set("/feed/console-msi.json", { 200, signer->ConsoleMsiUpdateJson(QStringLiteral("3.0.0"), Sha256(package), package.size()) });
    server->Set("/feed/TavrinConsole.msi", { 200, package });
    int opened = 0;
    std::unique_ptr<ViewModels::MsiMigrationViewModel> page(
        StartUpdate::CreateMigrationPage(&window, Update(), [&] { ++opened; }, Recorded(true, true)));
    // The unique_ptr owns the page here, so any parent is taken away to leave it with a single
    // owner.
    page->setParent(nullptr);
    page->SetTemporaryRoot(Path(QStringLiteral("tmp")));
    // The stub makes the machine-wide console appear while it runs, because a code of 0 without
    // one would count as a failed install and skip the hand-over.
    page->SetInstallerRunner([this](QString) -> QCoro::Task<int> {
        SetInstallFolder(MachineFolder());
        OstrelTest::WriteFile(MachineFolder() + QStringLiteral("/Ostrel.App"), "#!/bin/sh\n");
        co_return 0;
    });
    OstrelTest::Run(page->InstallCommand()->ExecuteAsync());
    EXPECT_EQ(steps,
        (QStringList { QStringLiteral("release"), QStringLiteral("launch ") + MachineFolder() + QStringLiteral("/Ostrel.App"),
            QStringLiteral("shut down") }));
    page->LaterCommand()->Execute();
    EXPECT_EQ(opened, 1);
}
