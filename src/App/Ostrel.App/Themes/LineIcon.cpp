/*
 * Draws a named icon by turning its primitives into one painter path, kept in a cache shared by
 * all icons, and stroking it in the colour in effect. That colour is looked up in order: the
 * icon's own, the style's, the nearest ancestor's `foreground`, black. The style is attached once
 * the component is complete, while FindInherited follows the parent chain whenever the item gets a
 * new parent or scene. Changes from either source end in OnInheritedChanged, which repaints and
 * notifies unless the icon has its own colour.
 */
#include "App/Ostrel.App/Themes/LineIcon.h"

#include "App/Ostrel.App/Themes/PathData.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "common/Errors.h"

#include <QHash>
#include <QLocale>
#include <QMetaProperty>
#include <QPainter>
#include <QQmlEngine>

namespace Ostrel::App::Themes {

namespace {

QHash<QString, QPainterPath>& Cache()
{
    static QHash<QString, QPainterPath> cache;
    return cache;
}

QString Num(double value)
{
    // The fewest digits that read back as the same value, with a point as decimal sign in any
    // locale, as path data needs.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

LineIcon::LineIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(m_size, m_size);
    setAntialiasing(true);
}

void LineIcon::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Attached objects need the engine, which the item has only now.
    m_style = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(this, true));
    if (!m_style)
        return;
    m_style->SetTypes(QStringLiteral("LineIcon"), {QStringLiteral("Control")});
    connect(m_style, &Styled::valuesChanged, this, &LineIcon::OnInheritedChanged);
    // Read here first: the first read walks the tree, which painting on the
    // render thread must not.
    m_style->Values();
    // Bindings may have read the colour before the style was there, so they are told to read it
    // again.
    OnInheritedChanged();
}

void LineIcon::setKind(const QString& kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
#ifndef QT_NO_DEBUG
    // Painting finds nothing for an unknown kind and draws nothing.
    if (!kind.isEmpty() && !GetGeometry(kind))
        qWarning("LineIcon: unknown kind \"%s\"", qPrintable(kind));
#endif
    update();
    emit kindChanged();
}

void LineIcon::setSize(double size)
{
    if (size == m_size)
        return;
    m_size = size;
    // Only the implicit size follows: a width or height set explicitly stays, and paint fits the
    // drawing to it.
    setImplicitSize(size, size);
    emit sizeChanged();
}

QColor LineIcon::foreground() const
{
    if (m_hasOwn)
        return m_own;
    // Null until the component is complete, so until then the ancestor's colour or black is used.
    const QVariant styled = m_style ? m_style->Values().value(QStringLiteral("Foreground")) : QVariant();
    if (styled.isValid() && styled.canConvert<QColor>())
        return styled.value<QColor>();
    if (m_source) {
        const QVariant value = m_source->property("foreground");
        if (value.canConvert<QColor>())
            return value.value<QColor>();
    }
    return QColor(Qt::black);
}

void LineIcon::setForeground(const QColor& color)
{
    // The flag, not the colour, tells whether the icon has its own. An invalid colour set here
    // still hides the inherited one, and Render then draws nothing.
    if (m_hasOwn && color == m_own)
        return;
    m_own = color;
    m_hasOwn = true;
    update();
    emit foregroundChanged();
}

void LineIcon::resetForeground()
{
    if (!m_hasOwn)
        return;
    m_hasOwn = false;
    update();
    emit foregroundChanged();
}

void LineIcon::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        FindInherited();
}

void LineIcon::FindInherited()
{
    // The old connections must go first, or each new walk would add another set and one change
    // would be handled several times.
    for (const auto& connection : m_chain)
        disconnect(connection);
    m_chain.clear();
    disconnect(m_sourceConnection);
    QObject* found = nullptr;
    for (QQuickItem* at = parentItem(); at; at = at->parentItem()) {
        // Every ancestor up to the source is watched, because a new parent anywhere on that
        // stretch can bring a nearer or different source.
        m_chain.append(connect(at, &QQuickItem::parentChanged, this, &LineIcon::FindInherited));
        const int index = at->metaObject()->indexOfProperty("foreground");
        if (index >= 0) {
            found = at;
            const QMetaProperty property = at->metaObject()->property(index);
            if (property.hasNotifySignal()) {
                // The notify signal is known only at run time, so the slot is looked up as a meta
                // method too; the text must match the slot's declared signature. A property
                // without a notify signal is read but not followed.
                const int slot = metaObject()->indexOfSlot("OnInheritedChanged()");
                m_sourceConnection = connect(at, property.notifySignal(), this, metaObject()->method(slot));
            }
            break;
        }
    }
    // A walk that ends at the same ancestor changes no colour, so it causes no repaint.
    if (found != m_source) {
        m_source = found;
        if (!m_hasOwn) {
            update();
            emit foregroundChanged();
        }
    }
}

