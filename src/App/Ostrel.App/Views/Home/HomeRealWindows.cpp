/*
 * Fills a table of callbacks that build and open the program's windows, and hides them behind
 * interfaces where the caller goes on driving them. Callbacks that need a QML engine look it up
 * through a weak pointer to the home view on each call, so they return null or do nothing once the
 * view is gone. A viewer is first built without a window and is owned by its handle, until a
 * viewer window or a tabs window takes it over. Exceptions thrown while a window is built are
 * reported and become an empty result.
 */
#include "HomeRealWindows.h"

#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/Views/Chat/ChatWindow.h"
#include "App/Ostrel.App/Views/Devices/DeviceAccessWindow.h"
#include "App/Ostrel.App/Views/Files/FileCommanderWindow.h"
#include "App/Ostrel.App/Views/Support/AdminCredentialsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenTabsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerWindow.h"
#include "common/PostToUi.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <exception>
#include <type_traits>

namespace Ostrel::App::Views {

namespace {

using namespace ViewModels;

// One screen viewer view as the window manager drives it. The handle keeps
// the view until a window takes it, and goes with the view.
class ViewerHandle final : public IScreenViewer {
public:
    // m_view is declared before m_pending, so it reads the pointer before the move empties `view`.
    ViewerHandle(std::unique_ptr<ScreenViewerView> view, QObject* parent)
        : IScreenViewer(parent)
        , m_view(view.get())
        , m_pending(std::move(view))
    {
        connect(m_view, &ScreenViewerView::Closed, this, &IScreenViewer::Closed);
        // Ties the handle's life to the view's; the deletion is deferred because the signal can
        // come in the middle of a call made through the handle.
        connect(m_view, &QObject::destroyed, this, &QObject::deleteLater);
    }

    ScreenViewerView* View() const { return m_view; }
    // The view for the window that hosts it from now on; null once taken.
    std::unique_ptr<ScreenViewerView> Take() { return std::move(m_pending); }
    void SetHost(IHomeWindow* host) { m_host = host; }

    void Close() override
    {
        if (m_view)
            m_view->Close();
    }
    void Reconnect() override
    {
        if (m_view)
            m_view->Reconnect();
    }
    bool ShowChat() override { return m_view && m_view->ShowChat(); }
    void ShowNotice(const QString& text) override
    {
        if (m_view)
            m_view->ShowNotice(text);
    }
    IHomeWindow* Host() const override { return m_host; }

private:
    // Stays set after Take, so calls still reach the view inside its window, and turns null when
    // the view is destroyed.
    QPointer<ScreenViewerView> m_view;
    // Owns the view only until Take; a handle that goes before that deletes the view with it.
    std::unique_ptr<ScreenViewerView> m_pending;
    QPointer<IHomeWindow> m_host;
};

// Forwards the window calls to the owned window inside, and goes with it.
template <class Base> class WindowAdapter : public Base {
public:
    explicit WindowAdapter(OwnedWindow* inner)
        : Base(inner)
        , m_inner(inner)
    {
        // Passes the signal on, so a listener on the adapter hears that the inner window closed.
        QObject::connect(inner, &IHomeWindow::Closed, this, &IHomeWindow::Closed);
    }

    void Show() override { m_inner->Show(); }
    void RestoreAndRaise() override { m_inner->RestoreAndRaise(); }
    void Raise() override { m_inner->Raise(); }
    void Close() override { m_inner->Close(); }

protected:
    OwnedWindow* Inner() const { return m_inner; }

private:
    // A plain pointer is enough, because the adapter is a QObject child of this window and is
    // deleted with it.
    OwnedWindow* m_inner;
};

class TabsHandle final : public WindowAdapter<IScreenTabs> {
public:
    TabsHandle(OwnedWindow* inner, ScreenTabsWindow* window)
        : WindowAdapter(inner)
        , m_window(window)
    {
    }

    void Add(IScreenViewer* viewer) override
    {
        // A viewer that was not made by this table fails the cast and is ignored.
        auto* handle = dynamic_cast<ViewerHandle*>(viewer);
        if (!handle || !m_window)
            return;
        // Taken only after the window is known to exist, since a view taken with nowhere to go
        // would be deleted on return. A second Add of the same viewer gets null here and changes
        // nothing.
        std::unique_ptr<ScreenViewerView> view = handle->Take();
        if (!view)
            return;
        m_window->Add(view.release());
        handle->SetHost(this);
    }

    void Present(IScreenViewer* viewer) override
    {
        auto* handle = dynamic_cast<ViewerHandle*>(viewer);
        // Uses View instead of Take, because the view already belongs to the window once it has
        // been added.
        if (handle && handle->View() && m_window)
            m_window->Present(handle->View());
    }

private:
    QPointer<ScreenTabsWindow> m_window;
};

class ChatHandle final : public WindowAdapter<IChatWindow> {
public:
    ChatHandle(OwnedWindow* inner, ChatWindow* window, bool activate)
        : WindowAdapter(inner)
        , m_window(window)
        , m_activate(activate)
    {
    }

    // The choice made at creation holds for each later Show: without activation the chat window is
    // shown directly, bypassing the inner window's Show.
    void Show() override
    {
        if (m_activate)
            Inner()->Show();
        else if (m_window)
            m_window->show();
    }

