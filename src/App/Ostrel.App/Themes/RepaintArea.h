#pragma once

#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

// Whenever `key` changes, the next frame repaints the whole area in one
// piece, on the software scene graph:
//
//     RepaintArea { anchors.fill: parent; key: page.Section }
//
// Put it over what it covers, last among its siblings. When a page swaps
// many small items at once, that renderer unions the outline of each one
// into a region of hundreds of pieces; working out that region and painting
// through it as a clip cost more than repainting the whole area. The item
// draws nothing and takes no input; other frames repaint only what changed.
class RepaintArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
public:
    explicit RepaintArea(QQuickItem* parent = nullptr);

    QVariant key() const { return m_key; }
    void setKey(const QVariant& key);

signals:
    void keyChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QVariant m_key;
    bool m_changed = true;
};

} // namespace Ostrel::App::Themes
