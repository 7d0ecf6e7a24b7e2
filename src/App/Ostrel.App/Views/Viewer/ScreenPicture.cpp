#include "ScreenPicture.h"

#include "ScreenGeometry.h"
#include "App/Ostrel.App/Themes/TextureNode.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGTexture>

namespace Ostrel::App::Views {

ScreenPicture::ScreenPicture(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void ScreenPicture::Replace(QImage bitmap)
{
    m_bitmap = std::make_shared<QImage>(std::move(bitmap));
    Redraw();
}

void ScreenPicture::Release()
{
    m_bitmap.reset();
    Redraw();
}

void ScreenPicture::Redraw()
{
    m_changed = true;
    update();
}

// Runs while the UI thread waits, so the bitmap is read safely here.
QSGNode* ScreenPicture::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* picture = static_cast<Themes::TextureNode*>(node);
    if (!m_bitmap || m_bitmap->isNull() || !window()) {
        delete picture;
        return nullptr;
    }
    if (!picture) {
        picture = new Themes::TextureNode(window()->createImageNode(), QSGTexture::Linear);
        m_changed = true;
    }
    if (m_changed) {
        QSGTexture* texture = nullptr;
        if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            // The software scene graph draws straight from an image that
            // wraps our pixels; one it shared would copy them at our next write.
            const QImage& bitmap = *m_bitmap;
            texture = window()->createTextureFromImage(
                QImage(bitmap.constBits(), bitmap.width(), bitmap.height(), bitmap.bytesPerLine(), bitmap.format()));
        } else {
            // The hardware texture lets go of the image once uploaded.
            texture = window()->createTextureFromImage(*m_bitmap);
        }
        picture->SetTexture(texture, m_bitmap);
        m_changed = false;
    }
    const auto shown = ScreenGeometry::Fit(size(), m_bitmap->size());
    picture->Image()->setRect(shown.value_or(QRectF()));
    return picture;
}

} // namespace Ostrel::App::Views
