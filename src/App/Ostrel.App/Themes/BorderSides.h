#pragma once

#include <QColor>
#include <QMarginsF>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <utility>

class QSGNode;
class QQuickWindow;

namespace Ostrel::App::Themes {

// The lines along a box's edges when its sides differ in thickness (a
// divider under a row, a rule at a card header's foot), each as thick as
// its side and drawn inside the item's bounds:
//
//     BorderSides { anchors.fill: parent; color: "#E3E8EF"; thickness: { left: 0, top: 0, right: 0, bottom: 1 } }
//
// `thickness` is the sheet's per-side object ({left, top, right, bottom}).
// One item in place of four rectangles: every Border of a long list has it.
class BorderSides : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QVariant thickness READ thickness WRITE setThickness NOTIFY thicknessChanged)
public:
    explicit BorderSides(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QVariant thickness() const { return m_source; }
    void setThickness(const QVariant& thickness);

    // The thickness in force: left, top, right and bottom.
    QMarginsF Sides() const { return m_sides; }

signals:
    void colorChanged();
    void thicknessChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor m_color = Qt::transparent;
    QVariant m_source;
    QMarginsF m_sides;
};

// A per-side object of the sheet ({left, top, right, bottom}), from QML or
// from a style's values.
QMarginsF SidesOf(const QVariant& source);

// The lines along the edges of a box of `size`, each as thick as its side
// (none for a side of no thickness), in the order they draw.
QList<QRectF> SideLines(const QSizeF& size, const QMarginsF& sides);

// A node of plain filled rectangles, in order, made of `old`'s where it has
// them; null for none. The software renderer pays for every node: a
// rectangle of no colour gets none.
QSGNode* RectanglesNode(QSGNode* old, QQuickWindow* window, const QList<std::pair<QRectF, QColor>>& boxes);

} // namespace Ostrel::App::Themes
