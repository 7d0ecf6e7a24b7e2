#pragma once

#include "media/Camera/CameraFrame.h"

#include <QByteArray>
#include <QByteArrayView>

namespace Ostrel::Media {

class CameraPixels {
public:
    // Top-down BGRA, Width x 4 bytes a row, written into bgra's own storage
    // (not detached), so that the caller can hand the same buffer out again.
    static void ToBgra(const CameraFrame& frame, QByteArray& bgra);

    // Copies the luma plane and interleaves the U and V planes into one plane.
    static void I420ToNv12(QByteArrayView source, int width, int height, QByteArray& destination);
};

} // namespace Ostrel::Media
