/*
 * Composes the JSON messages for drawing strokes on a remote screen, and computes the stroke
 * width, arrow shape and colours for painting them. Each message with an id checks it first, opens
 * the text through ComposedText::Start, appends its members and adds the closing brace itself. Bad
 * ids, point counts and enum values throw ArgumentError through OutOfRange, whereas an arrow too
 * small to draw yields an empty optional.
 */
#include "AnnotationProtocol.h"

#include "common/Errors.h"
#include "contracts/Screen/ComposedText.h"

#include <algorithm>
#include <cmath>

namespace Ostrel::Contracts::Screen {

namespace {

[[noreturn]] void OutOfRange(const char* parameter)
{
    throw ArgumentError(QString::fromLatin1(parameter),
                        QStringLiteral("Specified argument was out of the range of valid values."));
}

void CheckId(int32_t id)
{
    // Ids start at 1, so a default 0 is rejected.
    if (id < 1)
        OutOfRange("id");
}

} // namespace

QString AnnotationProtocol::BeginMessage(int32_t id, int32_t screen, AnnotationTool tool, AnnotationColor color,
                                         double x, double y)
{
    CheckId(id);
    // Both names are looked up before any text is composed. They are fixed words without quotes or
    // backslashes, so they can be joined into the JSON unescaped.
    const QString toolName = ToolName(tool);
    const QString colorName = ColorName(color);
    QString text = ComposedText::Start(u"annot-begin");
    ComposedText::AppendInt(text, u"id", id);
    text += QStringLiteral(",\"tool\":\"") + toolName + QStringLiteral("\",\"c\":\"") + colorName
        + QStringLiteral("\",\"x\":");
    AppendFraction(text, x);
    text += QStringLiteral(",\"y\":");
    AppendFraction(text, y);
    // Screen 0 is implied by leaving "s" out; any other number is written.
    if (screen != 0)
        ComposedText::AppendInt(text, u"s", screen);
    return text + u'}';
}

QString AnnotationProtocol::PointsMessage(int32_t id, const QList<AnnotationPoint>& points)
{
    CheckId(id);
    if (points.isEmpty() || points.size() > MaxPointsPerMessage)
        OutOfRange("points.Count");
    QString text = ComposedText::Start(u"annot-points");
    ComposedText::AppendInt(text, u"id", id);
    text += QStringLiteral(",\"p\":[");
    // Coordinates go into one flat array, x before y: points (0.1, 0.2) and (0.3, 0.4) give
    // [0.1,0.2,0.3,0.4]. A reader has to take the numbers in pairs.
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0)
            text += u',';
        AppendFraction(text, points[i].X);
        text += u',';
        AppendFraction(text, points[i].Y);
    }
    return text + QStringLiteral("]}");
}

QString AnnotationProtocol::Identified(QStringView kind, int32_t id)
{
    CheckId(id);
    QString text = ComposedText::Start(kind);
    ComposedText::AppendInt(text, u"id", id);
    return text + u'}';
}

QString AnnotationProtocol::ClearMessage()
{
    return QStringLiteral("{\"v\":1,\"t\":\"annot-clear\"}");
}

QString AnnotationProtocol::ToolName(AnnotationTool tool)
{
    switch (tool) {
    case AnnotationTool::Pen: return QStringLiteral("pen");
    case AnnotationTool::Arrow: return QStringLiteral("arrow");
    case AnnotationTool::Rectangle: return QStringLiteral("rect");
    }
    // Reached only by a value cast from outside the enum. OutOfRange is noreturn, so no return
    // statement is needed here.
    OutOfRange("tool");
}

QString AnnotationProtocol::ColorName(AnnotationColor color)
{
    switch (color) {
    case AnnotationColor::Red: return QStringLiteral("red");
    case AnnotationColor::Yellow: return QStringLiteral("yellow");
    case AnnotationColor::Green: return QStringLiteral("green");
    case AnnotationColor::Blue: return QStringLiteral("blue");
    }
    OutOfRange("color");
}

void AnnotationProtocol::AppendFraction(QString& text, double fraction)
{
    ComposedText::AppendFraction(text, fraction);
}

double AnnotationGeometry::StrokeWidth(int32_t pictureWidth)
{
    // A picture 1920 wide gives 8, while 480 is raised from 2 to 3 and 3840 is cut from 16 to 14.
    return std::clamp(pictureWidth / 240.0, 3.0, 14.0);
}

std::optional<AnnotationGeometry::ArrowHead> AnnotationGeometry::Arrow(double x1, double y1, double x2, double y2,
                                                                       double w)
{
    const double length = std::hypot(x2 - x1, y2 - y1);
    // Written so that NaN also gives no arrow.
    if (!(length > 0.01) || !(w > 0))
        return std::nullopt;
    // The length check above keeps these divisions away from zero. (ux, uy) is the unit direction
    // from start to tip.
    const double ux = (x2 - x1) / length;
    const double uy = (y2 - y1) / length;
    // The head is 4.5 line widths long but at most 60% of the arrow, so short arrows keep some
    // shaft. From (0,0) to (100,0) with w 4, head is 18, half is 9.6 and the base centre is
    // (82,0).
    const double head = std::min(4.5 * w, 0.6 * length);
    const double half = head * 2.4 / 4.5;
    const double bx = x2 - ux * head;
    const double by = y2 - uy * head;
    // The shaft stops under the head.
    const double s = std::min(w / 2, head / 2);
    // The shaft runs s past the base, so the two shapes overlap: in that example it ends at
    // (84,0), with corners at (82,9.6) and (82,-9.6).
    return ArrowHead { { bx + ux * s, by + uy * s }, { x2, y2 }, { bx - uy * half, by + ux * half },
                       { bx + uy * half, by - ux * half } };
}

int32_t AnnotationGeometry::Rgb(AnnotationColor color)
{
    switch (color) {
    // Blue is the high byte and red the low one: 0x2C1EE8 is red E8, green 1E, blue 2C.
    case AnnotationColor::Red: return 0x2C1EE8;
    case AnnotationColor::Yellow: return 0x00C4FF;
    case AnnotationColor::Green: return 0x4AA316;
    case AnnotationColor::Blue: return 0xFF6600;
    }
    OutOfRange("color");
}

} // namespace Ostrel::Contracts::Screen
