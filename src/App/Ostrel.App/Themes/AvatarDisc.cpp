/*
 * Draws an avatar badge with its initials and presence dot as one cached picture in a single scene
 * graph node. The style sheet's values arrive through ApplyStyle and ReadDot, which store them in
 * the item and ask for a repaint; updatePaintNode then gathers them into a Look, and the Look's
 * bytes are the key to its picture. Whole badges and the plain boxes they are made of are cached
 * separately. The style is attached at classBegin where possible and applied at the first need,
 * while the dot exists only from componentComplete on, so whatever reads it before then returns
 * early.
 */
#include "App/Ostrel.App/Themes/AvatarDisc.h"

#include "App/Ostrel.App/Themes/BorderSides.h"
#include "App/Ostrel.App/Themes/Styled.h"
#include "App/Ostrel.App/Themes/TextLook.h"
#include "App/Ostrel.App/Themes/TextureNode.h"

#include <QCache>
#include <QFontMetricsF>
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

// Numbers and colours as their bytes: a key a row and paint, made cheaply.
template <typename T>
void Append(QByteArray& key, const T& value)
{
    // Raw bytes suit only plain values without padding or pointers. Numbers equal in value but not
    // in bytes, such as 0.0 and -0.0, merely get a picture each.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whatever Picture reads from a Look has to be in this key: with a field left out, two different
// badges would share one picture.
QByteArray KeyOf(const AvatarDisc::Look& look)
{
    QByteArray key("badge");
    key.reserve(160);
    for (double value : { look.Size.width(), look.Size.height(), look.Radius, look.RingWidth, look.Ratio })
        Append(key, value);
    Append(key, look.Fill.rgba());
    Append(key, look.Ring.rgba());
    if (look.Dot) {
        for (double value : { look.DotRect.x(), look.DotRect.y(), look.DotRect.width(), look.DotRect.height(),
                 look.DotStrokeWidth })
            Append(key, value);
        Append(key, look.DotFill.rgba());
        Append(key, look.DotStroke.rgba());
    }
    if (!look.Initials.isEmpty()) {
        Append(key, look.TextColor.rgba());
        Append(key, look.TextLineHeight);
        // The zero byte marks where the font's key ends and the initials begin.
        key.append(look.TextFont.key().toUtf8()).append('\0').append(look.Initials.toUtf8());
    }
    return key;
}

// Pictures by key. Render threads of several windows may ask at once; a
// picture is drawn outside the lock, which the pictures it is made of take.
template <typename Draw>
QImage CachedImage(const QByteArray& key, Draw draw)
{
    // Each lambda type makes its own instance of this template, so badges and boxes have a lock
    // and a cache each.
    static QMutex lock;
    static QCache<QByteArray, QImage> cache(4 * 1024 * 1024);
    {
        QMutexLocker locked(&lock);
        // The image is copied out while the lock is still held, since another thread's insert
        // could evict the cached one.
        if (const QImage* found = cache.object(key))
            return *found;
    }
    // Two threads that miss the same key may both draw it; the later insert replaces the earlier
    // with an equal picture.
    auto image = std::make_unique<QImage>(draw());
    // Taken before the insert, because the cache owns the image from then on and may delete it at
    // once if it is too large. The copy shares the pixels, so it costs little.
    const QImage copy = *image;
    QMutexLocker locked(&lock);
    // The cost is in bytes, against a limit of 4 MiB. A badge of 30 by 30 at ratio 2 is 60 * 60 *
    // 4 = 14400 bytes, so about 291 of them fit. The minimum of 1 keeps an empty image from
    // counting as free.
    cache.insert(key, image.release(), std::max<qsizetype>(1, copy.sizeInBytes()));
    return copy;
}

QImage Cached(const AvatarDisc::Look& look)
{
    return CachedImage(KeyOf(look), [&] { return AvatarDisc::Picture(look); });
}

// A box's picture, shared by every badge and dot that looks alike: each
// badge's initials differ, its box and its dot do not.
QImage CachedBox(const QSizeF& size, double radius, const QColor& fill, const QColor& ring, double ringWidth, double ratio)
{
    QByteArray key("box");
    for (double value : { size.width(), size.height(), radius, ringWidth, ratio })
        Append(key, value);
    Append(key, fill.rgba());
    Append(key, ring.rgba());
    return CachedImage(key, [&] { return AvatarDisc::Picture(size, radius, fill, ring, ringWidth, ratio); });
}

// A ring needs both some alpha and a width above zero to count; a clear fill inside such a ring
// still draws.
bool Draws(const QColor& fill, const QColor& ring, double ringWidth)
{
    return fill.alpha() > 0 || (ring.alpha() > 0 && ringWidth > 0);
}

} // namespace

