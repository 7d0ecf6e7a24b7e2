#include "App/Ostrel.App/Themes/VectorArt.h"

#include "App/Ostrel.App/Themes/PathData.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstring>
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
    QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setRenderHints(painter.renderHints());
        inner.translate(-device.topLeft());
        inner.setTransform(painter.transform(), true);
        ArtGroup content = group;
        content.BlurRadius = 0;
        content.Opacity = 1;
        PaintGroup(inner, content);
    }
    const double scale = std::sqrt(std::abs(painter.transform().determinant()));
    BlurImage(layer, group.BlurRadius * scale);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * group.Opacity);
    painter.drawImage(device.topLeft(), layer);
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

void BoxPass(std::vector<uint32_t>& data, int width, int height, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    const int window = 2 * radius + 1;
    std::vector<uint32_t> line(length);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> uint32_t& { return horizontal ? data[size_t(l) * width + i] : data[size_t(i) * width + l]; };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        uint32_t sum[4] = {0, 0, 0, 0};
        const auto pixel = [&](int i) { return i < 0 || i >= length ? 0u : line[i]; };
        for (int i = -radius; i <= radius; ++i) {
            const uint32_t p = pixel(i);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (c * 8)) & 0xFF;
        }
        for (int i = 0; i < length; ++i) {
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= ((sum[c] + window / 2) / window) << (c * 8);
            at(i) = out;
            const uint32_t add = pixel(i + radius + 1), remove = pixel(i - radius);
            for (int c = 0; c < 4; ++c)
                sum[c] += ((add >> (c * 8)) & 0xFF) - ((remove >> (c * 8)) & 0xFF);
        }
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
    std::vector<uint32_t> data(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&data[size_t(y) * width], image.constScanLine(y), size_t(width) * 4);
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(data, width, height, box, true);
        BoxPass(data, width, height, box, false);
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), &data[size_t(y) * width], size_t(width) * 4);
}

void VectorImage::Paint(QPainter& painter, const QRectF& target) const
{
    if (ViewBox.isEmpty() || target.isEmpty())
        return;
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