    void Watch() override
    {
        if (m_window)
            m_window->Watch();
    }

private:
    QPointer<ChatWindow> m_window;
    bool m_activate;
};

// A window that could not be built is reported and opens nothing.
template <class Make> auto Guarded(Make make) -> decltype(make())
{
    try {
        return make();
    } catch (...) {
        ReportUiError(std::current_exception());
        // A void maker has nothing to return; the others give an empty value, which is null for
        // the pointers used here.
        if constexpr (!std::is_void_v<decltype(make())>)
            return {};
    }
}

} // namespace

HomeWindows RealHomeWindows(QQuickItem& view)
{
    // The callbacks may be kept longer than the view, so they hold it weakly.
    QPointer<QQuickItem> on(&view);
    auto engine = [on]() -> QQmlEngine* { return on ? qmlEngine(on) : nullptr; };

    HomeWindows windows;
    windows.CreateViewer = [on, engine](const ScreenViewRequest& request) -> IScreenViewer* {
        QQmlEngine* qml = engine();
        if (!qml)
            return nullptr;
        // Capturing by reference works because Guarded runs the lambda before it returns.
        return Guarded([&]() -> IScreenViewer* {
            std::unique_ptr<ScreenViewerView> made = ScreenViewerView::Create(*qml, request.Title,
                request.CreateViewer, request.Chat, request.Restart, request.Lock, request.SecureAttention);
            if (!made)
                return nullptr;
            made->SetMachineName(request.MachineName);
            made->SetComputerInfo(request.ComputerInfo);
            made->SetLinuxAgent(request.IsLinuxAgent);
            made->SetTransferActions(request.Transfer);
            // The switch is looked up by name; without it the starting sound setting is simply not
            // applied.
            if (QObject* sound = made->Control(QStringLiteral("AudioSwitch")))
                sound->setProperty("checked", request.ClientSoundAtStart);
            // The home view becomes the parent, so a viewer that is not put in a window goes away
            // with it.
            return new ViewerHandle(std::move(made), on.data());
        });
    };
    windows.CreateViewerWindow = [engine](IScreenViewer* viewer) -> IHomeWindow* {
        auto* handle = dynamic_cast<ViewerHandle*>(viewer);
        QQmlEngine* qml = engine();
        if (!handle || !handle->View() || !qml)
            return nullptr;
        return Guarded([&]() -> IHomeWindow* {
            std::unique_ptr<ScreenViewerWindow> window = ScreenViewerWindow::Create(*qml, handle->View());
            // The view is taken only after this point, so if building the window fails or throws,
            // the handle still owns it.
            if (!window)
                return nullptr;
            // The window holds the view as its child from now on.
            handle->Take().release();
            OwnedWindow* own = OwnedWindow::Wrap(std::move(window));
            handle->SetHost(own);
            return own;
        });
    };
    windows.CreateTabs = [engine]() -> IScreenTabs* {
        QQmlEngine* qml = engine();
        if (!qml)
            return nullptr;
        return Guarded([&]() -> IScreenTabs* {
            std::unique_ptr<ScreenTabsWindow> window = ScreenTabsWindow::Create(*qml);
            // Fetched before the move below, which leaves `window` empty; the handle needs the
            // concrete type as well as the wrapper.
            ScreenTabsWindow* tabs = window.get();
            OwnedWindow* inner = OwnedWindow::Wrap(std::move(window));
            return inner ? new TabsHandle(inner, tabs) : nullptr;
        });
    };
    windows.CreateChat = [engine](ChatSessionViewModel* chat, bool activate) -> IChatWindow* {
        QQmlEngine* qml = engine();
        if (!qml || !chat)
            return nullptr;
        return Guarded([&]() -> IChatWindow* {
            std::unique_ptr<ChatWindow> window = ChatWindow::Create(*qml, chat, activate);
            ChatWindow* made = window.get();
            OwnedWindow* inner = OwnedWindow::Wrap(std::move(window));
            return inner ? new ChatHandle(inner, made, activate) : nullptr;
        });
    };
    windows.OpenFiles = [](ChatSessionViewModel* chat, QWindow* owner) {
        // No engine is looked up here, because the commander window uses the one given to its
        // SetEngine. The argument error for a null chat ends in Guarded.
        Guarded([&] { FileCommanderWindow::Open(chat, owner); });
    };
    windows.CloseFilesFor = [](const QUuid& requestId) { FileCommanderWindow::CloseFor(requestId); };
    windows.CreateAccess = [engine](DeviceAccessViewModel* model, QWindow* owner) -> IHomeWindow* {
        QQmlEngine* qml = engine();
        if (!qml || !model)
            return nullptr;
        return Guarded([&] { return OwnedWindow::Wrap(DeviceAccessWindow::Create(*qml, model, owner)); });
    };
    windows.ShowCredentials = [engine](const QString& target, const QString& warning, SendCredentials send,
                                  QWindow* owner) {
        QQmlEngine* qml = engine();
        if (!qml)
            return;
        Guarded([&] {
            std::unique_ptr<AdminCredentialsWindow> made
                = AdminCredentialsWindow::Create(*qml, owner, target, warning, std::move(send));
            if (!made)
                return;
            AdminCredentialsWindow* window = made.release();
            // Nothing here keeps the window, so it deletes itself once closed; deleteLater waits
            // until the code that emitted Closed has returned.
            QObject::connect(window, &AdminCredentialsWindow::Closed, window, &QObject::deleteLater);
            window->show();
        });
    };
    return windows;
}

} // namespace Ostrel::App::Views
