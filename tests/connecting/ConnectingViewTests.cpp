#include "ConnectingFixture.h"

#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "qml/TrExtension.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_AppPlugin)

using namespace OstrelConnecting;
using namespace Ostrel::App::Themes;

namespace {

const char* const ViewUrl = "qrc:/Ostrel/App/Views/ConnectingView.qml";

class ConnectingViewPicture : public ConnectingPage {
protected:
    void SetUp() override
    {
        ConnectingPage::SetUp();
        static const bool once = [] {
            Ostrel::Qml::TrExtension::RegisterQmlType();
            ThemeFonts::Register();
            return true;
        }();
        (void)once;
        Ostrel::App::Texts::RegisterDomains();
        ThemeManager::Current().Start(&application, Ostrel::Client::AppearanceOptions::Default);
        engine.addImportPath(QStringLiteral("qrc:/"));
    }

    QQuickItem* Find(const char* name) const { return view->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    bool Shown(const char* name) const { return Find(name) && Find(name)->isVisible(); }

    void Load(ConnectingViewModel* page)
    {
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(ViewUrl)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("page"), QVariant::fromValue<QObject*>(page) } })));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(600, 400));
        window.resize(600, 400);
        window.show();
        QCoreApplication::processEvents();
    }

    // Writes the view under both variants of the default family.
    void Picture(const QString& state)
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("ostrel-connecting-shots"));
        QDir().mkpath(folder);
        for (const QString& key : { QStringLiteral("TavrinLight"), QStringLiteral("TavrinDark") }) {
            const auto row = std::find_if(AppThemes::All().begin(), AppThemes::All().end(),
                                          [&](const AppThemeVariant& r) { return r.Variant.Key() == key; });
            ASSERT_NE(row, AppThemes::All().end());
            ThemeManager::Current().Change({ row->Family, row->IsDark ? Ostrel::Client::ThemeBrightness::Dark
                                                                       : Ostrel::Client::ThemeBrightness::Light });
            QCoreApplication::processEvents();
            const QString file = folder + u'/' + state + u'-' + key + QStringLiteral(".png");
            ASSERT_TRUE(window.grabWindow().save(file)) << file.toStdString();
            std::printf("picture: %s\n", qPrintable(file));
        }
    }

    ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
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
