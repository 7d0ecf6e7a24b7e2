#include "ConnectingFixture.h"

#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "views/ViewPictures.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

using namespace OstrelConnecting;
using namespace Ostrel::App::Themes;

namespace {

const char* const ViewUrl = "qrc:/Ostrel/App/Views/Connecting/ConnectingView.qml";

class ConnectingViewPicture : public ViewTest::PageViewTest<ConnectingPage> {
protected:
    void Load(ConnectingViewModel* page) { LoadPage(ViewUrl, page, QSize(600, 400)); }

    void Picture(const QString& state) { ViewTest::Pictures(window, QStringLiteral("ostrel-connecting-shots"), state); }
};

TEST_F(ConnectingViewPicture, ShowsEachStateAndDrivesTheCommands)
{
    Fail(MePath, 503, 1, 90);
    auto* page = Show();
    ASSERT_NO_FATAL_FAILURE(Load(page));
    // Trying: the progress bar, no detail, no retry button.
    EXPECT_EQ(Find("TitleText")->property("text").toString(), page->Title());
    EXPECT_TRUE(Shown("Progress"));
    EXPECT_FALSE(Shown("DetailText"));
    EXPECT_FALSE(Shown("RetryNowButton"));
    EXPECT_TRUE(Shown("SignOutButton"));
    EXPECT_EQ(Find("SignOutButton")->property("text").toString(), QStringLiteral("Sign out"));
    Picture(QStringLiteral("trying"));

    ASSERT_TRUE(OstrelTest::WaitUntil([page] { return page->IsWaiting(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Shown("Progress"));
    EXPECT_TRUE(Shown("DetailText"));
    EXPECT_TRUE(Shown("RetryNowButton"));
    EXPECT_EQ(Find("RetryNowButton")->property("text").toString(), QStringLiteral("Try again now"));
    EXPECT_EQ(Find("DetailText")->property("text").toString(), page->DetailText());
    // The reason comes from the server: plain text only.
    EXPECT_EQ(Find("DetailText")->property("textFormat").toInt(), int(Qt::PlainText));
    // The card keeps its width and stays inside the page.
    auto* card = Find("Card");
    EXPECT_EQ(card->width(), 440);
    EXPECT_GE(card->x(), 24);
    EXPECT_GE(card->y(), 24);
    Picture(QStringLiteral("waiting"));

    // The retry button runs its command: a new attempt, and home.
    QMetaObject::invokeMethod(Find("RetryNowButton"), "clicked");
    ASSERT_TRUE(OstrelTest::WaitUntil([this] { return Current<HomeViewModel>() != nullptr; }));
    view.reset();
}

} // namespace
