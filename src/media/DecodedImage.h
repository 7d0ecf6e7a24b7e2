#pragma once

#include <QByteArray>

namespace Ostrel::Media {

// One picture as top-down BGRA rows of Width x 4 bytes, alpha 255. Bgra is
// the caller's rented buffer (it may be longer than the picture) and compares
// by identity, not by its bytes.
struct DecodedImage {
    int Width = 0;
    int Height = 0;
    QByteArray Bgra;
    double ConvertMilliseconds = 0;

    bool operator==(const DecodedImage& other) const
    {
        return Width == other.Width && Height == other.Height
            && Bgra.constData() == other.Bgra.constData() && Bgra.size() == other.Bgra.size()
            && ConvertMilliseconds == other.ConvertMilliseconds;
    }
};

} // namespace Ostrel::Media
