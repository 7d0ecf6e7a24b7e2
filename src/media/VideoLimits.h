#pragma once

namespace Ostrel::Media {

// The largest picture any decoder of ours will deliver. The WebRTC library's
// H.264 depacketizer bounds a frame's size from it (MaxFrameBytes): change
// both together.
struct VideoLimits {
    static constexpr int MaxSide = 8192;
    static constexpr long long MaxPixels = 8192LL * 4352;

    static bool Fits(int width, int height);
};

} // namespace Ostrel::Media
