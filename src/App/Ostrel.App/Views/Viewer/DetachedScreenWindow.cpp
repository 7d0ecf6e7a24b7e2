/*
 * Shows a screen surface in a separate top-level window that borrows it and does not own it.
 * Create builds the window from QML, moves the surface into its content item and ties the
 * surface's size to that item's size. Closing is reported once through Closed, and the destructor
 * lets the surface go again.
 */
#include "DetachedScreenWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/WindowMarkup.h"
#include "common/Errors.h"


namespace Ostrel::App::Views {

QUrl DetachedScreenWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Viewer/DetachedScreenWindow.qml"));
}

std::unique_ptr<DetachedScreenWindow> DetachedScreenWindow::Create(
    QQmlEngine& engine, const QString& title, ScreenSurface* surface)
{
    if (!surface)
        throw ArgumentError(QStringLiteral("surface"));
    std::unique_ptr<DetachedScreenWindow> owned
        = CreateFromMarkup<DetachedScreenWindow>(engine, FileUrl(), QStringLiteral("detached screen window"));
    owned->setTitle(title);
    owned->m_surface = surface;
    surface->setParentItem(owned->contentItem());
    // The size signals tell of later changes only, so the first fit is made by hand.
    owned->Fill();
    connect(owned->contentItem(), &QQuickItem::widthChanged, owned.get(), &DetachedScreenWindow::Fill);
    connect(owned->contentItem(), &QQuickItem::heightChanged, owned.get(), &DetachedScreenWindow::Fill);
    return owned;
}

DetachedScreenWindow::DetachedScreenWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
}

DetachedScreenWindow::~DetachedScreenWindow()
{
    // The surface is the viewer's: it goes with this window's items.
    if (m_surface)
        m_surface->setParentItem(nullptr);
}

void DetachedScreenWindow::Fill()
{
    if (m_surface)
        m_surface->setSize(contentItem()->size());
}

bool DetachedScreenWindow::event(QEvent* event)
{
    // The base class runs first because a handler may refuse the close by ignoring the event;
    // m_closed keeps a second accepted close from emitting again.
    const bool handled = QQuickWindow::event(event);
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        emit Closed();
    }
    return handled;
}

void DetachedScreenWindow::showEvent(QShowEvent* event)
{
    QQuickWindow::showEvent(event);
    if (m_surface)
        m_surface->forceActiveFocus();
}

} // namespace Ostrel::App::Views
