/*
 * Loads the console's main window and its page views from QML and checks hosting, layout, texts,
 * icon and theme colours, and how a hidden or minimised window comes back. CreateWindow builds the
 * window over a MainWindowViewModel on the engine and theme that Environment() sets up once for
 * the process. The tests then drive it through that model with SetCurrentPage and SetNotice, and
 * read the result back from the visual tree by objectName through Find and PageView. Pages that
 * need a navigator borrow it from a PageOwner, which is declared before them so that it outlives
 * them. The theme is process-wide state, so a test that changes it sets it back.
 */
#include "App/Ostrel.App/Shell/ConsoleTexts.h"
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/ViewModels/Connecting/ConnectingViewModel.h"
#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Login/LoginViewModel.h"
#include "App/Ostrel.App/ViewModels/MainWindowViewModel.h"
#include "App/Ostrel.App/ViewModels/Message/MessageViewModel.h"
#include "App/Ostrel.App/ViewModels/Migration/MsiMigrationViewModel.h"
#include "App/Ostrel.App/ViewModels/Navigator.h"
#include "App/Ostrel.App/Views/MainWindow.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "qml/TrExtension.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

using namespace Ostrel;
using namespace Ostrel::App::ViewModels;
using namespace std::chrono_literals;
using Ostrel::App::Views::MainWindow;

namespace {

// Page models belong to a navigator; nothing these tests do reaches its server.
struct PageOwner {
    PageOwner()
        : services(Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:9")),
                   Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("TEST-PC (Linux)")),
                   std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(),
                   std::make_shared<Client::Http::PrimaryHandler>(), &TimeSource::System())
        , owned(std::make_unique<Navigator>(&window, &services, [](QUrl) -> QCoro::Task<bool> { co_return false; }))
        , navigator(*owned)
    {
    }
    ~PageOwner()
    {
        // The navigator holds pointers to both `services` and `window`, so it goes first, while
        // the services it was given are still undisposed. `navigator` dangles from here on.
        owned.reset();
        services.Dispose();
    }

    // Members initialise in this order whatever the constructor lists: the navigator is built from
    // the addresses of `services` and `window`, and `navigator` is bound to what `owned` holds.
    // Keep `owned` after the first two and `navigator` last.
    App::Core::AppServices services;
    // The navigator's own window model, separate from the `model` a test shows, so what the
    // navigator does to it stays out of the window under test.
    MainWindowViewModel window;
    // Held by pointer so that the destructor can end the navigator before the services.
    std::unique_ptr<Navigator> owned;
    Navigator& navigator;
};

// One QML engine and the theme for the whole program, as the console has.
struct ViewEnvironment {
    ViewEnvironment()
    {
        App::Themes::ThemeFonts::Register();
        App::ConsoleTexts::Register();
        // The type has to be registered before the engine loads a document that uses it; no
        // document loads until this constructor has returned.
        Qml::TrExtension::RegisterQmlType();
        App::Themes::ThemeManager::Current().Start(&application, Client::AppearanceOptions::Default);
        // Lets imports resolve to the QML modules compiled into the resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
};

// Built on the first call, which therefore needs a running Qt application. It is allocated and not
// deleted, so the engine and the theme are not torn down during static destruction, when the Qt
// application may already be gone.
ViewEnvironment& Environment()
{
    static ViewEnvironment* environment = new ViewEnvironment();
    return *environment;
}

// Switches the theme of the whole process, not of one window, and lets pending events run so that
// bindings and repaints have caught up on return. The theme manager must have been started, which
// a CreateWindow call before it ensures through Environment().
void UseVariant(bool dark)
{
    App::Themes::ThemeManager::Current().Change(
        { Client::ThemeFamily::Tavrin, dark ? Client::ThemeBrightness::Dark : Client::ThemeBrightness::Light });
    QCoreApplication::processEvents();
}

// Shown, so that its content takes the window's size.
std::unique_ptr<MainWindow> CreateWindow(MainWindowViewModel* model, bool show = true)
{
    // The component can be local: the object it creates lives on without it. The shared engine is
    // what must outlive the window.
    QQmlComponent component(&Environment().engine, MainWindow::FileUrl());
    // The model goes in as an initial property, so bindings see it from their first evaluation.
    // The caller keeps ownership and declares the model before the window, so that the window is
    // destroyed first.
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { "DataContext", QVariant::fromValue<QObject*>(model) } }));
    EXPECT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<MainWindow*>(root.get());
    // Ownership moves to the returned pointer only if the root really is a MainWindow. Otherwise
    // `root` deletes the object and the caller gets null, which the tests catch with ASSERT_TRUE.
    if (window) {
        root.release();
        if (show) {
            window->show();
            QCoreApplication::processEvents();
        }
    }
    return std::unique_ptr<MainWindow>(window);
}

