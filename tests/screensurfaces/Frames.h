// Decoded pictures for the surface tests, as the decoder hands them over:
// BGRA rows without padding in a buffer that may be longer.
#pragma once

#include "media/DecodedImage.h"

#include <QImage>

#include <cstring>

namespace SurfaceTest {

inline Ostrel::Media::DecodedImage FromImage(const QImage& image, qsizetype extra = 0)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const qsizetype rowBytes = qsizetype(rgb.width()) * 4;
    Ostrel::Media::DecodedImage decoded;
    decoded.Width = rgb.width();
    decoded.Height = rgb.height();
    // What follows the picture in a rented buffer is someone else's.
    decoded.Bgra = QByteArray(rowBytes * rgb.height() + extra, char(0xEE));
    for (int row = 0; row < rgb.height(); ++row)
        std::memcpy(decoded.Bgra.data() + row * rowBytes, rgb.constScanLine(row), rowBytes);
    return decoded;
}

inline Ostrel::Media::DecodedImage Solid(int width, int height, QColor colour, qsizetype extra = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return FromImage(image, extra);
}

} // namespace SurfaceTest
