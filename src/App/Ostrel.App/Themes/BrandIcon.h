#pragma once

#include <QIcon>

namespace Ostrel::App::Themes {

// The console's window icon: the brand mark centred on a square, each side
// drawn when first asked for.
QIcon BrandIcon();

} // namespace Ostrel::App::Themes
