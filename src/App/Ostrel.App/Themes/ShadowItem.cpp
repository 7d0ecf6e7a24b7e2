/*
 * Draws box shadows from images blurred on the CPU. setShadows keeps the shadows that can be seen,
 * and updatePaintNode gets a picture for each from Cached, which calls Render on a miss, and hangs
 * it as a texture under one root node. The setters and size changes raise m_dirty; while it is
 * down, the existing nodes are reused. The picture cache is shared by all items and guarded by a
 * mutex.
 */
#include "App/Ostrel.App/Themes/ShadowItem.h"

#include "App/Ostrel.App/Themes/TextureNode.h"

#include <QCache>
#include <QJSValue>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Ostrel::App::Themes {

namespace {

// One pass of a running-sum box blur over a line of alpha values.
void BoxBlurLine(uchar* data, int count, qsizetype step, int radius, std::vector<uchar>& scratch)
{
    // The result is written over the input, so the sum must read the old values from a copy.
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = data[i * step];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < count) ? scratch[size_t(i)] : 0;
    for (int i = 0; i < count; ++i) {
        data[i * step] = uchar((sum + width / 2) / width);
        const int out = i - radius;
        const int in = i + radius + 1;
        // Slides the window by one pixel, so the cost per pixel does not grow with the radius.
        sum += (in < count ? scratch[size_t(in)] : 0) - (out >= 0 ? scratch[size_t(out)] : 0);
    }
}

// Three box passes each way come close to a Gaussian of the given sigma.
void GaussianBlur(QImage& alpha, double sigma)
{
    // Three boxes of width w have a variance of (w * w - 1) / 4; setting that to sigma squared
    // gives w, and the radius is (w - 1) / 2. Sigma 12 gives w of about 24.02 and radius 12.
    const int radius = int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    // A sigma below about 0.87 rounds to radius 0 and leaves the edge sharp.
    if (radius < 1)
        return;
    std::vector<uchar> scratch;
    const qsizetype line = alpha.bytesPerLine();
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < alpha.height(); ++y)
            BoxBlurLine(alpha.scanLine(y), alpha.width(), 1, radius, scratch);
        // Walks down a column: one byte per pixel, stepping by the stride, which can be larger
        // than the width because scan lines are padded.
        for (int x = 0; x < alpha.width(); ++x)
            BoxBlurLine(alpha.bits() + x, alpha.height(), line, radius, scratch);
    }
}

// Holds what Render reads. Anything new that changes the picture must be added here, or different
// shadows would share one image.
QString KeyOf(const BoxShadow& s, const QSizeF& box, double radius, double ratio)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(s.OffsetX).arg(s.OffsetY).arg(s.Blur).arg(s.Spread).arg(s.Color.rgba())
        .arg(box.width()).arg(box.height()).arg(radius).arg(ratio);
}

QList<BoxShadow> Drawable(const QVariant& source)
{
    QVariant value = source;
    // A list written in QML can arrive wrapped in a QJSValue and is unwrapped before it is parsed.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    QList<BoxShadow> drawn;
    for (const auto& s : BoxShadowsFromQml(value)) {
        if (!s.Inset && s.Color.isValid() && s.Color.alpha() > 0)
            drawn.append(s);
    }
    return drawn;
}

} // namespace

ShadowItem::ShadowItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void ShadowItem::setShadows(const QVariant& shadows)
{
    m_source = shadows;
    auto drawn = Drawable(shadows);
    // The source is stored and the signal sent in any case, but the nodes are rebuilt only if the
    // visible shadows differ; a change to an inset shadow alone repaints nothing.
    if (drawn != m_drawn) {
        m_drawn = std::move(drawn);
        m_dirty = true;
        update();
    }
    emit shadowsChanged();
}

void ShadowItem::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    m_dirty = true;
    update();
    emit radiusChanged();
}

void ShadowItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move needs no new picture, as the pictures are placed relative to the item.
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        update();
    }
}

