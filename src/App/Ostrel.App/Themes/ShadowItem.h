#pragma once

#include "App/Ostrel.App/Themes/BoxShadow.h"

#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QSize>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

// The drop shadows of a rounded box, drawn around it (outside its bounds):
//
//     Shadow { anchors.fill: box; radius: 12; shadows: Palettes.current.CardShadow }
//     Shadow { anchors.fill: box; radius: 12; shadows: "0 8 24 0 #66000000" }
//
// Put it under the box (before it, or as its first child). `shadows` is a
// palette shadow (the list of {offsetX, offsetY, blur, spread, color, inset})
// or its text form. A Border draws its sheet's BoxShadow with one itself.
// Only the part outside the box is painted, so a translucent box does not
// show it through; inset shadows are not drawn, and a transparent one draws
// nothing. Each blurred image is made once per size, radius and shadow and
// shared by every item, since the software scene graph runs no shader effects.
class ShadowItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shadow)
    Q_PROPERTY(QVariant shadows READ shadows WRITE setShadows NOTIFY shadowsChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit ShadowItem(QQuickItem* parent = nullptr);

    QVariant shadows() const { return m_source; }
    void setShadows(const QVariant& shadows);
    double radius() const { return m_radius; }
    void setRadius(double radius);

    // The shadows in force, those that draw something.
    const QList<BoxShadow>& Drawn() const { return m_drawn; }

    // One shadow's picture for a box of the given size and corner radius at
    // a device pixel ratio, and where its top-left corner sits relative to
    // the box's, in item units.
    struct Picture {
        QImage Image;
        QPointF Offset;
    };
    static Picture Render(const BoxShadow& shadow, const QSizeF& box, double radius, double ratio);
    // The same, through the shared cache.
    static Picture Cached(const BoxShadow& shadow, const QSizeF& box, double radius, double ratio);

signals:
    void shadowsChanged();
    void radiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QVariant m_source;
    QList<BoxShadow> m_drawn;
    double m_radius = 0;
    bool m_dirty = true;
};

} // namespace Ostrel::App::Themes
