#include "MainWindow.h"

#include "App/Ostrel.App/Themes/TavrinArt.h"

#include <QIcon>
#include <QPainter>
#include <QScreen>

#include <array>
#include <utility>

namespace Ostrel::App::Views {

// The brand mark, centred on square pictures of the usual icon sizes.
QIcon MainWindow::BrandIcon()
{
    QIcon icon;
    const auto* mark = Themes::TavrinArt::Lookup(QStringLiteral("TnMarkImage"));
    if (!mark || mark->NaturalSize().isEmpty())
        return icon;
    for (int side : { 16, 24, 32, 48, 64, 256 }) {
        const QSizeF fitted = mark->NaturalSize().scaled(side, side, Qt::KeepAspectRatio);
        const QImage drawn = Themes::TavrinArt::Rendered(QStringLiteral("TnMarkImage"), fitted.toSize());
        QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage(QPointF((side - drawn.width()) / 2.0, (side - drawn.height()) / 2.0), drawn);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(square));
    }
    return icon;
}

MainWindow::MainWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(BrandIcon());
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
