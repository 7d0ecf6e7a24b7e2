#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace Ostrel::Contracts::Screen {

// Where the customer's pointer is.
struct PointerPosition {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    bool Visible = false;
    int64_t Sequence = 0;
    int32_t Screen = 0;

    bool operator==(const PointerPosition&) const = default;
};

// The customer's pointer image: Width x Height pixels, rows from the top, each
// pixel blue, green, red, straight alpha.
struct PointerShape {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t HotX = 0;
    int32_t HotY = 0;
    QByteArray Bgra;

    // The pixels compare by identity.
    bool operator==(const PointerShape& other) const
    {
        return Width == other.Width && Height == other.Height && HotX == other.HotX && HotY == other.HotY
            && Bgra.isSharedWith(other.Bgra);
    }
};

class PointerProtocol {
public:
    static constexpr int32_t MaxShapeSide = 128;
    static constexpr int32_t MaxScreenSide = 16384;
    static constexpr int32_t MaxScreenIndex = 3;

    static bool TryParsePosition(QByteArrayView bytes, PointerPosition& position);
    static bool TryParseShape(QByteArrayView bytes, PointerShape& shape);
    static bool IsValidSize(int32_t width, int32_t height);

    // Asks the agent for its current pointer image.
    static const QString& RefreshMessage();
};

} // namespace Ostrel::Contracts::Screen
