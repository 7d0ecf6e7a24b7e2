/*
 * Paints one monitor's annotation strokes over its surface and turns left-button drags into new
 * ones. The strokes live on the owner's board: mouse handlers begin, extend and end them there,
 * and Render reads them back, filtered by screen index. Points are stored as fractions of the
 * monitor and drawn in remote pixels under a scaling transform, so the picture can be resized
 * without touching them. Pen outlines are cached between passes, and each pass keeps only those it
 * used.
 */
#include "AnnotationView.h"

#include "ScreenAnnotations.h"
#include "ScreenSurface.h"

#include "contracts/Screen/AnnotationProtocol.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <array>

namespace Ostrel::App::Views {

using Contracts::Screen::AnnotationColor;
using Contracts::Screen::AnnotationGeometry;
using Contracts::Screen::AnnotationPoint;
using Contracts::Screen::AnnotationTool;
using Core::Realtime::AnnotationStroke;

namespace {

QColor ColorOf(AnnotationColor color)
{
    // Built once for all layers.
    static const std::array<QColor, 4> colors = [] {
        std::array<QColor, 4> made;
        for (int i = 0; i < 4; ++i) {
            // The loop index is cast to the enum, so the colours must keep the values 0 to 3.
            const int32_t bgr = AnnotationGeometry::Rgb(AnnotationColor(i));
            made[i] = QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
        }
        return made;
    }();
    const int index = int(color);
    // A value outside the table takes the first colour instead of reading past the end.
    return index >= 0 && index < 4 ? colors[index] : colors[0];
}

} // namespace

AnnotationView::AnnotationView(ScreenSurface* surface, ScreenAnnotations* owner)
    : QQuickPaintedItem(surface)
    , m_surface(surface)
    , m_owner(owner)
{
    setAntialiasing(true);
    setCursor(QCursor(Qt::CrossCursor));
    // Starts passive; SetActive(true) is what lets it take the mouse.
    setAcceptedMouseButtons(Qt::NoButton);
    // The surface is the parent item, but Qt Quick does not resize children with it, so both
    // dimensions are followed by hand.
    setSize(surface->size());
    connect(surface, &QQuickItem::widthChanged, this, [this] { setWidth(m_surface->width()); });
    connect(surface, &QQuickItem::heightChanged, this, [this] { setHeight(m_surface->height()); });
}

void AnnotationView::SetActive(bool on)
{
    // Only in annotation mode does the pointer stop here instead of at the surface.
    setAcceptedMouseButtons(on ? Qt::AllButtons : Qt::NoButton);
    setEnabled(on);
    // Leaving the mode in mid-drag finishes the stroke, as no release will be handled once the
    // mode is off.
    if (!on && m_owner && m_owner->Board().Current())
        m_owner->EndStroke();
    if (!on)
        m_capturing = false;
}

bool AnnotationView::contains(const QPointF& point) const
{
    // Outside annotation mode no point belongs to this item, so hit testing, the cursor's
    // included, passes through to the surface.
    return m_owner && m_owner->Active() && point.x() >= 0 && point.y() >= 0 && point.x() <= width() && point.y() <= height();
}

void AnnotationView::mousePressEvent(QMouseEvent* event)
{
    if (!m_owner || !m_owner->Active()) {
        event->ignore();
        return;
    }
    event->accept();
    // Any button gives the surface keyboard focus, but only the left one draws.
    m_surface->forceActiveFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const auto position = m_surface->Normalize(*event, false);
    if (!position)
        return;
    // Capture follows the owner's answer: if it begins no stroke, the moves that come next add
    // nothing.
    m_capturing = m_owner->BeginStroke(m_surface, position->x(), position->y());
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_owner || !m_owner->Active()) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_capturing || !m_owner->Board().Current())
        return;
    // A move without a usable position is skipped and the stroke stays open for the next one.
    if (const auto position = m_surface->Normalize(*event, true))
        m_owner->Board().Extend(position->x(), position->y());
}

void AnnotationView::mouseReleaseEvent(QMouseEvent* event)
{
    QQuickPaintedItem::mouseReleaseEvent(event);
    if (!m_owner || !m_owner->Active())
        return;
    event->accept();
    if (m_capturing) {
        // Cleared before ending the stroke, so that the ungrab Qt sends after a release finds
        // nothing left to end.
        m_capturing = false;
        m_owner->EndStroke();
    }
}

void AnnotationView::mouseUngrabEvent()
{
    // The grab can also be lost without a release, for instance to another item; the stroke is
    // then finished as it stands.
    EndCapture();
}

void AnnotationView::EndCapture()
{
    const bool was = m_capturing;
    m_capturing = false;
    if (was && m_owner && m_owner->Board().Current())
        m_owner->EndStroke();
}

void AnnotationView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    update();
}

void AnnotationView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Sent on leaving a window too, with false.
    if (change == ItemSceneChange)
        emit SceneEntered(value.window != nullptr);
}

void AnnotationView::paint(QPainter* painter)
{
    Render(painter, false);
}

