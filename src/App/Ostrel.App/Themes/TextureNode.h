#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGRectangleNode>
#include <QSGTexture>

#include <memory>

namespace Ostrel::App::Themes {

// An image node under a node that owns its texture, and whatever the texture
// reads from: a new texture replaces the previous one once the node draws it.
// Give it a texture before it first goes back to the scene graph: the
// software renderer reads the image node's texture without a check.
class TextureNode : public QSGNode {
public:
    TextureNode(QSGImageNode* image, QSGTexture::Filtering filtering)
        : m_image(image)
    {
        m_image->setFiltering(filtering);
        appendChildNode(m_image);
    }

    ~TextureNode() override
    {
        // Before the texture it draws.
        removeChildNode(m_image);
        delete m_image;
    }

    QSGImageNode* Image() const { return m_image; }

    void SetTexture(QSGTexture* texture, std::shared_ptr<const void> source = {})
    {
        m_image->setTexture(texture);
        m_texture.reset(texture);
        m_source = std::move(source);
    }

private:
    QSGImageNode* const m_image;
    // Goes after the texture.
    std::shared_ptr<const void> m_source;
    std::unique_ptr<QSGTexture> m_texture;
};

// The black behind a picture that does not fill its item (the bars of a
// fitted screen or camera), for an item's updatePaintNode.
inline QSGNode* BlackBackdrop(QQuickItem* item, QSGNode* node)
{
    auto* background = static_cast<QSGRectangleNode*>(node);
    if (!background) {
        background = item->window()->createRectangleNode();
        background->setColor(Qt::black);
    }
    background->setRect(item->boundingRect());
    return background;
}

} // namespace Ostrel::App::Themes
