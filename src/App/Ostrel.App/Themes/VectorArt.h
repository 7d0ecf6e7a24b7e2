#pragma once

#include "App/Ostrel.App/Themes/PaletteValue.h"

#include <QBrush>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <memory>
#include <optional>

class QPainter;

namespace Ostrel::App::Themes {

// A brush of a drawing: solid, or a linear or radial gradient whose points
// are relative to the painted shape's bounds or absolute drawing units.
struct ArtBrush {
    enum class Kind { Solid, Linear, Radial };
    Kind Type = Kind::Solid;
    QColor Color;
    bool Relative = true;
    QPointF Start, End;            // linear
    QPointF Center, Origin;        // radial, relative
    double RadiusX = 0.5, RadiusY = 0.5;
    QList<GradientStop> Stops;
    double Opacity = 1;

    static ArtBrush Solid(QRgb color, double opacity = 1);
    static ArtBrush Linear(QPointF start, QPointF end, QList<GradientStop> stops, bool relative = true, double opacity = 1);

    QBrush ToBrush(const QRectF& bounds) const;
};

struct ArtPen {
    ArtBrush Brush;
    double Thickness = 1;
    Qt::PenCapStyle Cap = Qt::FlatCap;
};

struct ArtShape {
    QString Data;
    QPainterPath Geometry;
    std::optional<ArtBrush> Fill;
    std::optional<ArtPen> Pen;
};

struct ArtGroup;

// A child of a group: a shape or a nested group.
struct ArtNode {
    std::optional<ArtShape> Shape;
    std::shared_ptr<ArtGroup> Group;
};

struct ArtGroup {
    QList<ArtNode> Children;
    double Opacity = 1;
    std::optional<QPainterPath> Clip;
    double BlurRadius = 0;

    ArtGroup& Add(ArtShape shape);
    ArtGroup& Add(std::shared_ptr<ArtGroup> group);
    int ShapeCount() const;
};

// A vector image: its view box (natural size) and its root group.
struct VectorImage {
    QRectF ViewBox;
    ArtGroup Root;

    QSizeF NaturalSize() const { return ViewBox.size(); }
    // Paints the view box stretched into target.
    void Paint(QPainter& painter, const QRectF& target) const;
    QImage Render(const QSize& size) const;
};

ArtShape MakeShape(const QString& data, std::optional<ArtBrush> fill, std::optional<ArtPen> pen = std::nullopt);

// Gaussian-like blur (three box passes) of a premultiplied ARGB image in place.
void BlurImage(QImage& image, double radius);
// How many device pixels one pixel of a blurred layer covers for a blur of
// this radius in device pixels.
int BlurReduction(double radius);

} // namespace Ostrel::App::Themes
