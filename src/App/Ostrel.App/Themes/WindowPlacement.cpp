/*
 * Positions a window once, using the size it has at the call.
 */
#include "WindowPlacement.h"

#include <QScreen>
#include <QWindow>

namespace Ostrel::App::Themes {

void CentreOnOwner(QWindow& window)
{
    QRect area;
    if (QWindow* owner = window.transientParent(); owner && owner->isVisible())
        area = owner->geometry();
    else if (QScreen* display = window.screen())
        area = display->availableGeometry();
    // With no visible owner and no screen, area stays invalid and the window is not moved.
    if (area.isValid())
        window.setPosition(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

} // namespace Ostrel::App::Themes
