#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWindow>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>


namespace Ostrel::App::ViewModels {
class ChatSessionViewModel;
class DeviceAccessViewModel;
struct ScreenViewRequest;
} // namespace Ostrel::App::ViewModels

namespace Ostrel::App::Views {

// A window the home view opened, as the view drives it. Closed is raised
// once the window closed, whoever closed it. A handle lives as long as its
// window; the view only watches it.
class IHomeWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows the window as it was made (owned or not, with the focus or not).
    virtual void Show() = 0;
    // Back to its normal state when minimised, raised, given the focus.
    virtual void RestoreAndRaise() = 0;
    // Raised and given the focus, its state left as it is.
    virtual void Raise() = 0;
    virtual void Close() = 0;

signals:
    void Closed();
};

class IScreenViewer;

// The shared window of the screens shown as tabs.
class IScreenTabs : public IHomeWindow {
    Q_OBJECT
public:
    using IHomeWindow::IHomeWindow;

    // A new tab for the viewer, selected; the window becomes its host and
    // shows itself when hidden.
    virtual void Add(IScreenViewer* viewer) = 0;
    // Selects the viewer's tab, then restores and raises the window.
    virtual void Present(IScreenViewer* viewer) = 0;
};

// The screen viewer of one support request. Closed is raised once its
// session stopped, after its window or tab closed or after Close.
class IScreenViewer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Closes its own window, else stops its session (once).
    virtual void Close() = 0;
    // Restarts a lost or failed session; otherwise nothing.
    virtual void Reconnect() = 0;
    // Switches its chat panel on; whether the panel is then visible.
    virtual bool ShowChat() = 0;
    // A notice line for a while; an empty text does nothing.
    virtual void ShowNotice(const QString& text) = 0;
    // Its own window or the tabs window; none before either took it.
    virtual IHomeWindow* Host() const = 0;

signals:
    void Closed();
};

// The chat window of one request.
class IChatWindow : public IHomeWindow {
    Q_OBJECT
public:
    using IHomeWindow::IHomeWindow;

    // Tells the chat, once, that the technician looks at the window.
    virtual void Watch() = 0;
};

// What the credentials dialog sends: user, domain and password to the
// support panel; the failure text, none once sent.
using SendCredentials = std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString)>;

// How the home view makes the windows of the support sessions, one
// function each. The view never keeps what it hands in beyond the call,
// except the handles returned. An empty function opens nothing.
struct HomeWindows {
    // A viewer built from the request's parts, not shown yet.
    std::function<IScreenViewer*(const ViewModels::ScreenViewRequest&)> CreateViewer;
    // The viewer's own window, without an owner; it becomes the viewer's host.
    std::function<IHomeWindow*(IScreenViewer*)> CreateViewerWindow;
    std::function<IScreenTabs*()> CreateTabs;
    // Shown without taking the focus when `activate` is false.
    std::function<IChatWindow*(ViewModels::ChatSessionViewModel*, bool activate)> CreateChat;
    // The file commander of a request: opened (or brought forward), closed without asking.
    std::function<void(ViewModels::ChatSessionViewModel*, QWindow* owner)> OpenFiles;
    std::function<void(const QUuid&)> CloseFilesFor;
    // Owned by `owner`, not modal.
    std::function<IHomeWindow*(ViewModels::DeviceAccessViewModel*, QWindow* owner)> CreateAccess;
    // Owned by `owner` when one is given.
    std::function<IHomeWindow*(QWindow* owner)> CreateNotices;
    // Shows the dialog modally over `owner`, without waiting for it.
    std::function<void(const QString& target, const QString& warning, SendCredentials send, QWindow* owner)>
        ShowCredentials;
};

// Puts a text on the clipboard; throws when the clipboard refuses it.
using ClipboardWriter = std::function<void(const QString&)>;

// The system clipboard of the application; none without one.
ClipboardWriter SystemClipboard();

// Back to its normal state when minimised, raised, given the focus.
void RestoreAndRaise(QWindow& window);

// A window of ours behind the handle: `window` is kept until it closed,
// then goes with its handle. `closed` connects the window's own close
// signal to the handle's Closed.
class OwnedWindow final : public IHomeWindow {
    Q_OBJECT
public:
    template <class Window> static OwnedWindow* Wrap(std::unique_ptr<Window> window)
    {
        if (!window)
            return nullptr;
        auto* handle = new OwnedWindow(window.get());
        QObject::connect(window.get(), &Window::Closed, handle, &OwnedWindow::OnClosed);
        window.release();
        return handle;
    }
    ~OwnedWindow() override;

    QWindow* Window() const { return m_window; }
    void Show() override;
    void RestoreAndRaise() override;
    void Raise() override;
    void Close() override;

private:
    explicit OwnedWindow(QWindow* window);
    void OnClosed();

    QPointer<QWindow> m_window;
    bool m_closed = false;
};

} // namespace Ostrel::App::Views
