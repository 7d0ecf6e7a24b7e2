#pragma once

#include <QByteArray>

namespace Ostrel::Media {

enum class CameraPixelFormat {
    Nv12 = 0,
    I420 = 1,
};

// One camera picture: Width x Height luma bytes, then the chroma of the
// format (NV12: one interleaved U, V plane; I420: a U plane, then a V plane),
// rows packed. Data compares by identity: a camera hands out the same array
// for every picture, so a receiver uses or copies it before returning.
struct CameraFrame {
    int Width = 0;
    int Height = 0;
    CameraPixelFormat Format = CameraPixelFormat::Nv12;
    QByteArray Data;

    bool operator==(const CameraFrame& other) const
    {
        return Width == other.Width && Height == other.Height && Format == other.Format
            && Data.constData() == other.Data.constData() && Data.size() == other.Data.size();
    }
};

} // namespace Ostrel::Media
