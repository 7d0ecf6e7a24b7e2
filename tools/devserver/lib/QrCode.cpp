/*
 * Turns a text into the PNG of its QR code. libqrencode picks the symbol, each dark module is
 * painted as a square of pixels on a white greyscale image, and Qt encodes the image into memory.
 * An empty result means that encoding the text or writing the PNG failed.
 */
#include "QrCode.h"

#include <QBuffer>
#include <QImage>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace DevServer {

namespace {

constexpr int QuietModules = 4;
constexpr int PixelsPerModule = 6;

} // namespace

QByteArray QrCodePng(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    // The quiet zone counts on both sides: a 21-module symbol becomes 29 modules, or 174 pixels a
    // side.
    const int modules = code->width + 2 * QuietModules;
    QImage image(modules * PixelsPerModule, modules * PixelsPerModule, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) // bit 0: a dark module
                continue;
            const int left = (x + QuietModules) * PixelsPerModule;
            const int top = (y + QuietModules) * PixelsPerModule;
            // Rows are addressed through scanLine because QImage pads each one to a multiple of
            // four bytes.
            for (int row = top; row < top + PixelsPerModule; ++row)
                std::fill_n(image.scanLine(row) + left, PixelsPerModule, uchar(0));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace DevServer
