/*
 * Checks how the per-user framework decides from the executable's path whether a copy is
 * installed, what it names as uninstaller, and that the fake replays its script. OstrelTest::Run
 * drives the asynchronous calls to their end and lets their exceptions reach the EXPECT_THROW
 * around it.
 */
#include "FakeUpdateFramework.h"

#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel::App::Core;

TEST(PerUserUpdateFramework, InstalledOnlyFromAVersionFolderOfTheRoot)
{
    const QString root = QStringLiteral("/home/ann/.local/share/TavrinConsole");
    struct Case {
        QString executable;
        bool installed;
    };
    // A copy counts as installed when its executable sits directly in an "app-" plus version
    // folder directly under the root, compared without regard to case. So app-1.4.2-beta passes,
    // app-latest has no version, and app-1.4.2/bin is one level too deep.
    const Case cases[] = {
        { root + QStringLiteral("/app-1.4.2/Ostrel.App"), true },
        { QStringLiteral("/HOME/ann/.local/share/tavrinconsole/app-1.4.2/Ostrel.App"), true },
        { root + QStringLiteral("/app-1.4.2-beta/Ostrel.App"), true },
        { root + QStringLiteral("/Ostrel.App"), false },
        { root + QStringLiteral("/app-latest/Ostrel.App"), false },
        { root + QStringLiteral("/1.4.2/Ostrel.App"), false },
        { root + QStringLiteral("/app-1.4.2/bin/Ostrel.App"), false },
        { QStringLiteral("/opt/tavrin/console/app-1.4.2/Ostrel.App"), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerUserUpdateFramework::IsInVersionFolder(c.executable, root), c.installed)
            << c.executable.toStdString();
        // The root has a trailing slash here and none in the static check above; both must give
        // the same answer.
        PerUserUpdateFramework framework(root + QStringLiteral("/"), c.executable);
        EXPECT_EQ(
            framework.CreateManager(QStringLiteral("https://updates.example/console"))->IsInstalled(), c.installed)
            << c.executable.toStdString();
    }
}

TEST(PerUserUpdateFramework, UninstallerAndStartUpHook)
{
    PerUserUpdateFramework framework(
        QStringLiteral("/home/ann/.local/share/TavrinConsole"), QStringLiteral("/usr/bin/Ostrel.App"));
    framework.RunStartupHook();
    EXPECT_EQ(framework.UninstallProgram(QStringLiteral("/home/ann/.local/share/TavrinConsole")),
        QStringLiteral("/home/ann/.local/share/TavrinConsole/Update"));
    EXPECT_EQ(
        framework.UninstallArguments(), (QStringList { QStringLiteral("uninstall"), QStringLiteral("--silent") }));
    EXPECT_TRUE(PerUserUpdateFramework::DefaultPerUserRoot().endsWith(QStringLiteral("/TavrinConsole")));

    auto manager = framework.CreateManager(QStringLiteral("https://updates.example/console"));
    // The executable in /usr/bin is outside the root, so this copy is not installed. Creating the
    // manager still works; it is the check that throws.
    EXPECT_THROW(OstrelTest::Run(manager->CheckForUpdatesAsync()), Ostrel::InvalidOperation);
}

TEST(FakeUpdateFramework, ScriptsChecksDownloadsAndApplies)
{
    FakeUpdateFramework framework;
    framework.Installed = true;
    const UpdateRelease release { QStringLiteral("2.0.0"), QStringLiteral("ab"), 10 };
    framework.Available = UpdateInfo { release, {} };
    framework.ProgressSteps = { 0, 50, 100 };

    auto manager = framework.CreateManager(QStringLiteral("https://feed"), UpdateOptions {});
    EXPECT_EQ(framework.FeedUrl, QStringLiteral("https://feed"));
    // An options object built from {} equals { -1 }, which pins -1 as the default of its first
    // field.
    EXPECT_EQ(framework.Options, UpdateOptions { -1 });
    EXPECT_TRUE(manager->IsInstalled());
    const auto found = OstrelTest::Run(manager->CheckForUpdatesAsync());
    ASSERT_TRUE(found);
    QList<int> progress;
    OstrelTest::Run(manager->DownloadUpdatesAsync(*found, [&](int p) { progress << p; }, {}));
    EXPECT_EQ(progress, (QList<int> { 0, 50, 100 }));
    manager->ApplyUpdatesAndRestart(release, {});
    // CreateManager ran first but has no entry here, because the fake logs only what is asked of
    // the manager and the start-up hook.
    EXPECT_EQ(framework.Calls,
        (QStringList { QStringLiteral("check"), QStringLiteral("download 2.0.0"), QStringLiteral("apply 2.0.0") }));

    Ostrel::CancellationTokenSource cancel;
    // Cancelled before the download starts, so the throw comes from the first token test. The
    // empty progress function is allowed.
    cancel.Cancel();
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, cancel.Token())), Ostrel::OperationCanceled);
    // Set after the manager was created and still effective, since the manager reads the fake
    // through its reference. The default token is not cancelled, so the download gets as far as
    // this error.
    framework.DownloadError = std::make_exception_ptr(Ostrel::InvalidOperation(QStringLiteral("hash")));
    EXPECT_THROW(OstrelTest::Run(manager->DownloadUpdatesAsync(*found, {}, {})), Ostrel::InvalidOperation);
}