void LineIcon::OnInheritedChanged()
{
    if (m_hasOwn)
        return;
    update();
    emit foregroundChanged();
}

void LineIcon::paint(QPainter* painter)
{
    Render(*painter, QRectF(0, 0, width(), height()), m_kind, foreground());
}

const QPainterPath* LineIcon::GetGeometry(const QString& kind)
{
    auto& cache = Cache();
    if (const auto it = cache.constFind(kind); it != cache.cend())
        return &*it;
    for (const auto& [name, primitives] : KindTable()) {
        if (name != kind)
            continue;
        QString text;
        for (const auto& primitive : primitives)
            text += ToPath(primitive);
        // The primitives are joined without a separator into one path. The pointer leads into the
        // hash, where a later insert may move entries: use it before asking for another kind.
        return &*cache.insert(kind, PathData::ParsePath(text));
    }
    return nullptr;
}

qsizetype LineIcon::CachedGeometries()
{
    return Cache().size();
}

QList<double> LineIcon::Numbers(const QString& primitive)
{
    QList<double> numbers;
    const QLocale invariant = QLocale::c();
    // Skips the three characters of the prefix. Two spaces in a row give an empty piece, which
    // does not parse and throws.
    for (const auto& piece : primitive.mid(3).split(u' ')) {
        bool ok = false;
        QString clean = piece.trimmed();
        clean.remove(u',');  // group separators
        const double value = invariant.toDouble(clean, &ok);
        if (!ok)
            throw ArgumentError(QStringLiteral("primitive"), QStringLiteral("Not a number list: ") + primitive);
        numbers.append(value);
    }
    return numbers;
}

QString LineIcon::ToPath(const QString& primitive)
{
    if (primitive.size() < 3)
        return primitive;
    if (primitive.startsWith(QStringLiteral("c: "))) {
        const auto n = Numbers(primitive);
        if (n.size() != 3)
            throw ArgumentError(QStringLiteral("primitive"), QStringLiteral("A circle has three numbers: ") + primitive);
        // Two half circles, since an arc that ends where it starts draws nothing. "c: 12 12 9"
        // gives "M3 12A9 9 0 1 1 21 12A9 9 0 1 1 3 12Z".
        const double cx = n[0], cy = n[1], r = n[2];
        const QString arc = u'A' + Num(r) + u' ' + Num(r) + QStringLiteral(" 0 1 1 ");
        return u'M' + Num(cx - r) + u' ' + Num(cy) + arc + Num(cx + r) + u' ' + Num(cy) + arc + Num(cx - r) + u' '
               + Num(cy) + u'Z';
    }
    if (primitive.startsWith(QStringLiteral("r: "))) {
        const auto n = Numbers(primitive);
        if (n.size() != 5)
            throw ArgumentError(QStringLiteral("primitive"), QStringLiteral("A rounded rectangle has five numbers: ") + primitive);
        // Clockwise from the top edge, just right of the top left corner. "r: 3.5 6 17 12 1.5"
        // starts "M5 6H19A1.5 1.5 0 0 1 20.5 7.5V16.5".
        const double x = n[0], y = n[1], w = n[2], h = n[3], rx = n[4];
        const QString arc = u'A' + Num(rx) + u' ' + Num(rx) + QStringLiteral(" 0 0 1 ");
        return u'M' + Num(x + rx) + u' ' + Num(y) + u'H' + Num(x + w - rx) + arc + Num(x + w) + u' ' + Num(y + rx)
               + u'V' + Num(y + h - rx) + arc + Num(x + w - rx) + u' ' + Num(y + h) + u'H' + Num(x + rx) + arc
               + Num(x) + u' ' + Num(y + h - rx) + u'V' + Num(y + rx) + arc + Num(x + rx) + u' ' + Num(y) + u'Z';
    }
    return primitive;
}

void LineIcon::Render(QPainter& painter, const QRectF& bounds, const QString& kind, const QColor& foreground)
{
    if (!foreground.isValid() || kind.isEmpty())
        return;
    const QPainterPath* geometry = GetGeometry(kind);
    if (!geometry)
        return;
    // The shorter side sets the scale: bounds of 48 x 24 give s = 1 and shift the drawing 12 to
    // the right.
    const double s = std::min(bounds.width(), bounds.height()) / 24;
    if (s <= 0)
        return;
    const double ox = bounds.left() + (bounds.width() - 24 * s) / 2;
    const double oy = bounds.top() + (bounds.height() - 24 * s) / 2;
    // The width is in grid units and scales with the drawing: at 18 x 18 the scale is 0.75 and the
    // line is about 1.3 wide.
    QPen pen(QBrush(foreground), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(ox, oy);
    painter.scale(s, s);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(*geometry);
    painter.restore();
}

} // namespace Ostrel::App::Themes
