#pragma once

#include "App/Ostrel.App/ViewModels/Chat/CameraPicture.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Views {

class CameraImage;

// Shows the newest frame of one camera picture on black, clipped to the
// view; it follows the picture's changes only while it is in a window.
//     CameraView { picture: chat.ClientCamera; stretch: CameraView.UniformToFill }
class CameraView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Ostrel::App::ViewModels::CameraPicture* picture READ Picture WRITE SetPicture NOTIFY PictureChanged)
    Q_PROPERTY(bool mirror READ Mirror WRITE SetMirror NOTIFY MirrorChanged)
    Q_PROPERTY(Stretch stretch READ GetStretch WRITE SetStretch NOTIFY StretchChanged)
public:
    // How the frame fills the view: at its own size, stretched over it,
    // fitted (aspect kept, bars), or covering it (aspect kept, cropped).
    enum class Stretch { None, Fill, Uniform, UniformToFill };
    Q_ENUM(Stretch)

    explicit CameraView(QQuickItem* parent = nullptr);
    ~CameraView() override;

    ViewModels::CameraPicture* Picture() const { return m_picture; }
    void SetPicture(ViewModels::CameraPicture* picture);

    bool Mirror() const { return m_mirror; }
    // Left to right around the frame's centre.
    void SetMirror(bool mirror);

    Stretch GetStretch() const { return m_stretch; }
    void SetStretch(Stretch stretch);

signals:
    void PictureChanged();
    void MirrorChanged();
    void StretchChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void Subscribe(ViewModels::CameraPicture* picture);
    void OnPictureChanged();

    CameraImage* const m_image;
    QPointer<ViewModels::CameraPicture> m_picture;
    QPointer<ViewModels::CameraPicture> m_subscribed;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_gone;
    bool m_inWindow = false;
    bool m_mirror = false;
    Stretch m_stretch = Stretch::Uniform;
};

} // namespace Ostrel::App::Views
