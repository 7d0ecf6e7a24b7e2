#include "App/Ostrel.App/Themes/RepaintArea.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleRectNode>

namespace Ostrel::App::Themes {

RepaintArea::RepaintArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RepaintArea::setKey(const QVariant& key)
{
    if (key == m_key)
        return;
    m_key = key;
    m_changed = true;
    update();
    emit keyChanged();
}

QSGNode* RepaintArea::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // A GPU renderer draws whole frames anyway.
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
        delete old;
        return nullptr;
    }
    // A transparent box paints nothing, but marking it changed puts its whole
    // rectangle into the frame's region before the items under it add theirs.
    // A new size waits for the next key change: until then the box changes
    // nothing.
    auto* node = static_cast<QSGSimpleRectNode*>(old);
    if (!node)
        node = new QSGSimpleRectNode(boundingRect(), Qt::transparent);
    else if (node->rect() != boundingRect())
        node->setRect(boundingRect());
    if (m_changed)
        node->markDirty(QSGNode::DirtyMaterial);
    m_changed = false;
    return node;
}

} // namespace Ostrel::App::Themes
