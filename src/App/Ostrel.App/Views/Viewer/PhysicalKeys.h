#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::App::Views {

// The physical key of a key event as the W3C UI Events `code` value (KeyA,
// Digit1, Numpad5, MetaLeft), whatever the keyboard layout. Qt gives no
// physical-key names on Linux: its native scan code is the X11 or Wayland
// keycode, the kernel's input event code plus 8.
class PhysicalKeys {
public:
    struct Entry {
        std::uint32_t NativeScanCode;
        QString Code;
    };

    // None for 0 (no physical identity, as on the offscreen platform) and for
    // a key outside the table.
    static std::optional<QString> ToW3CCode(std::uint32_t nativeScanCode);
    // Every key known, in the kernel's order.
    static const QList<Entry>& Table();
};

} // namespace Ostrel::App::Views
