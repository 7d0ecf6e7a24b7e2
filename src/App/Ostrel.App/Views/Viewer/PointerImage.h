#pragma once

#include <QImage>
#include <QQuickItem>

namespace Ostrel::App::Views {

// The remote pointer's image over a screen surface, stretched over the item
// without smoothing; it takes no input.
class PointerImage : public QQuickItem {
public:
    explicit PointerImage(QQuickItem* parent = nullptr);

    const QImage& Source() const { return m_source; }
    void SetSource(const QImage& source);

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QImage m_source;
    bool m_changed = false;
};

} // namespace Ostrel::App::Views
