#include "App/Ostrel.App/Themes/VectorArt.h"

#include "App/Ostrel.App/Themes/PathData.h"

#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Ostrel::App::Themes {

ArtBrush ArtBrush::Solid(QRgb color, double opacity)
{
    ArtBrush brush;
    brush.Color = QColor::fromRgba(color);
    brush.Opacity = opacity;
    return brush;
}

ArtBrush ArtBrush::Linear(QPointF start, QPointF end, QList<GradientStop> stops, bool relative, double opacity)
{
    ArtBrush brush;
    brush.Type = Kind::Linear;
    brush.Start = start;
    brush.End = end;
    brush.Stops = std::move(stops);
    brush.Relative = relative;
    brush.Opacity = opacity;
    return brush;
}

QBrush ArtBrush::ToBrush(const QRectF& bounds) const
{
    const auto place = [&](QPointF p) {
        return Relative ? QPointF(bounds.left() + p.x() * bounds.width(), bounds.top() + p.y() * bounds.height()) : p;
    };
    switch (Type) {
    case Kind::Solid:
        return QBrush(Color);
    case Kind::Linear: {
        QLinearGradient gradient(place(Start), place(End));
        for (const auto& stop : Stops)
            gradient.setColorAt(stop.Offset, stop.Color);
        return QBrush(gradient);
    }
    case Kind::Radial: {
        // A circle of radius 1 in a unit box, mapped onto the ellipse of the bounds.
        QRadialGradient gradient(Center, 1, Origin);
        gradient.setCoordinateMode(QGradient::LogicalMode);
        for (const auto& stop : Stops)
            gradient.setColorAt(stop.Offset, stop.Color);
        QBrush brush(gradient);
        QTransform transform;
        transform.translate(bounds.left() + Center.x() * bounds.width(), bounds.top() + Center.y() * bounds.height());
        transform.scale(RadiusX * bounds.width(), RadiusY * bounds.height());
        transform.translate(-Center.x(), -Center.y());
        brush.setTransform(transform);
        return brush;
    }
    }
    return {};
}

ArtGroup& ArtGroup::Add(ArtShape shape)
{
    Children.append(ArtNode{std::move(shape), nullptr});
    return *this;
}

ArtGroup& ArtGroup::Add(std::shared_ptr<ArtGroup> group)
{
    Children.append(ArtNode{std::nullopt, std::move(group)});
    return *this;
}

int ArtGroup::ShapeCount() const
{
    int count = 0;
    for (const auto& child : Children)
        count += child.Shape ? 1 : child.Group->ShapeCount();
    return count;
}

ArtShape MakeShape(const QString& data, std::optional<ArtBrush> fill, std::optional<ArtPen> pen)
{
    return ArtShape{data, PathData::ParsePath(data), std::move(fill), std::move(pen)};
}

namespace {

void PaintGroup(QPainter& painter, const ArtGroup& group);

void PaintShape(QPainter& painter, const ArtShape& shape)
{
    const QRectF bounds = shape.Geometry.boundingRect();
    const double opacity = painter.opacity();
    if (shape.Fill) {
        painter.setOpacity(opacity * shape.Fill->Opacity);
        painter.fillPath(shape.Geometry, shape.Fill->ToBrush(bounds));
    }
    if (shape.Pen) {
        painter.setOpacity(opacity * shape.Pen->Brush.Opacity);
        QPen pen(shape.Pen->Brush.ToBrush(bounds), shape.Pen->Thickness, Qt::SolidLine, shape.Pen->Cap, Qt::MiterJoin);
        painter.strokePath(shape.Geometry, pen);
    }
    painter.setOpacity(opacity);
}

void PaintBlurred(QPainter& painter, const ArtGroup& group)
{
    // Draw the group's content on a layer of device pixels, blur it, then
    // lay it down with the group's opacity.
    const QRect deviceRect(0, 0, painter.device()->width(), painter.device()->height());
    const QRect device = painter.hasClipping()
                             ? painter.transform().mapRect(painter.clipBoundingRect()).toAlignedRect().intersected(deviceRect)
                             : deviceRect;
    if (device.isEmpty())
        return;
    const double scale = std::sqrt(std::abs(painter.transform().determinant()));
    const double radius = group.BlurRadius * scale;
    // The blur leaves no detail finer than its sigma, so a layer at a
    // fraction of the resolution, scaled up smoothly, looks the same and
    // costs a fraction of the drawing and blurring.
    const int reduce = BlurReduction(radius);
    const QSize size((device.width() + reduce - 1) / reduce, (device.height() + reduce - 1) / reduce);
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        inner.scale(1.0 / reduce, 1.0 / reduce);
        inner.translate(-device.topLeft());
        inner.setTransform(painter.transform(), true);
        ArtGroup content = group;
        content.BlurRadius = 0;
        content.Opacity = 1;
        PaintGroup(inner, content);
    }
    BlurImage(layer, radius / reduce);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * group.Opacity);
    if (reduce == 1) {
        painter.drawImage(device.topLeft(), layer);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(device.topLeft(), QSizeF(size * reduce)), layer);
    }
    painter.restore();
}

void PaintGroup(QPainter& painter, const ArtGroup& group)
{
    painter.save();
    if (group.Clip)
        painter.setClipPath(*group.Clip, Qt::IntersectClip);
    if (group.BlurRadius > 0) {
        PaintBlurred(painter, group);
        painter.restore();
        return;
    }
    painter.setOpacity(painter.opacity() * group.Opacity);
    for (const auto& child : group.Children) {
        if (child.Shape)
            PaintShape(painter, *child.Shape);
        else
            PaintGroup(painter, *child.Group);
    }
    painter.restore();
}

