/*
 * Keeps one image and paints it as large as the item allows, centred, with its proportions kept.
 */
#include "BitmapImage.h"

#include <QPainter>

namespace Ostrel::App::Themes {

BitmapImage::BitmapImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void BitmapImage::setImage(const QImage& image)
{
    m_image = image;
    setImplicitSize(image.width(), image.height());
    update();
    emit imageChanged();
}

void BitmapImage::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // A 100 x 50 image in a 180 x 180 item is fitted to 180 x 90 and starts at y = 45.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_image);
}

} // namespace Ostrel::App::Themes
