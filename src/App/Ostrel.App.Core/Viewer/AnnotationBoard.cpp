/*
 * Keeps the list of strokes and sends a message for each change the other side must follow. A
 * stroke runs through Begin, Extend and End; Extend only collects points in m_pending, and they
 * leave with Flush, which the owner may call at its own pace and which End calls itself. Undo,
 * Clear and Reset may come in the middle of a stroke, after which Extend does nothing until the
 * next Begin.
 */
#include "App/Ostrel.App.Core/Viewer/AnnotationBoard.h"

#include "common/Errors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Ostrel::App::Core::Realtime {

using Contracts::Screen::AnnotationColor;
using Contracts::Screen::AnnotationPoint;
using Contracts::Screen::AnnotationProtocol;
using Contracts::Screen::AnnotationTool;

namespace {

double Clamp(double fraction)
{
    // Anything not finite becomes 0, even positive infinity, whereas 1.2 becomes 1.
    if (!std::isfinite(fraction) || fraction < 0)
        return 0;
    return fraction > 1 ? 1 : fraction;
}

} // namespace

AnnotationBoard::AnnotationBoard(SendFunction send, QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    if (!m_send)
        throw ArgumentError(QStringLiteral("send"));
}

const AnnotationStroke* AnnotationBoard::Current() const
{
    return m_drawing ? &m_strokes.last() : nullptr;
}

void AnnotationBoard::ForgetCurrent()
{
    m_drawing = false;
    m_pending.clear();
}

void AnnotationBoard::StartStroke(int screen, AnnotationTool tool, AnnotationColor color, AnnotationPoint point)
{
    AnnotationStroke stroke;
    stroke.Id = m_nextId++;
    stroke.Screen = screen;
    stroke.Tool = tool;
    stroke.Color = color;
    // A shape holds two points, the fixed start and the end that Extend overwrites; a pen stroke
    // starts with one and grows. The start travels in the begin message, so it is not put in
    // m_pending.
    stroke.Points.append(point);
    if (tool != AnnotationTool::Pen)
        stroke.Points.append(point);
    m_strokes.append(stroke);
    m_drawing = true;
    m_pending.clear();
    m_send(AnnotationProtocol::BeginMessage(stroke.Id, screen, tool, color, point.X, point.Y));
}

bool AnnotationBoard::Begin(int screen, int pictureWidth, int pictureHeight, double x, double y)
{
    // Ending first can free a place: with 100 strokes, the last an undragged arrow, End drops it
    // and the new stroke fits.
    End();
    if (m_strokes.size() >= MaxStrokes)
        return false;
    // A size of 0 would make every distance in Extend 0, and no shape could ever be dragged.
    m_pictureWidth = std::max(pictureWidth, 1);
    m_pictureHeight = std::max(pictureHeight, 1);
    StartStroke(screen, m_tool, m_color, { Clamp(x), Clamp(y) });
    emit Changed();
    return true;
}

void AnnotationBoard::Extend(double x, double y)
{
    if (!m_drawing)
        return;
    const AnnotationPoint point { Clamp(x), Clamp(y) };
    const AnnotationPoint last = m_strokes.last().Points.last();
    // Measured in picture pixels from the last kept point, so slow movement adds up: on a picture
    // 1000 wide, going from 0.500 to 0.501 is 1 pixel and is skipped, then 0.503 is 3 pixels and
    // is kept.
    const double distance = std::hypot((point.X - last.X) * m_pictureWidth, (point.Y - last.Y) * m_pictureHeight);

    if (m_strokes.last().Tool != AnnotationTool::Pen) {
        if (distance < ShapeStepPixels)
            return;
        AnnotationStroke& shape = m_strokes.last();
        shape.Points.last() = point;
        ++shape.Version;
        // Only the latest end point is worth sending.
        m_pending = { point };
        emit Changed();
        return;
    }

    if (distance < PenStepPixels)
        return;
    if (m_strokes.last().Points.size() >= MaxPenPoints) {
        // A copy, because StartStroke appends to m_strokes and a reference into the list might not
        // survive that.
        const AnnotationStroke full = m_strokes.last();
        End();
        if (m_strokes.size() >= MaxStrokes)
            return;
        // The line goes on from where the full stroke stopped.
        StartStroke(full.Screen, full.Tool, full.Color, full.Points.last());
    }
    // Looked up again, since the last stroke may now be the continuation, which starts with the
    // full stroke's last point.
    AnnotationStroke& pen = m_strokes.last();
    pen.Points.append(point);
    ++pen.Version;
    m_pending.append(point);
    if (m_pending.size() >= AnnotationProtocol::MaxPointsPerMessage)
        Flush();
    emit Changed();
}

void AnnotationBoard::Flush()
{
    if (!m_drawing || m_pending.isEmpty())
        return;
    // The list is emptied before sending, so the same points are not sent twice.
    const QList<AnnotationPoint> points = std::exchange(m_pending, {});
    m_send(AnnotationProtocol::PointsMessage(m_strokes.last().Id, points));
}

void AnnotationBoard::End()
{
    if (!m_drawing)
        return;
    // Flush has to come before ForgetCurrent, which clears the pending points and the flag Flush
    // checks.
    Flush();
    ForgetCurrent();
    const AnnotationStroke& stroke = m_strokes.last();
    // Compares positions, not movement: a shape dragged away and back to exactly its start is
    // dropped as well.
    const bool clickOnly = stroke.Tool != AnnotationTool::Pen && stroke.Points.first() == stroke.Points.last();
    const int32_t id = stroke.Id;
    if (clickOnly) {
        m_strokes.removeLast();
        m_send(AnnotationProtocol::Identified(u"annot-undo", id));
        emit Changed();
    } else {
        m_send(AnnotationProtocol::Identified(u"annot-end", id));
    }
}

bool AnnotationBoard::Undo()
{
    if (m_strokes.isEmpty())
        return false;
    // Points not sent yet are discarded, as their stroke is about to be removed.
    if (m_drawing)
        ForgetCurrent();
    const int32_t id = m_strokes.takeLast().Id;
    m_send(AnnotationProtocol::Identified(u"annot-undo", id));
    emit Changed();
    return true;
}

void AnnotationBoard::Clear()
{
    if (m_strokes.isEmpty())
        return;
    m_strokes.clear();
    // m_nextId is left alone here and in Reset, so new strokes do not reuse the ids of removed
    // ones.
    ForgetCurrent();
    m_send(AnnotationProtocol::ClearMessage());
    emit Changed();
}

void AnnotationBoard::Reset()
{
    if (m_strokes.isEmpty())
        return;
    m_strokes.clear();
    ForgetCurrent();
    emit Changed();
}

} // namespace Ostrel::App::Core::Realtime
