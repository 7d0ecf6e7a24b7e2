#include "App/Ostrel.App/Themes/ArtImage.h"

#include "App/Ostrel.App/Themes/TavrinArt.h"
#include "App/Ostrel.App/Themes/VariantScope.h"

#include <QJSEngine>
#include <QPainter>
#include <QQmlEngine>

namespace Ostrel::App::Themes {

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
        connect(m_scope, &VariantScope::inForceChanged, this, [this] { update(); });
}

void ArtImage::setArt(const QString& art)
{
    if (art == m_art)
        return;
    m_art = art;
    if (const auto* image = TavrinArt::Lookup(art))
        setImplicitSize(image->NaturalSize().width(), image->NaturalSize().height());
    update();
    emit artChanged();
}

void ArtImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    update();
    emit fillModeChanged();
}

void ArtImage::paint(QPainter* painter)
{
    const VectorImage* image = TavrinArt::Lookup(m_art, m_scope ? m_scope->inForce() : VariantScope::InForce(this));
    if (!image || width() <= 0 || height() <= 0)
        return;
    QRectF target(0, 0, width(), height());
    if (m_fillMode != Stretch) {
        const QSizeF natural = image->NaturalSize();
        const double sx = width() / natural.width(), sy = height() / natural.height();
        const double s = m_fillMode == Uniform ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size = natural * s;
        target = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }
    painter->save();
    painter->setClipRect(QRectF(0, 0, width(), height()));
    image->Paint(*painter, target);
    painter->restore();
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
                const auto t = std::get<Thickness>(value->Value);
                m->insert(key, QVariantMap{{QStringLiteral("left"), t.Left}, {QStringLiteral("top"), t.Top},
                                           {QStringLiteral("right"), t.Right}, {QStringLiteral("bottom"), t.Bottom}});
            } else {
                m->insert(key, value->ToQml());
            }
        }
        m->freeze();
        return m;
    }();
    return map;
}

} // namespace Ostrel::App::Themes
