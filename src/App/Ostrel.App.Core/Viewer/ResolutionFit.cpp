/*
 * Picks a display mode for a window in two passes. The first keeps the distinct modes that fit and
 * finds their largest area; the second drops those under 90 % of it and ranks the rest by shape.
 */
#include "App/Ostrel.App.Core/Viewer/ResolutionFit.h"

#include <cmath>
#include <cstdint>

namespace Ostrel::App::Core::Realtime {

using Contracts::Screen::ScreenSize;

namespace {

int64_t Area(const ScreenSize& size)
{
    return int64_t(size.Width) * int64_t(size.Height);
}

} // namespace

std::optional<ScreenSize> ResolutionFit::Choose(const QList<ScreenSize>& modes, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0)
        return std::nullopt;

    QList<ScreenSize> candidates;
    int64_t largest = 0;
    for (const ScreenSize& mode : modes) {
        if (mode.Width <= 0 || mode.Height <= 0 || mode.Width > windowWidth || mode.Height > windowHeight)
            continue;
        if (candidates.contains(mode))
            continue;
        candidates.append(mode);
        largest = std::max(largest, Area(mode));
    }
    if (candidates.isEmpty())
        return std::nullopt;

    const double windowAspect = double(windowWidth) / double(windowHeight);
    std::optional<ScreenSize> best;
    double bestDistance = 0;
    for (const ScreenSize& mode : candidates) {
        // With 1920 x 1080 as the largest (2,073,600 pixels) the limit is 1,866,240, so 1680 x
        // 1050 (1,764,000) is out whatever its shape.
        if (double(Area(mode)) < 0.9 * double(largest))
            continue;
        // The logarithm treats both directions alike: a ratio twice the window's and one half of
        // it are both about 0.69 away.
        const double distance = std::abs(std::log((double(mode.Width) / double(mode.Height)) / windowAspect));
        // Strictly better only, so that the first of equals stays.
        if (!best || distance < bestDistance || (distance == bestDistance && Area(mode) > Area(*best))) {
            best = mode;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace Ostrel::App::Core::Realtime
