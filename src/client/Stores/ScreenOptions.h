/*
 * Holds one flag, off by default, and derives from it whether the placement is a tab or a window,
 * so the two cannot disagree.
 */
#pragma once

namespace Ostrel::Client {

enum class ScreenPlacement {
    Tab = 0,
    Window = 1,
};

struct ScreenOptions {
    bool WindowPerSupport = false;

    // Follows WindowPerSupport; never stored.
    ScreenPlacement Placement() const { return WindowPerSupport ? ScreenPlacement::Window : ScreenPlacement::Tab; }

    static const ScreenOptions Default;

    bool operator==(const ScreenOptions&) const = default;
};

inline const ScreenOptions ScreenOptions::Default{};

} // namespace Ostrel::Client
