#pragma once

#include <QString>

#include <cstdint>

namespace Ostrel::Contracts::Screen {

// One remote screen as the agent announces it.
struct ScreenInfo {
    int32_t Index = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool IsPrimary = false;

    QString Label() const;

    bool operator==(const ScreenInfo&) const = default;
};

} // namespace Ostrel::Contracts::Screen
