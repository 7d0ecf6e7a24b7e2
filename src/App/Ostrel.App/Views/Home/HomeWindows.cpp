/*
 * Drives a window through a handle that lives as long as the window does: the window's own close
 * reaches OnClosed, which announces it and schedules the handle's deletion, and the handle's
 * destructor then deletes the window.
 */
#include "HomeWindows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>

#include <stdexcept>

namespace Ostrel::App::Views {

ClipboardWriter SystemClipboard()
{
    return [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw std::runtime_error("no clipboard");
        clipboard->setText(text);
    };
}

void RestoreAndRaise(QWindow& window)
{
    if (window.windowStates() & Qt::WindowMinimized)
        window.showNormal();
    window.raise();
    window.requestActivate();
}

OwnedWindow::OwnedWindow(QWindow* window)
    : m_window(window)
{
}

OwnedWindow::~OwnedWindow()
{
    // Null when the window was destroyed first, and deleting null does nothing.
    delete m_window.data();
}

void OwnedWindow::Show()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->requestActivate();
}

void OwnedWindow::RestoreAndRaise()
{
    if (m_window)
        Views::RestoreAndRaise(*m_window);
}

void OwnedWindow::Raise()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->requestActivate();
}

void OwnedWindow::Close()
{
    if (m_window)
        m_window->close();
}

void OwnedWindow::OnClosed()
{
    // A repeated close signal must not raise Closed twice, as the view's handlers act on it.
    if (m_closed)
        return;
    m_closed = true;
    emit Closed();
    // The window and its handle go together, once its close is over.
    deleteLater();
}

} // namespace Ostrel::App::Views
