// The viewer's screens and windows over scripted sessions: the view
// fixture of the viewer tests, with layouts, pointer moves over the video
// host, and the viewer windows hosted as the home page hosts them.
#pragma once

#include "App/Ostrel.App/Views/Viewer/DetachedScreenWindow.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/ScreenTab.h"
#include "App/Ostrel.App/Views/Viewer/ScreenTabsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerWindow.h"
#include "support/TestSupport.h"
#include "viewerview/ViewerView.h"

#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <vector>

namespace ViewerWindowsTests {

using namespace std::chrono_literals;
using Ostrel::App::Views::DetachedScreenWindow;
using Ostrel::App::Views::ProgramClosing;
using Ostrel::App::Views::ScreenTab;
using Ostrel::App::Views::ScreenTabsWindow;
using Ostrel::App::Views::ScreenViewerWindow;
using Ostrel::App::Core::Realtime::IScreenSession;
using Ostrel::Contracts::Screen::ScreenInfo;
using ViewerViewTests::Item;
using ViewerViewTests::Probe;
using ViewerViewTests::ScreenViewerView;

// Screen `index`, 1920 x 1080 unless told, placed in a row by its index.
inline ScreenInfo Monitor(int index, bool primary = false, int x = -1, int width = 1920, int height = 1080)
{
    ScreenInfo screen;
    screen.Index = index;
    screen.X = x >= 0 ? x : index * 1920;
    screen.Width = width;
    screen.Height = height;
    screen.IsPrimary = primary;
    return screen;
}

// `count` monitors, `primary` the primary one.
inline QList<ScreenInfo> Monitors(int count, int primary)
{
    QList<ScreenInfo> screens;
    for (int index = 0; index < count; ++index)
        screens.append(Monitor(index, index == primary));
    return screens;
}

// What the agent reports of one screen's modes.
inline Ostrel::Contracts::Screen::ScreenResolutions Resolutions(int screen, Ostrel::Contracts::Screen::ScreenSize current,
    QList<Ostrel::Contracts::Screen::ScreenSize> modes, std::optional<Ostrel::Contracts::Screen::ScreenSize> original = std::nullopt)
{
    Ostrel::Contracts::Screen::ScreenResolutions resolutions;
    resolutions.Screen = screen;
    resolutions.Current = current;
    resolutions.Modes = std::move(modes);
    resolutions.Original = original;
    return resolutions;
}

// Lets the chat go of a voice rig's link before the rig goes.
struct DetachAtEnd {
    Ostrel::App::ViewModels::ChatSessionViewModel* chat;
    ~DetachAtEnd() { chat->DetachVoiceLink(); }
};

class ScreensTest : public ViewerViewTests::ViewerViewTest {
public:
    using ViewerViewTest::Settle;

    // The current session announces the layout.
    void Layout(const QList<ScreenInfo>& screens)
    {
        ASSERT_FALSE(live.empty());
        IScreenSession* session = live.back();
        emit session->LayoutChanged(session, screens);
        Settle();
    }

protected:
    void SetUp() override
    {
        ViewerViewTest::SetUp();
        ScreenViewerView::Choices() = {};
        ProgramClosing::Reset();
    }
    void TearDown() override
    {
        ViewerViewTest::TearDown();
        ScreenViewerView::Choices() = {};
        ProgramClosing::Reset();
    }

    // In the test's window, shown and started.
    void Open(ScreenViewerView& view)
    {
        Place(view);
        view.SetShown(true);
        Start(view);
    }

    void Finish(ScreenViewerView& view)
    {
        auto stop = view.StopAsync();
        Settle();
        ASSERT_TRUE(stop.isReady());
    }

    static QList<int> MainScreens(ScreenViewerView& view)
    {
        QList<int> screens;
        for (QQuickItem* child : Item(view, "ScreenArea")->childItems())
            if (auto* surface = qobject_cast<Ostrel::App::Views::ScreenSurface*>(child))
                screens.append(surface->ScreenIndex());
        return screens;
    }

    static QQuickItem* MenuItemAt(ScreenViewerView& view, int position)
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(view.Control(QStringLiteral("MenuScreens")), "itemAt", Q_RETURN_ARG(QQuickItem*, item),
            Q_ARG(int, position));
        return item;
    }

    // A blue picture on every main-area surface, the overlay text hidden.
    static void Paint(ScreenViewerView& view)
    {
        for (QQuickItem* child : Item(view, "ScreenArea")->childItems())
            if (auto* surface = qobject_cast<Ostrel::App::Views::ScreenSurface*>(child))
                surface->Present(SurfaceTest::Solid(1920, 1080, QColor(40, 110, 200)));
        Item(view, "Overlay")->setProperty("shown", false);
    }

