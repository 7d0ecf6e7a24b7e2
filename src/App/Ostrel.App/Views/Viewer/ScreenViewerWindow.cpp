/*
 * Hosts one screen viewer view in its own window and ties the two lifetimes together. Create
 * builds the window from markup and hands it the view, and the first show starts the view. A close
 * request is refused while the view is live and asks it to stop instead. The view's Closed signal
 * then queues a second close, which is let through and ends in the window's own Closed signal.
 */
#include "ScreenViewerWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "App/Ostrel.App/Views/Viewer/WindowMarkup.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QCloseEvent>

namespace Ostrel::App::Views {

QUrl ScreenViewerWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Viewer/ScreenViewerWindow.qml"));
}

std::unique_ptr<ScreenViewerWindow> ScreenViewerWindow::Create(QQmlEngine& engine, ScreenViewerView* view)
{
    if (!view)
        throw ArgumentError(QStringLiteral("view"));
    std::unique_ptr<ScreenViewerWindow> owned
        = CreateFromMarkup<ScreenViewerWindow>(engine, FileUrl(), QStringLiteral("screen viewer window"));
    owned->Host(view);
    return owned;
}

ScreenViewerWindow::ScreenViewerWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
    connect(this, &QWindow::windowStateChanged, this, &ScreenViewerWindow::OnWindowStateChanged);
}

// The tracked pointer is null if the view has already been destroyed, and deleting null does
// nothing.
ScreenViewerWindow::~ScreenViewerWindow()
{
    // The view goes first, while its window still exists.
    delete m_view.data();
}

ScreenViewerView* ScreenViewerWindow::View() const
{
    return m_view.data();
}

void ScreenViewerWindow::Host(ScreenViewerView* view)
{
    m_view = view;
    setTitle(view->Title());
    view->SetHost(this);
    view->setParentItem(contentItem());
    // The connections below report later size changes only, so the current size is applied here.
    Fill();
    connect(contentItem(), &QQuickItem::widthChanged, this, &ScreenViewerWindow::Fill);
    connect(contentItem(), &QQuickItem::heightChanged, this, &ScreenViewerWindow::Fill);
    connect(view, &ScreenViewerView::Closed, this, [this] {
        // Set before the queued close, or event() would refuse that close as well.
        m_viewClosed = true;
        // After the event that raised it has finished.
        QMetaObject::invokeMethod(this, [this] { ProgramClosing::Close(this); }, Qt::QueuedConnection);
    });
}

void ScreenViewerWindow::Fill()
{
    if (m_view)
        m_view->setSize(contentItem()->size());
}

void ScreenViewerWindow::SetFullScreen(ScreenViewerView* view, bool on)
{
    if (!m_view || view != m_view)
        return;
    // Already so: the view only follows.
    if (!ChangeFullScreen(*this, on, m_restoreState))
        m_view->ApplyFullScreen(on);
}

void ScreenViewerWindow::OnWindowStateChanged(Qt::WindowState state)
{
    // Minimizing leaves the view's mode alone: going from full screen to minimized and back to
    // normal passes on true, nothing, then false.
    if (state != Qt::WindowMinimized && m_view)
        m_view->ApplyFullScreen(state == Qt::WindowFullScreen);
}

void ScreenViewerWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    // A window hidden and shown again gets another show event, and the view must not be started
    // twice.
    if (m_opened)
        return;
    m_opened = true;
    Themes::CentreOnOwner(*this);
    if (!m_view)
        return;
    m_view->SetShown(true);
    FireAndForget(m_view->StartAsync(), QStringLiteral("screen viewer window"));
}

bool ScreenViewerWindow::event(QEvent* event)
{
    // Each refused attempt asks the view to stop again. With the view already destroyed there is
    // nothing to wait for, and the close goes ahead.
    if (event->type() == QEvent::Close && !m_viewClosed && m_view) {
        // The window goes once the view has stopped.
        event->ignore();
        FireAndForget(m_view->StopAsync(), QStringLiteral("screen viewer window"));
        return true;
    }
    const bool handled = QQuickWindow::event(event);
    // Acceptance is read after the base class has run, since a closing handler may still refuse.
    // The flag keeps Closed to a single emission.
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        if (m_view)
            FireAndForget(m_view->StopAsync(), QStringLiteral("screen viewer window"));
        emit Closed();
    }
    return handled;
}

} // namespace Ostrel::App::Views
