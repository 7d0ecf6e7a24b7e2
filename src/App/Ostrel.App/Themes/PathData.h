#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

namespace Ostrel::App::Themes {

// One segment of parsed path data, in absolute coordinates. H and V become
// lines, arcs become cubic Béziers.
struct PathSegment {
    enum class Kind { Move, Line, Quad, Cubic, Close };
    Kind Type = Kind::Move;
    QList<QPointF> Points;  // end point last

    bool operator==(const PathSegment&) const = default;
};

// SVG path data (M L H V Q C A Z, absolute and relative; numbers may follow
// a command letter or each other directly; arc flags need no separators).
// Malformed data throws ArgumentError.
class PathData {
public:
    static QList<PathSegment> Parse(const QString& text);
    static QPainterPath ToPainterPath(const QList<PathSegment>& segments);
    static QPainterPath ParsePath(const QString& text) { return ToPainterPath(Parse(text)); }
};

} // namespace Ostrel::App::Themes
