#include "DeviceAccessWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "common/Tasks.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Ostrel::App::Views {

QUrl DeviceAccessWindow::FileUrl()
{
    return QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Devices/DeviceAccessWindow.qml"));
}

std::unique_ptr<DeviceAccessWindow> DeviceAccessWindow::Create(
    QQmlEngine& engine, ViewModels::DeviceAccessViewModel* viewModel, QWindow* owner)
{
    QQmlComponent component(&engine, FileUrl());
    // The view model is in place before the markup's bindings read it.
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* window = qobject_cast<DeviceAccessWindow*>(made.get());
    if (window)
        window->m_viewModel = viewModel;
    if (made)
        component.completeCreate();
    if (!window) {
        qWarning("DeviceAccessWindow: %s", qPrintable(component.errorString()));
        return nullptr;
    }
    made.release();
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    if (owner)
        window->setTransientParent(owner);
    if (QQuickItem* close = window->CloseButton())
        connect(close, SIGNAL(clicked()), window, SLOT(close()));
    return std::unique_ptr<DeviceAccessWindow>(window);
}

DeviceAccessWindow::DeviceAccessWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
}

QQuickItem* DeviceAccessWindow::CloseButton() const
{
    // Items of a window's markup are its children as objects, not its content item's.
    return findChild<QQuickItem*>(QStringLiteral("CloseButton"));
}

bool DeviceAccessWindow::event(QEvent* event)
{
    const bool handled = QQuickWindow::event(event);
    if (event->type() == QEvent::Show && !m_loaded && m_viewModel) {
        m_loaded = true;
        // What the view model does not show itself (cancellation, an ended
        // session, no memory) goes to the unobserved-task hook.
        FireAndForget(m_viewModel->LoadAsync(), QStringLiteral("DeviceAccessWindow"));
    }
    if (event->type() == QEvent::Close && event->isAccepted() && !m_closed) {
        m_closed = true;
        emit Closed();
    }
    return handled;
}

void DeviceAccessWindow::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        Themes::CentreOnOwner(*this);
    }
    QQuickWindow::showEvent(event);
}

} // namespace Ostrel::App::Views