// Searches the visual tree: views inside the page host are not QObject children.
QQuickItem* FindIn(QQuickItem* item, const QString& name)
{
    // Depth first, the item itself before its children, so with duplicate names the first in tree
    // order wins. `item` must not be null.
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = FindIn(child, name))
            return found;
    }
    return nullptr;
}

// Null both when no item has the name and when the item found is not a T, so a failed lookup does
// not tell which it was.
template <class T = QQuickItem> T* Find(MainWindow& window, const char* name)
{
    return qobject_cast<T*>(FindIn(window.contentItem(), QString::fromLatin1(name)));
}

// The view that the page host shows now, read from the host's `item` property; null when there is
// no host or it shows no page.
QQuickItem* PageView(MainWindow& window)
{
    auto* host = Find<QQuickItem>(window, "PageHost");
    return host ? qvariant_cast<QQuickItem*>(host->property("item")) : nullptr;
}

} // namespace

// Every registered view loads over a page of its type, with no QML error,
// inside the page host; a type with no view shows nothing.
TEST(PageTemplates, EveryRegisteredViewLoadsOverItsPage)
{
    PageOwner owner;
    LoginViewModel login(&owner.navigator, std::nullopt, std::nullopt);
    ConnectingViewModel connecting(&owner.navigator);
    HomeViewModel home(&owner.navigator, {});
    MessageViewModel message(QStringLiteral("t"), QStringLiteral("m"));
    MsiMigrationViewModel migration(QUrl(QStringLiteral("https://127.0.0.1:9/")), {}, [] {},
                                    [](const QString&) { return false; });
    // One page for each registered view. A newly registered view needs its page added here, or the
    // lookup in the loop fails.
    const QList<QObject*> pages { &login, &connecting, &home, &message, &migration };

    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    for (const auto& entry : App::Views::PageViews::All()) {
        // Compares meta-objects by address, so the page must be of exactly the registered type; a
        // derived class would not match.
        const auto page = std::find_if(pages.begin(), pages.end(),
                                       [&](QObject* p) { return p->metaObject() == entry.Model; });
        ASSERT_NE(page, pages.end()) << "no page in this test for " << entry.Model->className();
        EXPECT_EQ(MainWindow::ViewFor(*page), entry.View) << entry.Model->className();
        // Compiles the view by itself as well, because a view that fails inside the host would
        // show up merely as a missing item, without the QML error text.
        QQmlComponent component(&Environment().engine, entry.View);
        EXPECT_TRUE(component.isReady()) << entry.View.toString().toStdString() << ": "
                                         << component.errorString().toStdString();
        model.SetCurrentPage(*page);
        QCoreApplication::processEvents();
        QQuickItem* view = PageView(*window);
        ASSERT_NE(view, nullptr) << entry.View.toString().toStdString();
        EXPECT_EQ(view->property("page").value<QObject*>(), *page) << entry.View.toString().toStdString();
        EXPECT_GT(view->width(), 0) << entry.View.toString().toStdString();
    }
    // The loop proves that each entry has a page; equal counts also catch a page in the list that
    // no entry covers.
    EXPECT_EQ(App::Views::PageViews::All().size(), pages.size());
    // A window model is no page, so it serves as the type without a view.
    MainWindowViewModel other;
    EXPECT_TRUE(MainWindow::ViewFor(&other).isEmpty());
    EXPECT_TRUE(MainWindow::ViewFor(nullptr).isEmpty());
    model.SetCurrentPage(nullptr);
}

TEST(MainWindowLayout, HasItsTitleAndSizes)
{
    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Tavrin"));
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(980, 600));
    const QImage icon = window->icon().pixmap(32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(icon.pixelColor(16, 16).alpha(), 0); // the brand mark, not an empty picture
}

