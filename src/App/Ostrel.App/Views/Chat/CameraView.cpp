/*
 * Joins a camera picture to the child item that paints its frames. The picture set on the view is
 * kept apart from the one subscribed to: entering a window subscribes and takes the current
 * bitmap, leaving it unsubscribes and clears the frame. Change signals then pass the newest bitmap
 * to the child, while the view itself paints the black behind it.
 */
#include "CameraView.h"

#include "App/Ostrel.App/Themes/TextureNode.h"

#include "CameraImage.h"

#include <QQuickWindow>

namespace Ostrel::App::Views {

using ViewModels::CameraPicture;

CameraView::CameraView(QQuickItem* parent)
    : QQuickItem(parent)
    , m_image(new CameraImage(this))
{
    setFlag(ItemHasContents);
    setClip(true);
}

CameraView::~CameraView()
{
    // Cut before the members are destroyed, as both handlers use them.
    QObject::disconnect(m_changed);
    QObject::disconnect(m_gone);
}

void CameraView::SetPicture(CameraPicture* picture)
{
    if (m_picture == picture)
        return;
    // The old picture's end must not clear the new one.
    QObject::disconnect(m_gone);
    m_picture = picture;
    // A picture that goes is as none (the guard is already null by then).
    if (picture)
        m_gone = connect(picture, &QObject::destroyed, this, [this] {
            m_picture = nullptr;
            if (m_inWindow)
                Subscribe(nullptr);
            emit PictureChanged();
        });
    // Out of a window, the next entry subscribes.
    if (m_inWindow)
        Subscribe(picture);
    emit PictureChanged();
}

void CameraView::SetMirror(bool mirror)
{
    if (m_mirror == mirror)
        return;
    m_mirror = mirror;
    m_image->SetMirror(mirror);
    emit MirrorChanged();
}

void CameraView::SetStretch(Stretch stretch)
{
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    m_image->SetStretch(stretch);
    emit StretchChanged();
}

void CameraView::Subscribe(CameraPicture* picture)
{
    QObject::disconnect(m_changed);
    m_subscribed = picture;
    if (picture)
        m_changed = connect(picture, &CameraPicture::Changed, this, &CameraView::OnPictureChanged);
    // The bitmap is taken at once, so the view need not wait for the next change signal; without a
    // picture an empty image makes the child drop its node.
    m_image->SetSource(picture ? picture->Bitmap() : QImage());
}

void CameraView::OnPictureChanged()
{
    if (!m_subscribed)
        return;
    const QImage& bitmap = m_subscribed->Bitmap();
    // An equal key means the child already shares this image's data, so just its texture is made
    // anew.
    if (m_image->Source().cacheKey() != bitmap.cacheKey())
        m_image->SetSource(bitmap);
    else
        m_image->Redraw(); // redrawn in place
}

void CameraView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The child has no anchors here; its size is what the stretch is worked out against.
    m_image->setSize(newGeometry.size());
    update();
}

void CameraView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    m_inWindow = value.window != nullptr;
    Subscribe(m_inWindow ? m_picture.data() : nullptr);
}

QSGNode* CameraView::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    return Themes::BlackBackdrop(this, node);
}

} // namespace Ostrel::App::Views
