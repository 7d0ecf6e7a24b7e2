#pragma once

#include <QString>

#include <cstdint>

namespace Ostrel::Contracts::Screen {

// The technician's pointer, buttons, wheel, keys and typed text.
class InputProtocol {
public:
    static constexpr qsizetype MaxTextLength = 2000;

    // x and y are fractions of the screen's sides, clamped to 0..1.
    static QString MoveMessage(double x, double y, int32_t screen);
    // 0 left, 1 middle, 2 right.
    static QString ButtonMessage(int32_t button, bool pressed);
    static QString WheelMessage(int32_t delta);
    // A key code of ASCII letters and digits only (KeyA, Digit1, ShiftLeft).
    static QString KeyMessage(const QString& code, bool pressed);
    static QString WakeMessage();
    // 1 to 2000 UTF-16 code units.
    static QString TextMessage(const QString& text);
};

// The guide pointer: shows the customer a place without clicking anything.
class GuideProtocol {
public:
    // `kind` is "guide" or "guide-click", written as given.
    static QString Positioned(QStringView kind, int32_t screen, double x, double y);
    static QString HideMessage();
};

} // namespace Ostrel::Contracts::Screen
