#pragma once

#include "App/Ostrel.App/Views/Home/HomeWindows.h"

class QQuickItem;

namespace Ostrel::App::Views {

// The console's own windows behind the home view's factories: the screen
// viewers in their windows or tabs, the chat windows, the file commander,
// the device access window and the credentials dialog. Each factory builds
// on the engine of `view` at the time of the call and opens nothing without
// one; the viewers it makes belong to `view` until a window takes them. The
// notices stay the view's own default.
HomeWindows RealHomeWindows(QQuickItem& view);

} // namespace Ostrel::App::Views
