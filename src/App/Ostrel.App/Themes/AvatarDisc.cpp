#include "App/Ostrel.App/Themes/AvatarDisc.h"

#include "App/Ostrel.App/Themes/PaletteMaps.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/TextLook.h"
#include "App/Ostrel.App/Themes/TextureNode.h"
#include "App/Ostrel.App/Themes/VariantScope.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QQmlContext>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Ostrel::App::Themes {

namespace {

QString KeyOf(const QSizeF& size, double radius, const QColor& fill, const QColor& ring, double ringWidth, double ratio)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(size.width()).arg(size.height()).arg(radius).arg(fill.rgba()).arg(ring.rgba()).arg(ringWidth).arg(ratio);
}

QImage Cached(const QSizeF& size, double radius, const QColor& fill, const QColor& ring, double ringWidth, double ratio)
{
    // Render threads of several windows may ask at once.
    static QMutex lock;
    static QCache<QString, QImage> cache(4 * 1024 * 1024);
    const QString key = KeyOf(size, radius, fill, ring, ringWidth, ratio);
    QMutexLocker locked(&lock);
    if (const QImage* found = cache.object(key))
        return *found;
    auto image = std::make_unique<QImage>(AvatarDisc::Picture(size, radius, fill, ring, ringWidth, ratio));
    const QImage copy = *image;
    cache.insert(key, image.release(), std::max<qsizetype>(1, copy.sizeInBytes()));
    return copy;
}

// A picture in an item's bounds; none for a box that draws nothing.
QSGNode* PictureNode(QQuickItem* item, QSGNode* node, double radius, const QColor& fill, const QColor& ring,
    double ringWidth, bool& dirty)
{
    const bool draws = fill.alpha() > 0 || (ring.alpha() > 0 && ringWidth > 0);
    if (!draws || item->width() <= 0 || item->height() <= 0 || !item->window()) {
        delete node;
        dirty = true;
        return nullptr;
    }
    if (node && !dirty)
        return node;
    dirty = false;
    auto* picture = static_cast<TextureNode*>(node);
    if (!picture)
        picture = new TextureNode(item->window()->createImageNode(), QSGTexture::Linear);
    const QImage image = Cached(item->size(), radius, fill, ring, ringWidth, item->window()->effectiveDevicePixelRatio());
    picture->SetTexture(item->window()->createTextureFromImage(image));
    picture->Image()->setRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()));
    return picture;
}

QColor ColorOf(const QVariantMap& values, const char* name)
{
    const QVariant value = values.value(QLatin1String(name));
    return value.canConvert<QColor>() ? value.value<QColor>() : QColor(Qt::transparent);
}

double NumberOf(const QVariantMap& values, const char* name, double otherwise)
{
    const QVariant value = values.value(QLatin1String(name));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : otherwise;
}

} // namespace

// The presence dot: a circle of the sheet's fill inside its stroke.
class AvatarDisc::Dot : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QStringList classes READ classes NOTIFY classesChanged)
public:
    explicit Dot(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setObjectName(QStringLiteral("PresenceDot"));
        setFlag(ItemHasContents);
    }

    QStringList classes() const { return m_classes; }
    void SetClasses(const QStringList& classes)
    {
        if (classes == m_classes)
            return;
        m_classes = classes;
        emit classesChanged();
    }
    void SetLook(const QColor& fill, const QColor& stroke, double strokeWidth)
    {
        if (fill == m_fill && stroke == m_stroke && strokeWidth == m_strokeWidth)
            return;
        m_fill = fill;
        m_stroke = stroke;
        m_strokeWidth = strokeWidth;
        m_dirty = true;
        update();
    }

signals:
    void classesChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override
    {
        return PictureNode(this, node, std::min(width(), height()) / 2, m_fill, m_stroke, m_strokeWidth, m_dirty);
    }
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override
    {
        QQuickItem::geometryChange(newGeometry, oldGeometry);
        if (newGeometry.size() != oldGeometry.size()) {
            m_dirty = true;
            update();
        }
    }
    void itemChange(ItemChange change, const ItemChangeData& value) override
    {
        QQuickItem::itemChange(change, value);
        if (change == ItemDevicePixelRatioHasChanged) {
            m_dirty = true;
            update();
        }
    }

private:
    QStringList m_classes { QStringLiteral("presence") };
    QColor m_fill = Qt::transparent;
    QColor m_stroke = Qt::transparent;
    double m_strokeWidth = 0;
    bool m_dirty = true;
};

AvatarDisc::AvatarDisc(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // the sheet's usual size, so that what is laid out around it before its style comes stays
    setImplicitSize(30, 30);
}

