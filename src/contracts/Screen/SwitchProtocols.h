#pragma once

#include <QString>

#include <cstdint>

namespace Ostrel::Contracts::Screen {

// The switches the technician sets for the whole session.

// Remote control: the agent applies keyboard and pointer input only when on.
class ControlProtocol {
public:
    static QString Format(bool on);
};

// Image quality: 0 automatic, 1 speed first, 2 quality first.
class QualityProtocol {
public:
    static QString Format(int32_t mode);
    // "speed", "quality", or "auto" for any other value.
    static QString Name(int32_t mode);
};

// Capture of the remote computer's sound.
class AudioProtocol {
public:
    static QString Format(bool on);
};

// Plain black instead of the remote wallpaper.
class BackgroundProtocol {
public:
    static QString Format(bool plain);
};

} // namespace Ostrel::Contracts::Screen
