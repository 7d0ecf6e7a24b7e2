/*
 * Turns sizes, monitor layouts and pointer positions into rectangles and points, keeping no state
 * between calls. Fit gives the rectangle a picture takes inside one surface; Normalize turns a
 * point into fractions of such a rectangle, and PointerSpot goes the other way. Natural and
 * FitArrangement place several surfaces, both relative to ClientBounds, so a monitor left of or
 * above the desktop's origin still gets an offset of zero or more.
 */
#include "ScreenGeometry.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::App::Views {

using Contracts::Screen::PointerPosition;
using Contracts::Screen::PointerShape;
using Contracts::Screen::ScreenInfo;

namespace {

// Neighbouring monitors end up twice this far apart.
constexpr double Inset = 3;

bool HasArea(const ScreenInfo& screen)
{
    return screen.Width > 0 && screen.Height > 0;
}

bool HasArea(const QRectF& rect)
{
    // Also false for a not-a-number side.
    return rect.width() > 0 && rect.height() > 0;
}

} // namespace

std::optional<QRectF> ScreenGeometry::Fit(QSizeF area, QSize picture)
{
    // Keeps the two divisions below from dividing by zero. The area is not checked: an empty one
    // gives a rectangle without area, which Normalize then turns away.
    if (picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    const double width = area.width();
    const double height = area.height();
    const double across = width / picture.width();
    const double down = height / picture.height();
    double scale = std::min(across, down);
    // std::min returns its first argument when the comparison fails, so a not-a-number in down
    // alone would be lost. These branches carry it from either side into the result, where HasArea
    // rejects it.
    if (std::isnan(across))
        scale = across;
    else if (std::isnan(down))
        scale = down;
    const double shownWidth = picture.width() * scale;
    const double shownHeight = picture.height() * scale;
    // A 1920 x 1080 picture in an 800 x 600 area takes the smaller scale, 800 / 1920, and is shown
    // at 800 x 450 with its top left at (0, 75).
    return QRectF((width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth, shownHeight);
}

std::optional<QPointF> ScreenGeometry::Normalize(const QRectF& shown, QPointF point, bool clamp)
{
    if (!HasArea(shown))
        return std::nullopt;
    double x = (point.x() - shown.x()) / shown.width();
    double y = (point.y() - shown.y()) / shown.height();
    // A not-a-number would pass through the clamp unchanged and fail each comparison of the range
    // test, so it must stop here.
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    if (clamp)
        return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    if (x < 0 || x > 1 || y < 0 || y > 1)
        return std::nullopt;
    return QPointF(x, y);
}

std::optional<QPointF> ScreenGeometry::PointerSpot(
    const QRectF& shown, const PointerPosition& position, const PointerShape& shape)
{
    if (position.ScreenWidth <= 0 || position.ScreenHeight <= 0)
        return std::nullopt;
    // The hot spot is subtracted unscaled, in layout units. With the picture at (0, 75) sized 800
    // x 450, position (960, 540) on a 1920 x 1080 screen and hot spot (4, 4) give (396, 296).
    const double left = shown.x() + shown.width() * (double(position.X) / position.ScreenWidth) - shape.HotX;
    const double top = shown.y() + (double(position.Y) / position.ScreenHeight) * shown.height() - shape.HotY;
    if (!std::isfinite(left) || !std::isfinite(top))
        return std::nullopt;
    // The default rounding mode rounds half to even.
    return QPointF(std::nearbyint(left), std::nearbyint(top));
}

std::optional<QRectF> ScreenGeometry::ClientBounds(const QList<ScreenInfo>& screens)
{
    if (screens.isEmpty())
        return std::nullopt;
    // In doubles: a sum of two 32-bit values may not fit in 32 bits.
    double left = screens.first().X;
    double top = screens.first().Y;
    double right = double(screens.first().X) + screens.first().Width;
    double bottom = double(screens.first().Y) + screens.first().Height;
    // Monitors at X -1280 (1280 wide) and X 0 (1920 wide) give a left of -1280 and a width of
    // 3200.
    for (const ScreenInfo& screen : screens) {
        left = std::min(left, double(screen.X));
        top = std::min(top, double(screen.Y));
        right = std::max(right, double(screen.X) + screen.Width);
        bottom = std::max(bottom, double(screen.Y) + screen.Height);
    }
    return QRectF(left, top, right - left, bottom - top);
}

std::optional<ScreenGeometry::NaturalLayout> ScreenGeometry::Natural(const QList<SurfaceFacts>& surfaces, double unit)
{
    if (surfaces.isEmpty())
        return std::nullopt;
    // A single surface sits at the origin, whatever desktop position its entry has.
    if (surfaces.size() == 1) {
        const SurfaceFacts& only = surfaces.first();
        QSizeF size;
        if (only.ImageSize && only.ImageSize->width() > 0 && only.ImageSize->height() > 0)
            size = QSizeF(*only.ImageSize);
        else if (only.Entry && HasArea(*only.Entry))
            size = QSizeF(only.Entry->Width, only.Entry->Height);
        else
            return std::nullopt;
        size *= unit;
        return NaturalLayout { { QRectF(QPointF(0, 0), size) }, size };
    }
    QList<ScreenInfo> entries;
    for (const SurfaceFacts& surface : surfaces) {
        // One surface without a usable entry voids the whole layout: skipping it would break the
        // pairing of Places with the surfaces by index.
        if (!surface.Entry || !HasArea(*surface.Entry))
            return std::nullopt;
        entries.append(*surface.Entry);
    }
    // Never empty here, as at least two entries were collected.
    const QRectF bounds = *ClientBounds(entries);
    NaturalLayout layout;
    for (const ScreenInfo& entry : entries)
        layout.Places.append(QRectF((entry.X - bounds.left()) * unit, (entry.Y - bounds.top()) * unit,
            double(entry.Width) * unit, double(entry.Height) * unit));
    layout.Total = QSizeF(bounds.width() * unit, bounds.height() * unit);
    return layout;
}

QList<QRectF> ScreenGeometry::FitArrangement(QSizeF area, const QList<std::optional<ScreenInfo>>& entries)
{
    // Also turns a not-a-number side into 0, because std::max keeps its first argument when the
    // comparison fails.
    const double width = std::max(0.0, area.width());
    const double height = std::max(0.0, area.height());
    const QRectF whole(0, 0, width, height);
    QList<ScreenInfo> placed;
    for (const auto& entry : entries)
        if (entry && HasArea(*entry))
            placed.append(*entry);
    std::optional<QRectF> bounds;
    // Equal counts mean that no entry was filtered out, so placed has the same order as the
    // surfaces.
    if (entries.size() > 1 && placed.size() == entries.size())
        bounds = ClientBounds(placed);
    if (!bounds || !HasArea(*bounds))
        return QList<QRectF>(entries.size(), whole);
    const double scale = std::min(width / bounds->width(), height / bounds->height());
    const double offsetX = (width - bounds->width() * scale) / 2;
    const double offsetY = (height - bounds->height() * scale) / 2;
    QList<QRectF> rects;
    // Two 1920 x 1080 monitors side by side in 960 x 540 get scale 0.25 and offsetY 135: the
    // rectangles are (3, 138) and (483, 138), each 474 x 264. The lower limit of 0 keeps a very
    // small monitor from getting a negative size.
    for (const ScreenInfo& entry : placed)
        rects.append(QRectF((entry.X - bounds->left()) * scale + offsetX + Inset,
            (entry.Y - bounds->top()) * scale + offsetY + Inset, std::max(0.0, entry.Width * scale - 2 * Inset),
            std::max(0.0, entry.Height * scale - 2 * Inset)));
    return rects;
}

} // namespace Ostrel::App::Views
