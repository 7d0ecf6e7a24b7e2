/*
 * Draws up to four filled lines along an item's edges through the scene graph. The setters store
 * the colour and the thickness and ask for an update; updatePaintNode then turns the stored sides
 * into rectangles with SideLines and hands them to RectanglesNode, which reuses the nodes of the
 * last frame.
 */
#include "App/Ostrel.App/Themes/BorderSides.h"

#include <QJSValue>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGTransformNode>


namespace Ostrel::App::Themes {

namespace {

// NaN or below zero draws no line.
double Thickness(double value)
{
    return value > 0 ? value : 0;
}

} // namespace

QMarginsF SidesOf(const QVariant& source)
{
    // An object literal assigned in QML arrives wrapped in a QJSValue, while a style's values
    // arrive as a map; both end as the same four numbers. A missing side of a map counts as 0.
    if (source.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue value = source.value<QJSValue>();
        if (!value.isObject())
            return {};
        return { value.property(QStringLiteral("left")).toNumber(), value.property(QStringLiteral("top")).toNumber(),
            value.property(QStringLiteral("right")).toNumber(), value.property(QStringLiteral("bottom")).toNumber() };
    }
    const QVariantMap map = source.toMap();
    return { map.value(QStringLiteral("left")).toDouble(), map.value(QStringLiteral("top")).toDouble(),
        map.value(QStringLiteral("right")).toDouble(), map.value(QStringLiteral("bottom")).toDouble() };
}

BorderSides::BorderSides(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents);
}

void BorderSides::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void BorderSides::setThickness(const QVariant& thickness)
{
    m_source = thickness;
    const QMarginsF sides = SidesOf(thickness);
    // Only a real change of the sides costs a repaint. The signal below goes out either way, since
    // the source value kept for the getter was replaced without a comparison.
    if (sides != m_sides) {
        m_sides = sides;
        update();
    }
    emit thicknessChanged();
}

void BorderSides::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The lines are in the item's own coordinates, so a plain move needs no new nodes.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* BorderSides::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    QList<std::pair<QRectF, QColor>> boxes;
    for (const QRectF& line : SideLines(size(), m_sides))
        boxes.append({ line, m_color });
    return RectanglesNode(old, window(), boxes);
}

QList<QRectF> SideLines(const QSizeF& size, const QMarginsF& sides)
{
    const double w = size.width(), h = size.height();
    const double left = Thickness(sides.left()), top = Thickness(sides.top());
    const double right = Thickness(sides.right()), bottom = Thickness(sides.bottom());
    // in the order four rectangles drew them
    QList<QRectF> lines;
    if (w <= 0 || h <= 0)
        return lines;
    if (top > 0)
        lines.append(QRectF(0, 0, w, top));
    // In a box 100 wide and 40 high, a bottom of 1 gives the rectangle (0, 39, 100, 1).
    if (bottom > 0)
        lines.append(QRectF(0, h - bottom, w, bottom));
    if (left > 0)
        lines.append(QRectF(0, 0, left, h));
    if (right > 0)
        lines.append(QRectF(w - right, 0, right, h));
    return lines;
}

QSGNode* RectanglesNode(QSGNode* old, QQuickWindow* window, const QList<std::pair<QRectF, QColor>>& boxes)
{
    // Filtered before the nodes are counted, so that children and drawn boxes pair up one to one.
    QList<std::pair<QRectF, QColor>> drawn;
    for (const auto& box : boxes) {
        if (box.second.alpha() > 0 && !box.first.isEmpty())
            drawn.append(box);
    }
    // The old node belongs to this function once it is passed in: it must be deleted before null
    // is returned in its place.
    if (drawn.isEmpty() || !window) {
        delete old;
        return nullptr;
    }
    // A transform node, though it moves nothing: the software renderer
    // places a child added later by the state of the node it is added to,
    // which it keeps for such nodes only (a plain node's would be drawn at
    // the window's corner).
    QSGNode* root = old ? old : new QSGTransformNode;
    while (root->childCount() > drawn.size()) {
        QSGNode* last = root->lastChild();
        root->removeChildNode(last);
        delete last;
    }
    while (root->childCount() < drawn.size())
        root->appendChildNode(window->createRectangleNode());
    QSGNode* child = root->firstChild();
    for (const auto& [rect, color] : std::as_const(drawn)) {
        // The cast holds because the children are made by createRectangleNode above; `old` must
        // therefore come from an earlier call of this function.
        auto* node = static_cast<QSGRectangleNode*>(child);
        // Setting a value marks the node for redrawing, so equal values are left alone.
        if (node->rect() != rect)
            node->setRect(rect);
        if (node->color() != color)
            node->setColor(color);
        child = child->nextSibling();
    }
    return root;
}

} // namespace Ostrel::App::Themes
