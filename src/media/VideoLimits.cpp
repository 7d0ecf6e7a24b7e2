/*
 * Bounds each side, then the area: 8192 x 8192 passes the first test but not the second.
 */
#include "media/VideoLimits.h"

namespace Ostrel::Media {

bool VideoLimits::Fits(int width, int height)
{
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        return false;
    return static_cast<long long>(width) * height <= MaxPixels;
}

} // namespace Ostrel::Media
