#pragma once

#include <QImage>
#include <QQuickItem>

#include <memory>

namespace Ostrel::App::Views {

// The picture of a screen surface: its bitmap drawn fitted into the item,
// aspect kept and centred. The surface writes the bitmap's rows in place
// between frames; the scene graph never holds a second reference to its
// pixels, so that a write never copies them.
class ScreenPicture : public QQuickItem {
public:
    explicit ScreenPicture(QQuickItem* parent = nullptr);

    // None until the first picture and after Release.
    QImage* Bitmap() const { return m_bitmap.get(); }
    void Replace(QImage bitmap);
    void Release();
    // The bitmap's pixels changed.
    void Redraw();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    // Shared with the node that draws it, which may outlive the item's hold.
    std::shared_ptr<QImage> m_bitmap;
    bool m_changed = false;
};

} // namespace Ostrel::App::Views
