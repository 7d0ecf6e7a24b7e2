/*
 * Draws one image over the item's whole rectangle with a scene graph node. SetSource only stores
 * the image and asks for a repaint; the texture is made later, in updatePaintNode, when m_changed
 * says the image is new.
 */
#include "PointerImage.h"

#include "App/Ostrel.App/Themes/TextureNode.h"

#include <QQuickWindow>

namespace Ostrel::App::Views {

PointerImage::PointerImage(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void PointerImage::SetSource(const QImage& source)
{
    m_source = source;
    m_changed = true;
    update();
}

QSGNode* PointerImage::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* pointer = static_cast<Themes::TextureNode*>(node);
    if (m_source.isNull() || !window()) {
        delete pointer;
        return nullptr;
    }
    if (!pointer) {
        // Nearest neighbour: a pointer's pixels stay sharp at any scale.
        pointer = new Themes::TextureNode(window()->createImageNode(), QSGTexture::Nearest);
        // A new node has no texture yet, even if this image was uploaded before.
        m_changed = true;
    }
    if (m_changed) {
        pointer->SetTexture(window()->createTextureFromImage(m_source));
        m_changed = false;
    }
    pointer->Image()->setRect(boundingRect());
    return pointer;
}

} // namespace Ostrel::App::Views
