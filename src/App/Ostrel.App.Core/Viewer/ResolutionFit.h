#pragma once

#include "contracts/Screen/ResolutionProtocol.h"

#include <QList>

#include <optional>

namespace Ostrel::App::Core::Realtime {

// "Match my window": the display mode of a remote screen that best fits the
// technician's window.
class ResolutionFit {
public:
    // Among the modes that fit the window, those within 10 % of the largest
    // area; of these the one closest to the window's aspect ratio, then the
    // larger, then the first given. Nothing when none fits or the window is empty.
    static std::optional<Contracts::Screen::ScreenSize> Choose(
        const QList<Contracts::Screen::ScreenSize>& modes, int windowWidth, int windowHeight);
};

} // namespace Ostrel::App::Core::Realtime
