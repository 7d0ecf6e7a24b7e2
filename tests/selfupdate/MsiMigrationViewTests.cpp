/*
 * Loads the migration page's QML over a real view model and the local feed, then follows one run
 * from the offer through download and installer to cancellation and Later, with a picture at each
 * stage. Slow chunks and an installer that waits for a token hold each state long enough to be
 * checked. Each step waits on the view model first and then processes events, so that the view has
 * caught up before its items are read.
 */
#include "SelfUpdateFixture.h"

#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/ViewModels/Migration/MsiMigrationViewModel.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "common/Tasks.h"
#include "localization/CurrentLanguage.h"
#include "views/ViewPictures.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

using namespace Ostrel::App;
using namespace Ostrel::App::Themes;
using namespace std::chrono_literals;
using ViewModels::MsiMigrationViewModel;

namespace {

const char* const ViewUrl = "qrc:/Ostrel/App/Views/Migration/MsiMigrationView.qml";

class MsiMigrationPicture : public ViewTest::PageViewTest<SelfUpdateFixture> {
protected:
    void SetUp() override
    {
        PageViewTest::SetUp();
        // The test compares items with English literals, so the language must be fixed before the
        // page is loaded.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
    }

    void Load(MsiMigrationViewModel* page) { LoadPage(ViewUrl, page, QSize(700, 520)); }

    void Picture(const QString& state) { ViewTest::Pictures(window, QStringLiteral("ostrel-migration-shots"), state); }
};

TEST_F(MsiMigrationPicture, ShowsTheOfferAndTheRunningInstall)
{
    const QByteArray package(300000, 'p');
    server->Set("/feed/console-msi.json",
        { 200, signer->ConsoleMsiUpdateJson(QStringLiteral("3.2.1"), Sha256(package), package.size()) });
    OstrelTest::TlsFeedServer::Answer slow { 200, package };
    // 300000 bytes in chunks of 30000, 150 ms apart, make ten chunks and about 1.5 s, which leaves
    // time to look at the page in mid-download.
    slow.ChunkBytes = 30000;
    slow.ChunkDelayMs = 150;
    server->Set("/feed/TavrinConsole.msi", slow);
    Ostrel::CancellationTokenSource release;
    int later = 0;
    // The hand-over answer plays no part here, because the installer ends with 1602 and a
    // cancelled install isn't handed over.
    MsiMigrationViewModel page(server->Feed(), TrustedKeys(), [&] { ++later; }, [](const QString&) { return false; });
    page.SetTemporaryRoot(Path(QStringLiteral("tmp")));
    page.SetInstallerRunner([&](QString) -> QCoro::Task<int> {
        try {
            co_await Ostrel::DelayAsync(20s, release.Token());
        } catch (const Ostrel::OperationCanceled&) {
        }
        co_return 1602;
    });
    // A fatal failure inside a helper only leaves that helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(Load(&page));

    EXPECT_EQ(Find("TitleText")->property("text").toString(), QStringLiteral("Tavrin Console for all users"));
    EXPECT_EQ(Find("InstallButton")->property("text").toString(), QStringLiteral("Install now"));
    EXPECT_EQ(Find("LaterButton")->property("text").toString(), QStringLiteral("Later"));
    EXPECT_FALSE(Shown("Progress"));
    EXPECT_FALSE(Shown("StatusText"));
    auto* card = Find("Card");
    EXPECT_EQ(card->width(), 520);
    EXPECT_GE(card->y(), 24);
    Picture(QStringLiteral("offer"));

    QMetaObject::invokeMethod(Find("InstallButton"), "clicked");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page.ProgressValue() >= 30; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Shown("Progress"));
    EXPECT_TRUE(Shown("StatusText"));
    EXPECT_EQ(Find("StatusText")->property("text").toString(), QStringLiteral("Downloading Tavrin Console…"));
    EXPECT_FALSE(Find("InstallButton")->isEnabled());
    Picture(QStringLiteral("downloading"));

    // The status changes once the download is done and the installer has its turn, so the progress
    // bar must be hidden while the page is still busy.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return page.Status() == Texts::ShellTexts::MigrationRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Shown("Progress"));
    EXPECT_FALSE(Find("LaterButton")->isEnabled());
    Picture(QStringLiteral("running"));

    release.Cancel();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page.IsBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Find("LaterButton")->isEnabled());
    Picture(QStringLiteral("cancelled"));
    QMetaObject::invokeMethod(Find("LaterButton"), "clicked");
    EXPECT_EQ(later, 1);
    // The page is a local while the view belongs to the fixture, so the view has to go first or it
    // would outlive the object it shows.
    view.reset();
}

} // namespace