// The presence dot: a circle of the sheet's fill inside its stroke, drawn
// in the badge's own picture (a node of its own in every row of a list
// costs more than the row's texts).
class AvatarDisc::Dot : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QStringList classes READ classes NOTIFY classesChanged)
public:
    // The badge is both owner and visual parent: it deletes the dot with itself, and the dot's
    // position is in the badge's coordinates. The dot never sets ItemHasContents, so it paints
    // nothing of its own.
    explicit Dot(QQuickItem* parent)
        : QQuickItem(parent)
    {
        setObjectName(QStringLiteral("PresenceDot"));
    }

    QStringList classes() const { return m_classes; }
    void SetClasses(const QStringList& classes)
    {
        if (classes == m_classes)
            return;
        m_classes = classes;
        emit classesChanged();
    }

    // Plain fields that signal nothing: whoever changes them must call update() on the badge, as
    // ReadDot does at its end.
    QColor Fill = Qt::transparent;
    QColor Stroke = Qt::transparent;
    double StrokeWidth = 0;
    // the sheet's margins at the bottom right, negative to reach beyond the ring
    double Right = 0;
    double Bottom = 0;

signals:
    void classesChanged();

private:
    QStringList m_classes { QStringLiteral("presence") };
};

AvatarDisc::AvatarDisc(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph would not call updatePaintNode.
    setFlag(ItemHasContents);
    setAcceptHoverEvents(true);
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
    // The ring is at most half the shorter side. A width of 10 on a box of 8 by 8 becomes 4, which
    // leaves no inside and draws the ring alone. A clear ring gives 0, so the fill takes the whole
    // box.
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
        // A smaller radius inside keeps the ring evenly wide round the corners: radius 15 with a
        // ring of 1 gives 14.
        const double innerRadius = std::max(0.0, radius - edge);
        painter.drawRoundedRect(inner, innerRadius, innerRadius);
    }
    painter.end();
    // Set after painting, because a painter opened on an image with a ratio would apply it on top
    // of the scale above.
    image.setDevicePixelRatio(ratio);
    return image;
}

QRectF AvatarDisc::Look::Bounds() const
{
    const QRectF disc(QPointF(0, 0), Size);
    return Dot ? disc.united(DotRect) : disc;
}