ShadowItem::Picture ShadowItem::Render(const BoxShadow& shadow, const QSizeF& box, double radius, double ratio)
{
    // The shadow's shape is the box grown by the spread; the blur spreads it
    // by about three sigmas, sigma being half the blur.
    const double sigma = shadow.Blur / 2;
    // Example: a 100 x 40 box with blur 24, no spread and offset 0, 8 has sigma 12 and reach 36,
    // so the area starts at -36, -28 and measures 172 x 112.
    const double reach = std::ceil(3 * sigma);
    const QRectF shape(-shadow.Spread, -shadow.Spread, box.width() + 2 * shadow.Spread, box.height() + 2 * shadow.Spread);
    // A negative spread can shrink the shape to nothing; the null image tells updatePaintNode to
    // skip it.
    if (shape.width() <= 0 || shape.height() <= 0)
        return {};
    const QRectF area = shape.adjusted(-reach, -reach, reach, reach).translated(shadow.OffsetX, shadow.OffsetY);
    const QSize pixels(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.translate(-area.topLeft());
        // Square corners stay square whatever the spread. Rounded ones follow it: radius 12 with
        // spread 4 gives 16, with spread -12 gives 0.
        const double grown = radius > 0 ? std::max(0.0, radius + shadow.Spread) : 0;
        QPainterPath path;
        path.addRoundedRect(shape.translated(shadow.OffsetX, shadow.OffsetY), grown, grown);
        painter.fillPath(path, Qt::black);
    }
    // The mask is in device pixels, so sigma is scaled to match.
    GaussianBlur(alpha, sigma * ratio);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, alpha);
        // SourceIn keeps the colour only as far as the mask already drawn is opaque, which tints
        // the blur.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), shadow.Color);
        // Nothing under the box itself.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.translate(-area.topLeft());
        QPainterPath box_path;
        // The cut-out stays at the box's own place, without offset or spread.
        box_path.addRoundedRect(QRectF(QPointF(0, 0), box), radius, radius);
        painter.fillPath(box_path, Qt::black);
    }
    // Set after painting, since the painter above scales by the ratio itself;
    // deviceIndependentSize needs it later.
    image.setDevicePixelRatio(ratio);
    return {image, area.topLeft()};
}

ShadowItem::Picture ShadowItem::Cached(const BoxShadow& shadow, const QSizeF& box, double radius, double ratio)
{
    // Render threads of several windows may ask at once.
    static QMutex lock;
    static QCache<QString, Picture> cache(32 * 1024 * 1024);
    const QString key = KeyOf(shadow, box, radius, ratio);
    // Held during Render too, so a second caller with the same key waits and then finds the
    // picture.
    QMutexLocker locked(&lock);
    if (const Picture* found = cache.object(key))
        return *found;
    auto picture = std::make_unique<Picture>(Render(shadow, box, radius, ratio));
    // Copied before the insert, because QCache deletes an object at once if its cost exceeds the
    // limit. The copy shares the pixels.
    const Picture copy = *picture;
    const auto cost = std::max<qsizetype>(1, copy.Image.sizeInBytes());
    cache.insert(key, picture.release(), cost);
    return copy;
}

QSGNode* ShadowItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    const QSizeF box = size();
    if (m_drawn.isEmpty() || box.isEmpty() || !window()) {
        delete node;
        // Makes sure the nodes are built again once there is something to draw.
        m_dirty = true;
        return nullptr;
    }
    if (node && !m_dirty)
        return node;
    m_dirty = false;
    delete node;
    auto* root = new QSGNode;
    const double ratio = window()->effectiveDevicePixelRatio();
    for (const auto& shadow : m_drawn) {
        // The radius is limited to half the shorter side: 12 on a 100 x 16 box becomes 8. Doing it
        // before the lookup lets larger radii share one picture.
        const Picture picture = Cached(shadow, box, std::min(m_radius, std::min(box.width(), box.height()) / 2), ratio);
        if (picture.Image.isNull())
            continue;
        auto* layer = new TextureNode(window()->createImageNode(), QSGTexture::Linear);
        layer->SetTexture(window()->createTextureFromImage(picture.Image));
        layer->Image()->setRect(QRectF(picture.Offset, picture.Image.deviceIndependentSize()));
        root->appendChildNode(layer);
    }
    return root;
}

} // namespace Ostrel::App::Themes
