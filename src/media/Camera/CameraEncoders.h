#pragma once

#include "media/Camera/ICameraEncoder.h"

#include <memory>

namespace Ostrel::Media {

class CameraEncoders {
public:
    // The camera call's encoder: OpenH264, so that the console links no GPL codec.
    static std::unique_ptr<ICameraEncoder> Create(int width, int height, int frameRate, int bitrate);
};

} // namespace Ostrel::Media