TEST(MainWindowLayout, TheIconOffersTheUsualSidesEachTheSameMarkCentred)
{
    const QIcon icon = App::Themes::BrandIcon();
    const QList<QSize> sides { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 256, 256 } };
    // The list comparison covers the order of the sizes too, and fails on an extra size as well as
    // on a missing one.
    EXPECT_EQ(icon.availableSizes(), sides);
    for (const QSize& side : sides) {
        const QImage first = icon.pixmap(side).toImage();
        ASSERT_EQ(first.size(), side);
        // The middle pixel must be painted: (8, 8) for side 16, (128, 128) for side 256.
        EXPECT_GT(first.pixelColor(side.width() / 2, side.height() / 2).alpha(), 0) << side.width();
        // Another window's icon gives the same picture.
        EXPECT_EQ(App::Themes::BrandIcon().pixmap(side).toImage(), first) << side.width();
    }
}

TEST(MainWindowLayout, ShowsOnePageAtATimeThroughItsTemplate)
{
    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    EXPECT_EQ(PageView(*window), nullptr);

    MessageViewModel message(QStringLiteral("Title"), QStringLiteral("Text"));
    PageOwner owner;
    HomeViewModel home(&owner.navigator, [] {
        Contracts::App::AppUserProfile profile;
        profile.DisplayName = QStringLiteral("Grace Hopper");
        return profile;
    }());
    LoginViewModel login(&owner.navigator, QStringLiteral("grace@ostrel.test"), QStringLiteral("Signed out."));
    // The message page comes twice, so that going back to a page shown earlier is covered too.
    for (QObject* page : std::initializer_list<QObject*> { &message, &home, &login, &message }) {
        model.SetCurrentPage(page);
        // No events are processed after the page change, so the host must already have swapped its
        // view when SetCurrentPage returns.
        QQuickItem* view = PageView(*window);
        ASSERT_TRUE(view) << page->metaObject()->className();
        EXPECT_EQ(qvariant_cast<QObject*>(view->property("page")), page);
        // One child means that the previous view has left the host instead of staying underneath
        // the new one.
        EXPECT_EQ(Find<QQuickItem>(*window, "PageHost")->childItems().size(), 1) << page->metaObject()->className();
        // Without a notice the page gets the window's whole 1200x760.
        EXPECT_EQ(view->size(), QSizeF(1200, 760));
    }
    model.SetCurrentPage(&home);
    auto* name = Find<QQuickItem>(*window, "DisplayName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Grace Hopper"));
    // The message page was shown earlier; none of its items may still be in the tree.
    EXPECT_EQ(Find<QQuickItem>(*window, "MessageTitle"), nullptr);
    model.SetCurrentPage(nullptr);
    EXPECT_EQ(PageView(*window), nullptr);
}

TEST(MainWindowLayout, TheNoticeBarFollowsHasNotice)
{
    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    MessageViewModel message(QStringLiteral("Title"), QStringLiteral("Text"));
    model.SetCurrentPage(&message);
    auto* bar = Find<QQuickItem>(*window, "NoticeBar");
    auto* host = Find<QQuickItem>(*window, "PageHost");
    ASSERT_TRUE(bar && host);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(host->y(), 0);

    // Tags and an entity, which rich text would interpret; the bar has to show them as typed.
    const QString outside = QStringLiteral("<b>Refused</b> &amp; more");
    model.SetNotice(outside);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->height(), 18);
    EXPECT_EQ(host->y(), bar->height()); // the page moves below it
    // The bar takes its height from the page: a bar 40 high would put the host at y 40 with a
    // height of 720.
    EXPECT_EQ(host->height(), 760 - bar->height());
    auto* text = Find<QQuickItem>(*window, "NoticeText");
    EXPECT_EQ(text->property("text").toString(), outside);
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));

    // An empty notice hides the bar just as an absent one does. The bar is shown again in between,
    // so that the nullopt check starts from a visible bar.
    model.SetNotice(QString());
    EXPECT_FALSE(bar->isVisible());
    model.SetNotice(QStringLiteral("Again"));
    EXPECT_TRUE(bar->isVisible());
    model.SetNotice(std::nullopt);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(host->y(), 0);
}

TEST(MessageViewLayout, ShowsTheTitleAndMessageAsPlainText)
{
    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    MessageViewModel message(
        QStringLiteral("Update <i>in</i> progress"), QStringLiteral("<a href=\"x\">Tavrin</a> is being installed."));
    model.SetCurrentPage(&message);
    auto* title = Find<QQuickItem>(*window, "MessageTitle");
    auto* text = Find<QQuickItem>(*window, "MessageText");
    auto* card = Find<QQuickItem>(*window, "MessageCard");
    ASSERT_TRUE(title && text && card);
    EXPECT_EQ(title->property("text").toString(), message.Title());
    EXPECT_EQ(text->property("text").toString(), message.Message());
    // The `text` property returns the raw string in any format, so equal text alone would not show
    // that the tags stay literal; the format check does.
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(card->width(), 480);
    // Centred in the window.
    const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    // Half of the 1200x760 window is (600, 380), so the card, 480 wide, spans x 360 to 840. The
    // tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(centre.x(), 600, 1);
    EXPECT_NEAR(centre.y(), 380, 1);
}

