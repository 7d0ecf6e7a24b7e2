/*
 * Checks a decoder's announced sizes and reduces them to an even visible picture, or to the
 * all-zero layout when a size is out of range.
 */
#include "media/Nv12Layout.h"

#include "media/VideoLimits.h"

#include <algorithm>

namespace Ostrel::Media {

Nv12Layout Nv12Layout::Bound(int width, int height, int stride, Nv12Aperture aperture)
{
    if (!VideoLimits::Fits(width, height) || stride < width || stride > MaxStride)
        return {};
    // Clearing the low bit rounds down to even, as 2x2 chroma needs: 1079 gives 1078, and 1 gives
    // 0, which the next test refuses.
    const int visibleWidth = std::min(width, aperture.Valid ? aperture.Width : width) & ~1;
    const int visibleHeight = std::min(height, aperture.Valid ? aperture.Height : height) & ~1;
    if (visibleWidth <= 0 || visibleHeight <= 0)
        return {};
    return Nv12Layout { true, height, stride, visibleWidth, visibleHeight };
}

} // namespace Ostrel::Media
