/*
 * Paints a row's background and border lines in a single item and tells its content the padding,
 * margins and free width to lay out by. Place joins the item to its Styled object, Apply turns the
 * resolved values into m_look, and Resize and updatePaintNode work from m_look. The getters that
 * depend on the look call Ensure first, so a binding that runs before componentComplete still
 * reads the sheet's numbers.
 */
#include "App/Ostrel.App/Themes/RowBox.h"

#include "App/Ostrel.App/Themes/BorderSides.h"
#include "App/Ostrel.App/Themes/Styled.h"

#include <QQmlEngine>

#include <algorithm>

namespace Ostrel::App::Themes {

RowBox::RowBox(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
    setAcceptHoverEvents(true);
}

void RowBox::classBegin()
{
    QQuickItem::classBegin();
    Place();
}

void RowBox::Place()
{
    if (m_styled)
        return;
    // Its place in the sheet from the start: its classes come as it is made,
    // before anything inside reads the style.
    m_styled = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(this, true));
    if (!m_styled)
        return;
    if (m_styled->type().isEmpty())
        m_styled->setType(QStringLiteral("Border"));
    if (!m_classes.isEmpty())
        m_styled->setClasses(m_classes);
    // Connected after the type and classes are set, so setting them here cannot run Apply through
    // the signal.
    connect(m_styled, &Styled::resolved, this, &RowBox::Apply);
}

void RowBox::componentComplete()
{
    QQuickItem::componentComplete();
    Attach();
}

void RowBox::Attach()
{
    Place();
    // A getter may have applied the look already, through Ensure.
    if (!m_applied)
        Apply();
}

void RowBox::setClasses(const QStringList& given)
{
    const QStringList classes = StyleClasses(given);
    if (classes == m_classes)
        return;
    m_classes = classes;
    if (m_styled)
        m_styled->setClasses(classes);
    emit classesChanged();
}

void RowBox::setContentImplicitHeight(double height)
{
    if (height == m_contentHeight)
        return;
    m_contentHeight = height;
    emit contentImplicitHeightChanged();
    Resize();
}

double RowBox::availableWidth() const
{
    Ensure();
    // Held at zero when the padding is wider than the row: width 10 with 8 on each side gives 0,
    // not -6.
    return std::max(0.0, width() - m_look.Padding.left() - m_look.Padding.right());
}

void RowBox::Apply()
{
    if (!m_styled)
        return;
    const QVariantMap& values = m_styled->Values();
    Look look;
    look.Fill = StyleColor(values, "Background");
    look.Line = StyleColor(values, "BorderBrush");
    look.Sides = SidesOf(values.value(QStringLiteral("BorderThickness")));
    look.Padding = SidesOf(values.value(QStringLiteral("Padding")));
    look.Margin = SidesOf(values.value(QStringLiteral("Margin")));
    look.MinHeight = StyleNumber(values, "MinHeight", 0);
    look.Height = StyleNumber(values, "Height", -1);
    look.Shown = values.value(QStringLiteral("IsVisible"), true).toBool();
    // The first look is taken by whoever reads it first, maybe a binding
    // being evaluated: a change signal then would be a loop.
    const bool first = !m_applied;
    // Set before Resize, which does nothing while it is false, and before any handler can read a
    // getter and come back through Ensure.
    m_applied = true;
    if (!first && look == m_look)
        return;
    // Compared before m_look is replaced; the signals follow the replacement, so their handlers
    // read the new look.
    const bool padding = look.Padding != m_look.Padding;
    m_look = look;
    setVisible(look.Shown);
    Resize();
    update();
    if (!first) {
        emit lookChanged();
        if (padding)
            emit availableWidthChanged();
    }
}

void RowBox::Resize()
{
    if (!m_applied)
        return;
    const QMarginsF& padding = m_look.Padding;
    // A fixed height wins, even 0, as -1 stands for none. Otherwise, with a minimum of 32 and
    // padding of 4 above and below, content of 20 gives 32 and content of 40 gives 48.
    setImplicitHeight(m_look.Height >= 0 ? m_look.Height
                                         : std::max(m_look.MinHeight, m_contentHeight + padding.top() + padding.bottom()));
}

void RowBox::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
    if (newGeometry.width() != oldGeometry.width())
        emit availableWidthChanged();
}

// The event goes on, ignored, to what lies under the row and around it.
void RowBox::hoverEnterEvent(QHoverEvent* event)
{
    SetHovered(true);
    event->ignore();
}

void RowBox::hoverMoveEvent(QHoverEvent* event)
{
    // Repeated moves cost little, as SetHovered returns when nothing changes.
    SetHovered(true);
    event->ignore();
}

void RowBox::hoverLeaveEvent(QHoverEvent* event)
{
    SetHovered(false);
    event->ignore();
}

void RowBox::SetHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Place();
    if (m_styled)
        m_styled->setPointerOver(hovered);
    emit hoveredChanged();
}

QSGNode* RowBox::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // the fill under the lines of the sides, as a PlacedBorder stacks them
    QList<std::pair<QRectF, QColor>> boxes { { boundingRect(), m_look.Fill } };
    for (const QRectF& line : SideLines(size(), m_look.Sides))
        boxes.append({ line, m_look.Line });
    return RectanglesNode(old, window(), boxes);
}

} // namespace Ostrel::App::Themes
