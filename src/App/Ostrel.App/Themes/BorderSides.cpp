#include "App/Ostrel.App/Themes/BorderSides.h"

#include <QJSValue>
#include <QQuickWindow>
#include <QSGRectangleNode>


namespace Ostrel::App::Themes {

namespace {

QMarginsF SidesOf(const QVariant& source)
{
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

// NaN or below zero draws no line.
double Thickness(double value)
{
    return value > 0 ? value : 0;
}

} // namespace

BorderSides::BorderSides(QQuickItem* parent)
    : QQuickItem(parent)
{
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
    if (sides != m_sides) {
        m_sides = sides;
        update();
    }
    emit thicknessChanged();
}

void BorderSides::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* BorderSides::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    const double w = width(), h = height();
    const double left = Thickness(m_sides.left()), top = Thickness(m_sides.top());
    const double right = Thickness(m_sides.right()), bottom = Thickness(m_sides.bottom());
    // In the order four rectangles drew them; only the sides that have a line
    // get a node, since the software renderer pays for every node.
    QList<QRectF> lines;
    if (m_color.alpha() > 0 && w > 0 && h > 0) {
        if (top > 0)
            lines.append(QRectF(0, 0, w, top));
        if (bottom > 0)
            lines.append(QRectF(0, h - bottom, w, bottom));
        if (left > 0)
            lines.append(QRectF(0, 0, left, h));
        if (right > 0)
            lines.append(QRectF(w - right, 0, right, h));
    }
    if (lines.isEmpty()) {
        delete old;
        return nullptr;
    }
    QSGNode* root = old ? old : new QSGNode;
    while (root->childCount() > lines.size()) {
        QSGNode* last = root->lastChild();
        root->removeChildNode(last);
        delete last;
    }
    while (root->childCount() < lines.size())
        root->appendChildNode(window()->createRectangleNode());
    QSGNode* child = root->firstChild();
    for (const QRectF& line : std::as_const(lines)) {
        auto* node = static_cast<QSGRectangleNode*>(child);
        if (node->rect() != line)
            node->setRect(line);
        if (node->color() != m_color)
            node->setColor(m_color);
        child = child->nextSibling();
    }
    return root;
}

} // namespace Ostrel::App::Themes
