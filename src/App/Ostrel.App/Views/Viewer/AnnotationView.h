#pragma once

#include "App/Ostrel.App.Core/Viewer/AnnotationStroke.h"

#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>

class QPainter;

namespace Ostrel::App::Views {

class ScreenAnnotations;
class ScreenSurface;

// The strokes of one monitor over its surface's picture, below the remote
// pointer. Takes the pointer only while annotation mode is on. UI thread only.
class AnnotationView : public QQuickPaintedItem {
    Q_OBJECT
public:
    AnnotationView(ScreenSurface* surface, ScreenAnnotations* owner);

    ScreenSurface* Surface() const { return m_surface; }
    void SetActive(bool on);
    bool Capturing() const { return m_capturing; }
    // Pen geometries kept from the last pass, for tests and the benchmark.
    qsizetype CachedGeometries() const { return m_cache.size(); }
    // Draws one pass onto the painter; with rebuild, no geometry is reused.
    void Render(QPainter* painter, bool rebuild = false);

    void paint(QPainter* painter) override;
    bool contains(const QPointF& point) const override;

signals:
    void SceneEntered(bool inScene);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    struct Cached {
        QPainterPath Path;
        int32_t Version = 0;
        // Built for a finished stroke: without overlaps, so cheaper to fill.
        bool Final = false;
        // The monitor and pen it was built for.
        QSizeF Size;
        double Thickness = 0;
    };

    void Draw(QPainter* painter, const Core::Realtime::AnnotationStroke& stroke, QSizeF size, double line,
        double extra, QHash<int32_t, Cached>& cache, bool rebuild);
    static QPainterPath Polyline(const QList<QPointF>& points, bool closed);
    static QPointF ToPixel(const Contracts::Screen::AnnotationPoint& point, QSizeF size);
    void EndCapture();

    ScreenSurface* const m_surface;
    // The owner may go first when the viewer is torn down.
    const QPointer<ScreenAnnotations> m_owner;
    QHash<int32_t, Cached> m_cache;
    bool m_capturing = false;
};

} // namespace Ostrel::App::Views