QImage AvatarDisc::Picture(const QSizeF& size, double radius, const QColor& fill, const QColor& ring, double ringWidth,
    double ratio)
{
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    // the ring is the outer box; the fill replaces what lies inside it, a clear fill too
    const QRectF outer(QPointF(0, 0), size);
    const double edge = ring.alpha() > 0 ? std::clamp(ringWidth, 0.0, std::min(size.width(), size.height()) / 2) : 0;
    painter.setPen(Qt::NoPen);
    if (edge > 0) {
        painter.setBrush(ring);
        painter.drawRoundedRect(outer, radius, radius);
    }
    const QRectF inner = outer.adjusted(edge, edge, -edge, -edge);
    if (!inner.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setBrush(fill);
        const double innerRadius = std::max(0.0, radius - edge);
        painter.drawRoundedRect(inner, innerRadius, innerRadius);
    }
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

void AvatarDisc::setColor(const QColor& color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    update();
    emit lookChanged();
}

void AvatarDisc::setBorderColor(const QColor& color)
{
    if (color == m_ring)
        return;
    m_ring = color;
    update();
    emit lookChanged();
}

void AvatarDisc::setBorderWidth(double width)
{
    if (width == m_ringWidth)
        return;
    m_ringWidth = width;
    update();
    emit lookChanged();
}

void AvatarDisc::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
    emit lookChanged();
}

void AvatarDisc::setPresence(const QString& presence)
{
    if (presence == m_presence)
        return;
    m_presence = presence;
    PlaceDot();
    emit presenceChanged();
}

void AvatarDisc::componentComplete()
{
    QQuickItem::componentComplete();
    // After the children from QML: the dot is drawn over the initials.
    m_dot = new Dot(this);
    EnsureStyle();
    PlaceDot();
}

void AvatarDisc::EnsureStyle(Notice notice) const
{
    // Attached objects need the engine, which the item has once its QML is set.
    if (m_style || !qmlContext(this))
        return;
    auto* self = const_cast<AvatarDisc*>(this);
    self->m_style = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(self, true));
    if (!m_style)
        return;
    connect(m_style, &Styled::resolved, self, [self] { self->ApplyStyle(); });
    self->ApplyStyle(notice);
}

void AvatarDisc::ApplyStyle(Notice notice)
{
    const QVariantMap own = m_style ? m_style->Values() : QVariantMap();
    setVisible(own.value(QStringLiteral("IsVisible"), true).toBool());
    setImplicitSize(NumberOf(own, "Width", 30), NumberOf(own, "Height", 30));
    setColor(ColorOf(own, "Background"));
    setBorderColor(ColorOf(own, "BorderBrush"));
    setBorderWidth(own.value(QStringLiteral("BorderThickness")).toMap().value(QStringLiteral("left")).toDouble());
    setRadius(NumberOf(own, "CornerRadius", 0));

    // The text's own look, or the palette's where the sheet gives none, as a kit text takes it.
    StyleElement element;
    element.Types = { QStringLiteral("TextBlock") };
    const QVariantMap look = m_style ? m_style->ChildValues(element) : QVariantMap();
    const TextLook::Look text = TextLook::Of(look, TextLook::NeedsPalette(look) ? PaletteMap(VariantScope::InForce(this)) : nullptr);
    if (text.Font != m_textFont || text.Color != m_textColor || text.LineHeight != m_textLineHeight) {
        m_textFont = text.Font;
        m_textColor = text.Color;
        m_textLineHeight = text.LineHeight;
        if (notice == Notify)
            emit textLookChanged();
    }
    PlaceDot();
}

void AvatarDisc::PlaceDot()
{
    if (!m_dot)
        return;
    StyleElement element;
    element.Types = { QStringLiteral("Ellipse") };
    element.Classes = { QStringLiteral("presence") };
    if (m_presence == QStringLiteral("online") || m_presence == QStringLiteral("session"))
        element.Classes.append(m_presence);
    const QVariantMap values = m_style ? m_style->ChildValues(element) : QVariantMap();
    m_dot->SetClasses(element.Classes);
    m_dot->setVisible(!m_presence.isEmpty() && values.value(QStringLiteral("IsVisible"), true).toBool());
    const double w = NumberOf(values, "Width", 8), h = NumberOf(values, "Height", 8);
    const QVariantMap margin = values.value(QStringLiteral("Margin")).toMap();
    // at the bottom right, reaching beyond the ring by the sheet's negative margin
    m_dot->setSize(QSizeF(w, h));
    m_dot->setPosition(QPointF(width() - w - margin.value(QStringLiteral("right")).toDouble(),
        height() - h - margin.value(QStringLiteral("bottom")).toDouble()));
    m_dot->SetLook(ColorOf(values, "Fill"), ColorOf(values, "Stroke"), NumberOf(values, "StrokeThickness", 0));
}

QSGNode* AvatarDisc::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    // Every look change comes through update(): the picture is looked up again.
    bool dirty = true;
    return PictureNode(this, node, std::min(m_radius, std::min(width(), height()) / 2), m_fill, m_ring, m_ringWidth, dirty);
}

void AvatarDisc::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
        PlaceDot();
    }
}

void AvatarDisc::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged)
        update();
}

} // namespace Ostrel::App::Themes

#include "AvatarDisc.moc"