void AnnotationView::Render(QPainter* painter, bool rebuild)
{
    const auto shown = m_surface->DisplayRect();
    const auto size = m_owner ? m_owner->SizeOf(m_surface) : std::nullopt;
    // With no picture or monitor size there is nothing to scale to. This also covers a destroyed
    // owner, so m_owner is not null below.
    if (!shown || !size || size->isEmpty()) {
        m_cache.clear();
        return;
    }
    const QSizeF remote(size->width(), size->height());
    // The thickness follows the remote height, not the window's, so a line keeps its proportion to
    // the picture at any zoom.
    const double line = AnnotationGeometry::StrokeWidth(size->height());
    const double extra = m_owner->InCapture() ? 2.0 : 0.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(*shown);
    // Everything below is in remote pixels.
    painter->translate(shown->topLeft());
    painter->scale(shown->width() / remote.width(), shown->height() / remote.height());
    QHash<int32_t, Cached> cache;
    const int screen = m_surface->ScreenIndex();
    for (const AnnotationStroke& stroke : m_owner->Board().Strokes())
        if (stroke.Screen == screen && !stroke.Points.isEmpty())
            Draw(painter, stroke, remote, line, extra, cache, rebuild);
    painter->restore();
    // The geometry of strokes that are gone is dropped.
    m_cache = std::move(cache);
}

QPointF AnnotationView::ToPixel(const AnnotationPoint& point, QSizeF size)
{
    // On a monitor 1920 wide, an X of 0.5 becomes 960.
    return QPointF(point.X * size.width(), point.Y * size.height());
}

QPainterPath AnnotationView::Polyline(const QList<QPointF>& points, bool closed)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed)
        path.closeSubpath();
    return path;
}

void AnnotationView::Draw(QPainter* painter, const AnnotationStroke& stroke, QSizeF size, double line, double extra,
    QHash<int32_t, Cached>& cache, bool rebuild)
{
    const QColor color = ColorOf(stroke.Color);
    QPen pen(color, line + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    const QPointF start = ToPixel(stroke.Points.first(), size);
    switch (stroke.Tool) {
    case AnnotationTool::Pen: {
        // A click without a drag leaves a single point, which has no segment to outline; it is
        // drawn as a dot as wide as the pen.
        if (stroke.Points.size() == 1) {
            const double radius = pen.widthF() / 2;
            painter->setPen(Qt::NoPen);
            painter->setBrush(color);
            painter->drawEllipse(start, radius, radius);
            return;
        }
        // The stroke being drawn changes at every point: its outline is kept
        // simple to build, and made cheap to fill once it is finished.
        const AnnotationStroke* current = m_owner->Board().Current();
        const bool drawing = current && current->Id == stroke.Id;
        auto old = m_cache.constFind(stroke.Id);
        Cached made;
        // An outline built while drawing is not simplified, so it is rebuilt once when the stroke
        // ends, even at the same version. Size here is the monitor's, not the item's: resizing the
        // window keeps the cache, while a new monitor resolution or pen width discards it.
        if (!rebuild && old != m_cache.constEnd() && old->Version == stroke.Version && (old->Final || drawing)
            && old->Size == size && old->Thickness == pen.widthF()) {
            made = *old;
        } else {
            QList<QPointF> points;
            points.reserve(stroke.Points.size());
            for (const AnnotationPoint& point : stroke.Points)
                points.append(ToPixel(point, size));
            // The pen's outline: what a pass would otherwise work out again
            // for every segment and join.
            QPainterPathStroker stroker(pen);
            const QPainterPath outline = stroker.createStroke(Polyline(points, false));
            // Simplifying is costly, so it waits until the points no longer change.
            made = Cached { drawing ? outline : outline.simplified(), stroke.Version, !drawing, size, pen.widthF() };
        }
        painter->fillPath(made.Path, color);
        cache.insert(stroke.Id, std::move(made));
        return;
    }
    case AnnotationTool::Arrow: {
        if (stroke.Points.size() < 2)
            return;
        const QPointF end = ToPixel(stroke.Points[1], size);
        const auto arrow = AnnotationGeometry::Arrow(start.x(), start.y(), end.x(), end.y(), line);
        if (!arrow)
            return;
        painter->setPen(pen);
        painter->drawLine(start, arrow->ShaftEnd);
        const QPainterPath head = Polyline({ arrow->Tip, arrow->Corner1, arrow->Corner2 }, true);
        // A pen is centred on the edge, so an extra of 2 widens the filled head by 1 on each side,
        // just as it does the shaft. Without extra the head is filled only.
        if (extra > 0) {
            QPen outline(color, extra, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
            outline.setMiterLimit(10);
            painter->setPen(outline);
        } else {
            painter->setPen(Qt::NoPen);
        }
        painter->setBrush(color);
        painter->drawPath(head);
        return;
    }
    case AnnotationTool::Rectangle: {
        if (stroke.Points.size() < 2)
            return;
        const QPointF end = ToPixel(stroke.Points[1], size);
        // A rectangle without extent would otherwise show as a dot the width of the pen.
        if (start == end)
            return;
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The two points are opposite corners in either order, so dragging up or to the left works
        // as well.
        painter->drawPath(Polyline({ start, QPointF(end.x(), start.y()), end, QPointF(start.x(), end.y()) }, true));
        return;
    }
    }
}

} // namespace Ostrel::App::Views
