/*
 * Keeps a program-wide mark that lets close handlers tell a close made by the program from one
 * made by the user.
 */
#include "ProgramClosing.h"

#include "App/Ostrel.App/Views/Viewer/ScreenTabsWindow.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace Ostrel::App::Views {

namespace {

// A count, not a flag: a close that sets off another goes 1, 2, 1, 0, and the outer one stays
// marked.
int g_closing = 0;
bool g_shutDown = false;

} // namespace

bool ProgramClosing::IsSet()
{
    return g_shutDown || g_closing > 0;
}

void ProgramClosing::Close(QWindow* window)
{
    if (!window)
        return;
    ++g_closing;
    window->close();
    --g_closing;
}

void ProgramClosing::ShutDown()
{
    g_shutDown = true;
    // Closing one window may destroy another in the list; the QPointer then reads null.
    QList<QPointer<QWindow>> viewers;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (qobject_cast<ScreenTabsWindow*>(window) || qobject_cast<ScreenViewerWindow*>(window))
            viewers.append(window);
    for (const QPointer<QWindow>& window : viewers)
        if (window && window->isVisible())
            window->close();
}

void ProgramClosing::Reset()
{
    g_shutDown = false;
    g_closing = 0;
}

} // namespace Ostrel::App::Views
