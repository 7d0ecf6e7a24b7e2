/*
 * Checks which notice the managed update banner puts into the main window for each updater state,
 * and that it leaves text set by others alone. A test writes a state to the temporary store,
 * starts or refreshes the banner and reads the window's notice. IsInstalling and OutdatedAdvice
 * are static and read the same store with no banner running.
 */
#include "HostingFixture.h"

#include "App/Ostrel.App.Core/Hosting/ManagedUpdateAdvice.h"
#include "App/Ostrel.App/Shell/ManagedUpdateBanner.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/UpdateTexts.h"

using namespace Ostrel::App;
using Ostrel::App::Core::ConsoleInstallation;
using Ostrel::App::Core::ManagedUpdateAdvice;
using Ostrel::App::Core::Texts::UpdateTexts;

namespace {

// A negative offset gives a time in the past: Now(-14 * 60) is fourteen minutes ago, in UTC.
QString Now(int secondsFromNow = 0)
{
    return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODateWithMs);
}

QString Formatted(const QString& format, const QString& version)
{
    // The result is dereferenced unchecked, so the format must be a valid one that a single
    // argument satisfies.
    return *Ostrel::Localization::CompositeFormat(format, { version });
}

} // namespace

class Banner : public HostingFixture {
protected:
    void SetUp() override
    {
        HostingFixture::SetUp();
        // The store names the very folder the console runs from. NoneOnAPerUserCopy breaks that
        // match by moving the console.
        SetInstallFolder(MachineFolder());
    }
    ViewModels::MainWindowViewModel m_window;
};

TEST_F(Banner, ShowsTheStateAndClearsItsOwnText)
{
    SetUpdater(QStringLiteral("Ready"), QStringLiteral("999.0.0"), Now());
    auto banner = ManagedUpdateBanner::Start(&m_window);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->IsRunning());
    EXPECT_EQ(m_window.Notice(), Formatted(Texts::ShellTexts::ManagedUpdateReady(), QStringLiteral("999.0.0")));

    struct Step {
        const char* state;
        std::optional<QString> text;
    };
    // The order matters: UpToDate follows Failed and Installing follows Ready, so both empty steps
    // start with the banner's own text showing and prove that it is cleared.
    const Step steps[] = {
        { "Disabled", Formatted(Texts::ShellTexts::ManagedUpdateByAdministrator(), QStringLiteral("999.0.0")) },
        { "Failed", Formatted(Texts::ShellTexts::ManagedUpdateFailed(), QStringLiteral("999.0.0")) },
        { "UpToDate", std::nullopt },
        { "Ready", Formatted(Texts::ShellTexts::ManagedUpdateReady(), QStringLiteral("999.0.0")) },
        { "Installing", std::nullopt },
    };
    for (const auto& step : steps) {
        SetUpdater(QString::fromUtf8(step.state), QStringLiteral("999.0.0"), Now());
        banner->Refresh();
        EXPECT_EQ(m_window.Notice(), step.text) << step.state;
    }

    banner->Dispose();
    EXPECT_FALSE(banner->IsRunning());
    banner->Dispose();
}

TEST_F(Banner, LeavesAForeignNoticeUntilItIsCleared)
{
    SetUpdater(QStringLiteral("Failed"), QStringLiteral("999.0.0"), Now());
    // Set before Start, so the first update at start is tested against foreign text as well as the
    // later Refresh.
    m_window.SetNotice(QStringLiteral("Unexpected error"));
    auto banner = ManagedUpdateBanner::Start(&m_window);
    ASSERT_TRUE(banner);
    EXPECT_EQ(m_window.Notice(), QStringLiteral("Unexpected error"));
    banner->Refresh();
    EXPECT_EQ(m_window.Notice(), QStringLiteral("Unexpected error"));

    m_window.SetNotice(std::nullopt);
    banner->Refresh();
    const QString own = Formatted(Texts::ShellTexts::ManagedUpdateFailed(), QStringLiteral("999.0.0"));
    EXPECT_EQ(m_window.Notice(), own);

    // Replaced by another part again: the banner no longer owns the line, even to clear it.
    m_window.SetNotice(QStringLiteral("Signed out"));
    SetUpdater(QStringLiteral("UpToDate"), QStringLiteral("999.0.0"), Now());
    banner->Refresh();
    EXPECT_EQ(m_window.Notice(), QStringLiteral("Signed out"));
}

TEST_F(Banner, RunsWithNothingToSayWhileTheUpdaterHasNotPublished)
{
    m_window.SetNotice(QString());
    auto banner = ManagedUpdateBanner::Start(&m_window);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->IsRunning());
    EXPECT_EQ(m_window.Notice(), std::nullopt);
    EXPECT_FALSE(ManagedUpdateBanner::IsInstalling());
}

TEST_F(Banner, InstallingAndAdvice)
{
    EXPECT_FALSE(ManagedUpdateBanner::IsInstalling());
    EXPECT_EQ(ManagedUpdateAdvice::OutdatedAdvice(), UpdateTexts::ManagedUpdateCloseToInstall());

    // Fourteen and sixteen minutes lie on either side of the age limit: the first state still
    // counts as installing, the second is too old. The second also has no version.
    SetUpdater(QStringLiteral("Installing"), QStringLiteral("1.0.0"), Now(-14 * 60));
    EXPECT_TRUE(ManagedUpdateBanner::IsInstalling());
    SetUpdater(QStringLiteral("Installing"), std::nullopt, Now(-16 * 60));
    EXPECT_FALSE(ManagedUpdateBanner::IsInstalling());

    struct Case {
        const char* state;
        QString advice;
    };
    // Disabled and Failed send the user to the administrator; Error gets the same advice as Ready,
    // and as an empty store above.
    const Case cases[] = {
        { "Disabled", UpdateTexts::ManagedUpdateAskAdministrator() },
        { "Failed", UpdateTexts::ManagedUpdateAskAdministrator() },
        { "Ready", UpdateTexts::ManagedUpdateCloseToInstall() },
        { "Error", UpdateTexts::ManagedUpdateCloseToInstall() },
    };
    for (const auto& c : cases) {
        SetUpdater(QString::fromUtf8(c.state), QStringLiteral("999.0.0"), Now());
        EXPECT_EQ(ManagedUpdateAdvice::OutdatedAdvice(), c.advice) << c.state;
    }
}

TEST_F(Banner, NoneOnAPerUserCopy)
{
    SetUpdater(QStringLiteral("Installing"), QStringLiteral("999.0.0"), Now());
    // The store still says Installing with a fresh time, but the console now runs outside the
    // install folder, so that state must not apply to it.
    Use(Path(QStringLiteral("home/TavrinConsole/app-1.0.0")));
    EXPECT_EQ(ManagedUpdateBanner::Start(&m_window), nullptr);
    EXPECT_FALSE(ManagedUpdateBanner::IsInstalling());
    EXPECT_EQ(m_window.Notice(), std::nullopt);
}
