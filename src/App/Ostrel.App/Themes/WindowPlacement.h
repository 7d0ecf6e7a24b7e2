#pragma once

class QWindow;

namespace Ostrel::App::Themes {

// Centres a window on its owner while the owner shows, else on its screen's
// free area. A window manager may still place it elsewhere.
void CentreOnOwner(QWindow& window);

} // namespace Ostrel::App::Themes
