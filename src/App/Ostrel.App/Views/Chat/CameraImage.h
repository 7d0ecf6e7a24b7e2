#pragma once

#include "CameraView.h"

#include <QImage>
#include <QQuickItem>

namespace Ostrel::App::Views {

// The frame inside a camera view, filling the view's area as the stretch
// mode says; nothing is drawn without a bitmap.
class CameraImage : public QQuickItem {
public:
    explicit CameraImage(QQuickItem* parent = nullptr);

    const QImage& Source() const { return m_source; }
    void SetSource(const QImage& source);
    // The source's pixels changed in place.
    void Redraw();
    void SetStretch(CameraView::Stretch stretch);
    void SetMirror(bool mirror);

    // Where the frame is drawn, in the item; may reach beyond it.
    QRectF Shown() const;

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QImage m_source;
    CameraView::Stretch m_stretch = CameraView::Stretch::Uniform;
    bool m_mirror = false;
    bool m_changed = false;
};

} // namespace Ostrel::App::Views
