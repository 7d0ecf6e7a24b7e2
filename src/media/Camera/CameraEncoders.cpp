/*
 * Supplies the default encoder of the camera call, passing size, frame rate and bit rate on
 * unchanged.
 */
#include "media/Camera/CameraEncoders.h"

#include "media/Camera/OpenH264CameraEncoder.h"

namespace Ostrel::Media {

std::unique_ptr<ICameraEncoder> CameraEncoders::Create(int width, int height, int frameRate, int bitrate)
{
    return std::make_unique<OpenH264CameraEncoder>(width, height, frameRate, bitrate);
}

} // namespace Ostrel::Media