// The rounded mean of a box window for every possible sum of one channel.
std::vector<uint8_t> MeanTable(int window)
{
    std::vector<uint8_t> table(size_t(255) * window + 1);
    for (size_t sum = 0; sum < table.size(); ++sum)
        table[sum] = uint8_t((sum + window / 2) / window);
    return table;
}

// One box pass along each row, from source into target; pixels beyond the
// edges count as transparent.
void BoxRows(const uint32_t* source, uint32_t* target, int width, int height, int radius, const uint8_t* mean)
{
    for (int y = 0; y < height; ++y) {
        const uint32_t* in = source + size_t(y) * width;
        uint32_t* out = target + size_t(y) * width;
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = 0; i <= std::min(radius, width - 1); ++i) {
            const uint32_t p = in[i];
            s0 += p & 0xFF, s1 += (p >> 8) & 0xFF, s2 += (p >> 16) & 0xFF, s3 += p >> 24;
        }
        for (int x = 0; x < width; ++x) {
            out[x] = uint32_t(mean[s0]) | uint32_t(mean[s1]) << 8 | uint32_t(mean[s2]) << 16 | uint32_t(mean[s3]) << 24;
            if (x + radius + 1 < width) {
                const uint32_t p = in[x + radius + 1];
                s0 += p & 0xFF, s1 += (p >> 8) & 0xFF, s2 += (p >> 16) & 0xFF, s3 += p >> 24;
            }
            if (x - radius >= 0) {
                const uint32_t p = in[x - radius];
                s0 -= p & 0xFF, s1 -= (p >> 8) & 0xFF, s2 -= (p >> 16) & 0xFF, s3 -= p >> 24;
            }
        }
    }
}

// One box pass down each column, a whole row of sums at a time so that the
// memory is read in order.
void BoxColumns(const uint32_t* source, uint32_t* target, int width, int height, int radius, const uint8_t* mean)
{
    std::vector<uint32_t> sums(size_t(width) * 4, 0);
    const auto add = [&](int y, int sign) {
        const uint32_t* row = source + size_t(y) * width;
        uint32_t* s = sums.data();
        for (int x = 0; x < width; ++x, s += 4) {
            const uint32_t p = row[x];
            s[0] += sign * (p & 0xFF), s[1] += sign * ((p >> 8) & 0xFF), s[2] += sign * ((p >> 16) & 0xFF),
                s[3] += sign * (p >> 24);
        }
    };
    for (int i = 0; i <= std::min(radius, height - 1); ++i)
        add(i, 1);
    for (int y = 0; y < height; ++y) {
        uint32_t* out = target + size_t(y) * width;
        const uint32_t* s = sums.data();
        for (int x = 0; x < width; ++x, s += 4)
            out[x] = uint32_t(mean[s[0]]) | uint32_t(mean[s[1]]) << 8 | uint32_t(mean[s[2]]) << 16 | uint32_t(mean[s[3]]) << 24;
        if (y + radius + 1 < height)
            add(y + radius + 1, 1);
        if (y - radius >= 0)
            add(y - radius, -1);
    }
}

} // namespace

void BlurImage(QImage& image, double radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes approximate a Gaussian whose sigma is a third of the radius.
    const double sigma = radius / 3;
    const int box = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const int width = image.width(), height = image.height();
    // In place on the picture's own rows when they are packed, with one
    // scratch buffer: fresh memory costs a page fault per page.
    const bool packed = image.bytesPerLine() == qsizetype(width) * 4;
    std::vector<uint32_t> copy;
    uint32_t* data = nullptr;
    if (packed) {
        data = reinterpret_cast<uint32_t*>(image.bits());
    } else {
        copy.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&copy[size_t(y) * width], image.constScanLine(y), size_t(width) * 4);
        data = copy.data();
    }
    const std::unique_ptr<uint32_t[]> spare(new uint32_t[size_t(width) * height]);
    const std::vector<uint8_t> mean = MeanTable(2 * box + 1);
    for (int pass = 0; pass < 3; ++pass) {
        BoxRows(data, spare.get(), width, height, box, mean.data());
        BoxColumns(spare.get(), data, width, height, box, mean.data());
    }
    if (!packed) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), &copy[size_t(y) * width], size_t(width) * 4);
    }
}

int BlurReduction(double radius)
{
    // Keep at least a sigma of two and a half pixels on the reduced layer.
    return std::clamp(int(radius / 3 / 2.5), 1, 8);
}

void VectorImage::Paint(QPainter& painter, const QRectF& target) const
{
    if (ViewBox.isEmpty() || target.isEmpty())
        return;
    // QPainterPath keeps lazy caches (bounds, its vector form) in the data its
    // copies share, so one image painted on two threads at once can come out
    // wrong (ArtImage draws first pictures on workers): one painter at a time.
    static QMutex painting;
    const QMutexLocker lock(&painting);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(target, Qt::IntersectClip);
    painter.translate(target.topLeft());
    painter.scale(target.width() / ViewBox.width(), target.height() / ViewBox.height());
    painter.translate(-ViewBox.topLeft());
    PaintGroup(painter, Root);
    painter.restore();
}

QImage VectorImage::Render(const QSize& size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace Ostrel::App::Themes
