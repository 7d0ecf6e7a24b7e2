#pragma once

#include <QByteArray>

#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// One remote screen's picture at its place on the agent's desktop: 4 bytes a
// pixel (blue, green, red, alpha), rows top to bottom without padding.
struct CapturedScreen {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    QByteArray Bgra;

    bool operator==(const CapturedScreen&) const = default;
};

} // namespace Ostrel::App::Core::Realtime
