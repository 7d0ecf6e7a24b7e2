/*
 * Draws one QImage through a scene graph image node, centred in the item and sized by the stretch
 * mode. The setters store their value and ask for a repaint; updatePaintNode reads that state
 * later and builds, refreshes or drops the node. m_changed tells it that pixels are new, so a
 * change of stretch, mirror or size alone keeps the texture.
 */
#include "CameraImage.h"

#include "App/Ostrel.App/Themes/TextureNode.h"

#include <QQuickWindow>

#include <algorithm>

namespace Ostrel::App::Views {

CameraImage::CameraImage(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void CameraImage::SetSource(const QImage& source)
{
    m_source = source;
    Redraw();
}

void CameraImage::Redraw()
{
    m_changed = true;
    update();
}

void CameraImage::SetStretch(CameraView::Stretch stretch)
{
    m_stretch = stretch;
    update();
}

void CameraImage::SetMirror(bool mirror)
{
    m_mirror = mirror;
    update();
}

QRectF CameraImage::Shown() const
{
    const QSizeF area = size();
    const QSizeF frame = m_source.size();
    // The scale factors below divide by the frame's sides.
    if (frame.isEmpty())
        return {};
    QSizeF shown;
    switch (m_stretch) {
    case CameraView::Stretch::None:
        shown = frame;
        break;
    case CameraView::Stretch::Fill:
        shown = area;
        break;
    case CameraView::Stretch::Uniform:
        // A 640x480 frame in a 320x300 area takes min(0.5, 0.625) and is 320x240, starting 30
        // down; UniformToFill takes 0.625 and is 400x300, starting at x = -40.
        shown = frame * std::min(area.width() / frame.width(), area.height() / frame.height());
        break;
    case CameraView::Stretch::UniformToFill:
        shown = frame * std::max(area.width() / frame.width(), area.height() / frame.height());
        break;
    }
    return QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
}

QSGNode* CameraImage::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    auto* frame = static_cast<Themes::TextureNode*>(node);
    if (m_source.isNull() || !window()) {
        delete frame;
        return nullptr;
    }
    if (!frame) {
        frame = new Themes::TextureNode(window()->createImageNode(), QSGTexture::Linear);
        // A new node has no texture yet, even if the pixels were uploaded to an earlier one.
        m_changed = true;
    }
    if (m_changed) {
        frame->SetTexture(window()->createTextureFromImage(m_source));
        m_changed = false;
    }
    // Flipped within the drawn rectangle, which is centred: around the centre.
    frame->Image()->setTextureCoordinatesTransform(
        m_mirror ? QSGImageNode::MirrorHorizontally : QSGImageNode::NoTransform);
    frame->Image()->setRect(Shown());
    return frame;
}

} // namespace Ostrel::App::Views
