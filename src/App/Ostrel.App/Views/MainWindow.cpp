/*
 * Holds the page host's data context, brings the window to the front on request and centres it on
 * its first show.
 */
#include "MainWindow.h"

#include "App/Ostrel.App/Themes/BrandIcon.h"
#include "App/Ostrel.App/Themes/WindowPlacement.h"
#include "PageViews.h"

#include <QIcon>

namespace Ostrel::App::Views {

MainWindow::MainWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    setIcon(Themes::BrandIcon());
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
    return PageViews::For(page);
}

void MainWindow::BringToFront()
{
    // showNormal is kept for the minimised case, as it would also take a maximised window out of
    // that state.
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
    // Changing the flags can leave the window hidden.
    if (!isVisible())
        show();
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Once only: a later show keeps the place the user gave the window.
    if (!m_centred) {
        m_centred = true;
        Themes::CentreOnOwner(*this);
    }
    QQuickWindow::showEvent(event);
}

} // namespace Ostrel::App::Views
