#pragma once

#include "media/Camera/CameraFrame.h"

#include <QByteArray>

#include <optional>

namespace Ostrel::Media {

// The camera call's encoder: one camera picture in, the access units it gave out.
class ICameraEncoder {
public:
    virtual ~ICameraEncoder() = default;
    // The access units of this picture joined in order, or none when the
    // encoder gave out nothing for it.
    virtual std::optional<QByteArray> Encode(const CameraFrame& frame, qint64 sampleTime100ns) = 0;
    virtual bool SetBitrate(int bitsPerSecond) = 0;
    virtual void RequestKeyFrame() = 0;
    virtual void Dispose() = 0;
};

} // namespace Ostrel::Media
