#include "MainWindow.h"

#include <QScreen>

#include <array>
#include <utility>

namespace Ostrel::App::Views {

MainWindow::MainWindow(QWindow* parent)
    : QQuickWindow(parent)
{
}

void MainWindow::SetDataContext(QObject* context)
{
    if (m_dataContext == context)
        return;
    m_dataContext = context;
    emit DataContextChanged();
}

QUrl MainWindow::ViewFor(const QObject* page)
{
    static constexpr std::array<std::pair<const char*, const char*>, 5> templates { {
        { "Ostrel::App::ViewModels::LoginViewModel", "LoginView.qml" },
        { "Ostrel::App::ViewModels::ConnectingViewModel", "ConnectingView.qml" },
        { "Ostrel::App::ViewModels::HomeViewModel", "HomeView.qml" },
        { "Ostrel::App::ViewModels::MessageViewModel", "MessageView.qml" },
        { "Ostrel::App::ViewModels::MsiMigrationViewModel", "MsiMigrationView.qml" },
    } };
    if (!page)
        return {};
    for (const auto& [model, view] : templates) {
        if (page->inherits(model))
            return QUrl(ViewsUrl + QLatin1String(view));
    }
    return {};
}

void MainWindow::BringToFront()
{
    if (windowStates() & Qt::WindowMinimized)
        showNormal();
    else
        show();
    raise();
    requestActivate();
    // On and off again: above the others, without staying there.
    const Qt::WindowFlags normal = flags() & ~Qt::WindowStaysOnTopHint;
    setFlags(normal | Qt::WindowStaysOnTopHint);
    setFlags(normal);
    if (!isVisible())
        show();
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!m_centred) {
        m_centred = true;
        if (QScreen* display = screen()) {
            const QRect area = display->availableGeometry();
            setPosition(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QQuickWindow::showEvent(event);
}

} // namespace Ostrel::App::Views
