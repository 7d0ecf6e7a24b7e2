#include "media/Camera/CameraModes.h"

#include <algorithm>

namespace Ostrel::Media {

int CameraModes::Score(int width, int height, double frameRate, Subtype subtype)
{
    if (width <= 0 || height <= 0)
        return Unreadable;
    long long score = frameRate < 14.5 ? 100000 : 0;
    if (width > 640)
        score += (long long)(width - 640) * 10;
    else if (width < 640)
        score += (long long)(640 - width) * 10 + 50000;
    if (height > width)
        score += 1000;
    switch (subtype) {
    case Subtype::Nv12: break;
    case Subtype::Yuy2: score += 1; break;
    case Subtype::Mjpg: score += 2; break;
    case Subtype::Other: score += 5; break;
    }
    return int(std::min<long long>(score, Unreadable));
}

QSize CameraModes::TargetSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // The scale is the smaller of 640 / w, 480 / h and 1; in whole numbers, so
    // that 640 / w x w comes out as exactly 640.
    long long w = width;
    long long h = height;
    if (w > 640 && w * 480 >= h * 640) {
        h = h * 640 / w;
        w = 640;
    } else if (h > 480) {
        w = w * 480 / h;
        h = 480;
    }
    return {int(w) & ~1, int(h) & ~1};
}

} // namespace Ostrel::Media