QImage AvatarDisc::Picture(const Look& look)
{
    // Everything below is drawn relative to the corner of these bounds, so a dot that starts left
    // of or above the badge still lands inside the picture.
    const QRectF bounds = look.Bounds();
    const QSize pixels(int(std::ceil(bounds.width() * look.Ratio)), int(std::ceil(bounds.height() * look.Ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(look.Ratio);
    QPainter painter(&image);
    // the dot over the badge, as two pictures one over the other would be
    if (Draws(look.Fill, look.Ring, look.RingWidth))
        painter.drawImage(-bounds.topLeft(), CachedBox(look.Size, look.Radius, look.Fill, look.Ring, look.RingWidth, look.Ratio));
    if (!look.Initials.isEmpty() && look.TextColor.alpha() > 0) {
        // Where a Text anchored in the badge's centre would draw them: half its
        // size, on whole pixels, either side of the centre; the letters at the
        // top of their line.
        const QFontMetricsF metrics(look.TextFont);
        const double width = std::ceil(metrics.horizontalAdvance(look.Initials));
        const double line = look.TextLineHeight > 0 ? look.TextLineHeight : std::ceil(metrics.height());
        // On a badge 30 wide, letters 16.4 wide are taken as 17, whose half rounds from 8.5 to 9,
        // so they start at 15 - 9 = 6.
        const double left = look.Size.width() / 2 - std::round(width / 2);
        const double top = look.Size.height() / 2 - std::round(line / 2);
        painter.setFont(look.TextFont);
        painter.setPen(look.TextColor);
        // drawText takes a point on the baseline, hence the ascent added to the top of the line.
        painter.drawText(QPointF(left, top + metrics.ascent()) - bounds.topLeft(), look.Initials);
    }
    if (look.Dot) {
        // Half the shorter side as radius makes a square dot a circle.
        const double radius = std::min(look.DotRect.width(), look.DotRect.height()) / 2;
        painter.drawImage(look.DotRect.topLeft() - bounds.topLeft(),
            CachedBox(look.DotRect.size(), radius, look.DotFill, look.DotStroke, look.DotStrokeWidth, look.Ratio));
    }
    painter.end();
    return image;
}

// This setter and the three after it share lookChanged. ApplyStyle calls them too, so each time
// the style resolves, the sheet's values replace those set from outside.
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

void AvatarDisc::setClasses(const QStringList& given)
{
    const QStringList classes = StyleClasses(given);
    if (classes == m_classes)
        return;
    m_classes = classes;
    // Before Place has run there is no style to tell; Place hands over the classes stored here
    // when it attaches one.
    if (m_style)
        m_style->setClasses(SheetClasses());
    emit classesChanged();
}

void AvatarDisc::setInitials(const QString& initials)
{
    if (initials == m_initials)
        return;
    m_initials = initials;
    update();
    emit initialsChanged();
}

void AvatarDisc::setPresence(const QString& presence)
{
    if (presence == m_presence)
        return;
    m_presence = presence;
    // Has no effect before the dot exists; componentComplete catches up with the presence stored
    // by then.
    ReadDot();
    emit presenceChanged();
}

void AvatarDisc::classBegin()
{
    QQuickItem::classBegin();
    Place();
}

void AvatarDisc::componentComplete()
{
    QQuickItem::componentComplete();
    // After the children from QML, over them.
    m_dot = new Dot(this);
    // A style applied before the dot was made has left only the dot unread. Otherwise EnsureStyle
    // applies everything, the dot included.
    if (m_applied)
        ReadDot();
    else
        EnsureStyle();
}

void AvatarDisc::Place()
{
    // Attached objects need the engine, which the item has once its QML is set.
    if (m_style || !qmlContext(this))
        return;
    m_style = qobject_cast<Styled*>(qmlAttachedPropertiesObject<Styled>(this, true));
    if (!m_style)
        return;
    m_style->setType(QStringLiteral("Border"));
    m_style->setClasses(SheetClasses());
    // Connected last, so a signal sent while the type and classes are being set can't apply a
    // half-described place.
    connect(m_style, &Styled::resolved, this, [this] { ApplyStyle(); });
}

QStringList AvatarDisc::SheetClasses() const
{
    return QStringList { QStringLiteral("avatar") } + m_classes;
}

// The const getters of the text's look come here, hence the const_cast to fill the fields on first
// read. If no style can be attached yet, m_applied stays false, the getter returns the default and
// the next read tries again.
void AvatarDisc::EnsureStyle(Notice notice) const
{
    if (m_applied)
        return;
    auto* self = const_cast<AvatarDisc*>(this);
    self->Place();
    if (m_style)
        self->ApplyStyle(notice);
}

void AvatarDisc::ApplyStyle(Notice notice)
{
    // Set before anything else: the setters below emit signals, and a handler that reads the
    // text's look would otherwise enter this method again.
    m_applied = true;
    const QVariantMap own = m_style ? m_style->Values() : QVariantMap();
    setVisible(own.value(QStringLiteral("IsVisible"), true).toBool());
    setImplicitSize(StyleNumber(own, "Width", 30), StyleNumber(own, "Height", 30));
    setColor(StyleColor(own, "Background"));
    setBorderColor(StyleColor(own, "BorderBrush"));
    // The ring has one width all round, taken from the left side of the sheet's thickness.
    setBorderWidth(SidesOf(own.value(QStringLiteral("BorderThickness"))).left());
    setRadius(StyleNumber(own, "CornerRadius", 0));

    // The text's own look, or the palette's where the sheet gives none, as a kit text takes it.
    StyleElement element;
    element.Types = { QStringLiteral("TextBlock") };
    const QVariantMap look = m_style ? m_style->ChildValues(element) : QVariantMap();
    const TextLook::Look text = TextLook::Of(look, this);
    if (text.Font != m_textFont || text.Color != m_textColor || text.LineHeight != m_textLineHeight) {
        m_textFont = text.Font;
        m_textColor = text.Color;
        m_textLineHeight = text.LineHeight;
        update();
        // Only this signal is held back while a getter is reading; the setters above still emit
        // lookChanged.
        if (notice == Notify)
            emit textLookChanged();
    }
    ReadDot();
}

void AvatarDisc::ReadDot()
{
    if (!m_dot)
        return;
    StyleElement element;
    element.Types = { QStringLiteral("Ellipse") };
    element.Classes = { QStringLiteral("presence") };
    // Any other presence, "offline" included, gets the plain "presence" class alone. An empty one
    // hides the dot further down, whatever the sheet says.
    if (m_presence == QStringLiteral("online") || m_presence == QStringLiteral("session"))
        element.Classes.append(m_presence);
    const QVariantMap values = m_style ? m_style->ChildValues(element) : QVariantMap();
    m_dot->SetClasses(element.Classes);
    m_dot->setVisible(!m_presence.isEmpty() && values.value(QStringLiteral("IsVisible"), true).toBool());
    m_dot->setSize(QSizeF(StyleNumber(values, "Width", 8), StyleNumber(values, "Height", 8)));
    // Without a margin in the sheet the map is empty and both sides read as 0, which puts the dot
    // flush in the corner.
    const QVariantMap margin = values.value(QStringLiteral("Margin")).toMap();
    m_dot->Right = margin.value(QStringLiteral("right")).toDouble();
    m_dot->Bottom = margin.value(QStringLiteral("bottom")).toDouble();
    m_dot->Fill = StyleColor(values, "Fill");
    m_dot->Stroke = StyleColor(values, "Stroke");
    m_dot->StrokeWidth = StyleNumber(values, "StrokeThickness", 0);
    // Has to follow the size and the margins, since the position is worked out from both.
    PlaceDot();
    update();
}

void AvatarDisc::PlaceDot()
{
    if (!m_dot)
        return;
    // On a badge 30 wide, a dot of 8 with a right margin of -2 starts at 30 - 8 + 2 = 24 and ends
    // at 32. With the same bottom margin on a square badge, Bounds grows to 32 by 32.
    m_dot->setPosition(QPointF(width() - m_dot->width() - m_dot->Right, height() - m_dot->height() - m_dot->Bottom));
}

// The event goes on, ignored, to the row under the badge.
void AvatarDisc::hoverEnterEvent(QHoverEvent* event)
{
    SetHovered(true);
    event->ignore();
}

void AvatarDisc::hoverMoveEvent(QHoverEvent* event)
{
    SetHovered(true);
    event->ignore();
}

void AvatarDisc::hoverLeaveEvent(QHoverEvent* event)
{
    SetHovered(false);
    event->ignore();
}

void AvatarDisc::SetHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

// Qt calls this on the render thread with the GUI thread blocked, so the item's fields can be read
// without a lock.
QSGNode* AvatarDisc::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    // Every look change comes through update(): the picture is looked up again.
    Look look;
    look.Size = size();
    // Limited to half the shorter side before the key is made, so radii of 15 and 100 on a badge
    // of 30 by 30 share one picture.
    look.Radius = std::min(m_radius, std::min(width(), height()) / 2);
    look.Fill = m_fill;
    look.Ring = m_ring;
    look.RingWidth = m_ringWidth;
    if (m_dot && m_dot->isVisible() && m_dot->width() > 0 && m_dot->height() > 0
        && Draws(m_dot->Fill, m_dot->Stroke, m_dot->StrokeWidth)) {
        look.Dot = true;
        look.DotRect = QRectF(m_dot->position(), m_dot->size());
        look.DotFill = m_dot->Fill;
        look.DotStroke = m_dot->Stroke;
        look.DotStrokeWidth = m_dot->StrokeWidth;
    }
    look.Initials = m_initials;
    look.TextFont = m_textFont;
    look.TextColor = m_textColor;
    look.TextLineHeight = m_textLineHeight;
    if ((!look.Dot && look.Initials.isEmpty() && !Draws(m_fill, m_ring, m_ringWidth)) || width() <= 0 || height() <= 0
        || !window()) {
        // An item that returns no node must delete the old one itself.
        delete node;
        return nullptr;
    }
    look.Ratio = window()->effectiveDevicePixelRatio();
    auto* picture = static_cast<TextureNode*>(node);
    if (!picture)
        picture = new TextureNode(window()->createImageNode(), QSGTexture::Linear);
    const QImage image = Cached(look);
    picture->SetTexture(window()->createTextureFromImage(image));
    // The rectangle comes from the picture's whole pixels, not from the bounds: 30 at ratio 1.25
    // is 37.5, rounded up to 38 pixels, or 30.4 units. Fitting those pixels into 30 would blur
    // them.
    picture->Image()->setRect(QRectF(look.Bounds().topLeft(), image.deviceIndependentSize()));
    return picture;
}

void AvatarDisc::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move needs nothing, as the picture and the dot are in the badge's own coordinates.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
        PlaceDot();
    }
}

void AvatarDisc::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // The ratio sets the picture's pixel size and is part of its key, so a change of ratio calls
    // for another picture.
    if (change == ItemDevicePixelRatioHasChanged)
        update();
}

} // namespace Ostrel::App::Themes

#include "AvatarDisc.moc"
