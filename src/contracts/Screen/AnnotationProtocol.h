#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::Screen {

enum class AnnotationTool { Pen = 0, Arrow = 1, Rectangle = 2 };
enum class AnnotationColor { Red = 0, Yellow = 1, Green = 2, Blue = 3 };

// A point as fractions of the remote screen's width and height.
struct AnnotationPoint {
    double X = 0;
    double Y = 0;

    bool operator==(const AnnotationPoint&) const = default;
};

// The technician's strokes on the customer's screen.
class AnnotationProtocol {
public:
    static constexpr int MaxPointsPerMessage = 64;

    static QString BeginMessage(int32_t id, int32_t screen, AnnotationTool tool, AnnotationColor color, double x,
                                double y);
    static QString PointsMessage(int32_t id, const QList<AnnotationPoint>& points);
    // "annot-end" or "annot-undo", written as given.
    static QString Identified(QStringView kind, int32_t id);
    static QString ClearMessage();
    static QString ToolName(AnnotationTool tool);
    static QString ColorName(AnnotationColor color);
    // NaN and infinities as 0, clamped to 0..1, "0.#####".
    static void AppendFraction(QString& text, double fraction);
};

// The drawing rules both sides share.
class AnnotationGeometry {
public:
    struct ArrowHead {
        QPointF ShaftEnd;
        QPointF Tip;
        QPointF Corner1;
        QPointF Corner2;

        bool operator==(const ArrowHead&) const = default;
    };

    // The picture width / 240, within 3 to 14 pixels.
    static double StrokeWidth(int32_t pictureWidth);
    // Nothing for an arrow of 0.01 or shorter, or a width not above 0.
    static std::optional<ArrowHead> Arrow(double startX, double startY, double tipX, double tipY, double lineWidth);
    // 0xBBGGRR.
    static int32_t Rgb(AnnotationColor color);
};

} // namespace Ostrel::Contracts::Screen
