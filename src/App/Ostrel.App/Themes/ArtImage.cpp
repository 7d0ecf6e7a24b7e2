/*
 * Draws a named vector image fitted into a Qt Quick item, and offers the brand's resources to QML
 * as a frozen property map. Once the component is complete, Prepare has a pool thread draw a
 * picture for the current key, which paint lays down if the key still matches and otherwise
 * replaces by drawing directly. Changes of art, fill mode, size and variant lead back to Prepare,
 * which starts no more workers after the first real paint.
 */
#include "App/Ostrel.App/Themes/ArtImage.h"

#include "App/Ostrel.App/Themes/TavrinArt.h"
#include "App/Ostrel.App/Themes/VariantScope.h"

#include <QJSEngine>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

#include <cmath>

namespace Ostrel::App::Themes {

namespace {

// The image's place in an item of this size.
QRectF Placement(const VectorImage& image, const QSizeF& item, ArtImage::FillMode mode)
{
    QRectF target(QPointF(0, 0), item);
    if (mode != ArtImage::Stretch) {
        const QSizeF natural = image.NaturalSize();
        const double sx = item.width() / natural.width(), sy = item.height() / natural.height();
        // An image of 100 by 50 in an item of 200 by 200 has scales 2 and 4. Uniform takes 2,
        // giving 200 by 100 with its top at 50; UniformToFill takes 4, giving 400 by 200 with its
        // left at -100.
        const double s = mode == ArtImage::Uniform ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size = natural * s;
        target = QRectF(QPointF((item.width() - size.width()) / 2, (item.height() - size.height()) / 2), size);
    }
    return target;
}

void PaintPlaced(QPainter& painter, const VectorImage& image, const QSizeF& item, ArtImage::FillMode mode)
{
    painter.save();
    // UniformToFill may reach beyond the item, and the clip cuts that off; save and restore keep
    // the clip from later drawing.
    painter.setClipRect(QRectF(QPointF(0, 0), item));
    image.Paint(painter, Placement(image, item, mode));
    painter.restore();
}

} // namespace

ArtImage::ArtImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ArtImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Attached objects need the engine, which the item has only now.
    m_scope = qobject_cast<VariantScope*>(qmlAttachedPropertiesObject<VariantScope>(this, true));
    if (m_scope)
        connect(m_scope, &VariantScope::inForceChanged, this, [this] {
            Prepare();
            update();
        });
    Prepare();
}

void ArtImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        Prepare();
}

ArtImage::PictureKey ArtImage::KeyNow() const
{
    // Until componentComplete finds the scope, m_scope is null and the variant is looked up from
    // the item itself.
    const VectorImage* image = TavrinArt::Lookup(m_art, m_scope ? m_scope->inForce() : VariantScope::InForce(this));
    if (!image || width() <= 0 || height() <= 0)
        return {};
    // An item without a window counts as ratio 1. If the window then has ratio 2, the keys differ
    // and paint draws afresh instead of stretching a small picture.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return {image, QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))), ratio, m_fillMode};
}

void ArtImage::Prepare()
{
    // A large image takes a while to draw: once its size is known, its first
    // picture is drawn on a worker while the rest of the scene loads, and
    // paint() only lays it down. Later sizes (a window being resized) are
    // drawn in paint() itself rather than queued.
    if (!isComponentComplete() || m_painted)
        return;
    const PictureKey key = KeyNow();
    if (!key.Image || key == m_pictureKey)
        return;
    // Stored before the work starts, so a further call with the same key doesn't queue the same
    // picture twice.
    m_pictureKey = key;
    // The task sits behind a shared pointer because a packaged_task can't be copied, as the pool's
    // function must be. The lambda takes values and never touches the item, which may be gone
    // before the worker ends; the vector image has to outlive it.
    auto task = std::make_shared<std::packaged_task<QImage()>>(
        [image = static_cast<const VectorImage*>(key.Image), size = key.Size, ratio = key.Ratio,
         item = QSizeF(width(), height()), mode = m_fillMode] {
            QImage picture(size, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            PaintPlaced(painter, *image, item, mode);
            return picture;
        });
    m_picture = task->get_future().share();
    QThreadPool::globalInstance()->start([task] { (*task)(); });
}

void ArtImage::setArt(const QString& art)
{
    if (art == m_art)
        return;
    m_art = art;
    // m_art is already set here, since a new implicit size can resize the item and reach Prepare
    // through geometryChange. An unknown name keeps the earlier implicit size.
    if (const auto* image = TavrinArt::Lookup(art))
        setImplicitSize(image->NaturalSize().width(), image->NaturalSize().height());
    Prepare();
    update();
    emit artChanged();
}

void ArtImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    Prepare();
    update();
    emit fillModeChanged();
}

void ArtImage::paint(QPainter* painter)
{
    const PictureKey key = KeyNow();
    if (!key.Image)
        return;
    // Set only once there is something to draw, so an early paint without an image or size doesn't
    // use up the worker's turn.
    m_painted = true;
    if (key == m_pictureKey && m_picture.valid()) {
        // If the worker is still drawing, get() waits for it.
        painter->drawImage(QPointF(0, 0), m_picture.get());
        return;
    }
    PaintPlaced(*painter, *static_cast<const VectorImage*>(key.Image), QSizeF(width(), height()), m_fillMode);
}

QQmlPropertyMap* BrandQml::resources() const
{
    static QQmlPropertyMap* map = [] {
        auto* m = new QQmlPropertyMap;  // lives as long as the program
        QJSEngine::setObjectOwnership(m, QJSEngine::CppOwnership);
        for (const auto& key : TavrinResources::Keys()) {
            const auto* value = TavrinResources::Lookup(key);
            // ButtonPadding reads as its four sides
            if (value->Kind == PaletteKind::Thickness) {
                // std::get throws if the value held is not a Thickness, so Kind and Value must
                // agree.
                const auto t = std::get<Thickness>(value->Value);
                m->insert(key, QVariantMap{{QStringLiteral("left"), t.Left}, {QStringLiteral("top"), t.Top},
                                           {QStringLiteral("right"), t.Right}, {QStringLiteral("bottom"), t.Bottom}});
            } else {
                m->insert(key, value->ToQml());
            }
        }
        // No key can be added after this, so it has to follow the loop.
        m->freeze();
        return m;
    }();
    return map;
}

} // namespace Ostrel::App::Themes