    // Pictures under <temp>/<folder> with each menu opened in turn (a
    // submenu through its own object) and, when given, the submenu of
    // `entry` in the last one; all closed again after.
    void ShootMenus(const QString& folder, const QString& state, QList<QObject*> menus, int entry = -1)
    {
        for (QObject* menu : menus) {
            ASSERT_TRUE(menu);
            QMetaObject::invokeMethod(menu, "open");
            Settle();
        }
        if (entry >= 0) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menus.last(), "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, entry));
            ASSERT_TRUE(item);
            QObject* submenu = item->property("subMenu").value<QObject*>();
            ASSERT_TRUE(submenu);
            QMetaObject::invokeMethod(submenu, "open");
            Settle();
            menus.append(submenu);
        }
        ViewTest::Pictures(window, folder, state, [this] { Settle(); });
        for (auto at = menus.rbegin(); at != menus.rend(); ++at)
            QMetaObject::invokeMethod(*at, "close");
        Settle();
    }

    static QStringList MenuLabels(ScreenViewerView& view)
    {
        QStringList labels;
        const int count = view.Control(QStringLiteral("MenuScreens"))->property("count").toInt();
        for (int position = 0; position < count; ++position)
            if (QQuickItem* item = MenuItemAt(view, position))
                labels.append(item->property("text").toString());
        return labels;
    }

    // The position of the checked item of the screens menu, or -1.
    static int MenuChecked(ScreenViewerView& view)
    {
        const int count = view.Control(QStringLiteral("MenuScreens"))->property("count").toInt();
        for (int position = 0; position < count; ++position)
            if (QQuickItem* item = MenuItemAt(view, position); item && item->property("checked").toBool())
                return position;
        return -1;
    }

    // The pointer at that height over the video host, whatever takes the move.
    void MoveTo(ScreenViewerView& view, qreal y)
    {
        QQuickItem* host = Item(view, "VideoHost");
        const QPointF scene = host->mapToScene(QPointF(host->width() / 2, y));
        QMouseEvent move(QEvent::MouseMove, scene, window.mapToGlobal(scene), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
    }
};

class ScreensOnTheRealClock : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        ScreenViewerView::UseTime(Ostrel::TimeSource::System());
    }
};

// Viewers hosted as the home page hosts them: each in a window of its own,
// or as tabs of the shared window. The windows own their views.
class WindowsTest : public ScreensTest {
protected:
    void TearDown() override
    {
        ProgramClosing::ShutDown();
        Settle();
        tabs.reset();
        own.clear();
        Settle();
        ScreensTest::TearDown();
    }

    ScreenViewerView* NewView(const QString& title, const QString& machine = {},
        Ostrel::App::ViewModels::ChatSessionViewModel* viewChat = nullptr)
    {
        ScreenViewerView* view = ScreenViewerView::Create(engine, title,
            Factory([fail = sessionFailure](ViewerViewTests::SessionLog& log) { log.failStart = fail; }),
            viewChat ? viewChat : &chat).release();
        view->SetMachineName(machine);
        QObject::connect(view, &ScreenViewerView::Closed, view, [this, view] { closed.push_back(view); });
        return view;
    }

    ScreenTabsWindow& Tabs()
    {
        if (!tabs) {
            tabs = ScreenTabsWindow::Create(engine);
            QObject::connect(tabs.get(), &ScreenTabsWindow::Closed, tabs.get(), [this] { tabsClosed = true; });
        }
        return *tabs;
    }

    ScreenViewerView* AddTab(const QString& title, const QString& machine = {},
        Ostrel::App::ViewModels::ChatSessionViewModel* viewChat = nullptr)
    {
        ScreenViewerView* view = NewView(title, machine, viewChat);
        Tabs().Add(view);
        Settle();
        return view;
    }

    ScreenViewerWindow& OwnWindow(const QString& title)
    {
        own.push_back(ScreenViewerWindow::Create(engine, NewView(title)));
        ScreenViewerWindow& made = *own.back();
        made.show();
        Settle();
        return made;
    }

    QList<ScreenViewerView*> TabViews() const { return tabs ? tabs->Tabs().Tabs() : QList<ScreenViewerView*>(); }
    QStringList TabLabels() const
    {
        QStringList labels;
        if (tabs)
            for (ScreenTab* tab : tabs->TabItems().Rows())
                labels.append(tab->Label());
        return labels;
    }

    std::unique_ptr<ScreenTabsWindow> tabs;
    bool tabsClosed = false;
    // The sessions of the views made from now on fail to start.
    bool sessionFailure = false;
    std::vector<std::unique_ptr<ScreenViewerWindow>> own;
};

} // namespace ViewerWindowsTests