// Each page in a light and a dark variant, for a person to look at; the
// pictures go to OSTREL_VIEW_SHOTS when it names a folder.
TEST(MainWindowPictures, RenderEveryPageInLightAndDark)
{
    // Removed with its contents when the test ends, so pictures last only if the variable names a
    // folder.
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsEmpty("OSTREL_VIEW_SHOTS") ? temporary.path()
                                                                            : qEnvironmentVariable("OSTREL_VIEW_SHOTS");
    QDir().mkpath(folder);
    MainWindowViewModel model;
    auto window = CreateWindow(&model);
    ASSERT_TRUE(window);
    window->show();
    MessageViewModel message(QStringLiteral("Installing an update"),
        QStringLiteral(
            "The updater is installing a newer version of Tavrin Console. It starts again by itself in a moment."));
    PageOwner owner;
    LoginViewModel login(&owner.navigator, QStringLiteral("grace@ostrel.test"),
        QStringLiteral("Your session has ended (expiry, sign-out from the portal or account change). Sign in again."));
    ConnectingViewModel connecting(&owner.navigator);
    HomeViewModel home(&owner.navigator, [] {
        Contracts::App::AppUserProfile profile;
        profile.DisplayName = QStringLiteral("Grace Hopper");
        return profile;
    }());
    // The home page with and without the window's notice bar over it.
    const struct {
        const char* name;
        QObject* page;
        bool notice;
    } pages[] { { "message", &message, false }, { "login", &login, false }, { "connecting", &connecting, false },
        { "home", &home, false }, { "home-notice", &home, true } };
    for (bool dark : { false, true }) {
        UseVariant(dark);
        for (const auto& [name, page, notice] : pages) {
            model.SetCurrentPage(page);
            // Set on each pass, also to nullopt: otherwise the notice of "home-notice" in the
            // light round would still be there for "message" in the dark one.
            model.SetNotice(notice ? std::optional<QString>(QStringLiteral(
                                "A newer version of the application is required. Restart the application to update it."))
                                   : std::nullopt);
            // Lets the new page and the notice settle in the layout before the window is grabbed.
            QCoreApplication::processEvents();
            const QImage picture = window->grabWindow();
            ASSERT_EQ(picture.size(), QSize(1200, 760)) << name;
            // The page colour of the variant fills the corner (the sign-in
            // page's brand column on the left is always dark).
            EXPECT_EQ(picture.pixelColor(picture.width() - 3, picture.height() - 3).lightness() < 128, dark) << name;
            // Gives names such as home-notice-dark.png, ten pictures in all. The three arguments
            // are filled in by one call, so a percent sign with a digit in the folder's path is
            // not taken for a placeholder.
            EXPECT_TRUE(
                picture.save(QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(name), dark ? "dark" : "light")));
        }
    }
    // Later tests in the same process would otherwise run with the dark variant.
    UseVariant(false);
}

// Needs a real window system (xvfb-run); skipped offscreen.
TEST(MainWindowOnScreen, BringToFrontRestoresAMinimisedWindow)
{
    if (qEnvironmentVariableIsEmpty("OSTREL_VIEWS_ON_SCREEN"))
        GTEST_SKIP() << "runs under Xvfb";
    MainWindowViewModel model;
    // Not shown yet, so that its first appearance is already minimised.
    auto window = CreateWindow(&model, false);
    ASSERT_TRUE(window);
    window->showMinimized();
    // The window system applies the state in its own time, so the test waits for it. It stops here
    // on failure, since restoring a window that was never minimised would prove nothing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return window->windowStates().testFlag(Qt::WindowMinimized); }, 2s));
    window->BringToFront();
    EXPECT_TRUE(OstrelTest::WaitUntil(
        [&] { return window->isVisible() && !window->windowStates().testFlag(Qt::WindowMinimized); }, 3s));
    // Coming to the front must not leave the window pinned above all others.
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));

    // The second case: a hidden window rather than a minimised one. Exposure is the stronger
    // check, as isVisible() can be true before the window system has put anything on screen.
    window->hide();
    window->BringToFront();
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return window->isExposed(); }, 3s));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
}
