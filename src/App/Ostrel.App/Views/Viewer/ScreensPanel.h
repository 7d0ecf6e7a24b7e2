#pragma once

#include "contracts/Screen/ScreenInfo.h"

#include <QList>
#include <QPair>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Ostrel::App::Views {

class ScreenSurface;

// The screen surfaces of one viewer, arranged like the customer's monitors
// and scaled to fit, or at actual size (one remote pixel on one physical
// pixel), where its implicit size is the whole arrangement's so that a
// scroll view around it scrolls. Only surfaces take part; the layout is
// computed again in each polish from `Screens` and `actualSize`.
class ScreensPanel : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool actualSize READ ActualSize WRITE SetActualSize NOTIFY ActualSizeChanged)
public:
    using Placement = QPair<ScreenSurface*, Contracts::Screen::ScreenInfo>;

    struct NaturalPlace {
        ScreenSurface* Surface = nullptr;
        QRectF Rect;
    };
    struct NaturalLayout {
        QList<NaturalPlace> Places;
        QSizeF Total;
    };

    explicit ScreensPanel(QQuickItem* parent = nullptr);

    // The monitors of the agent's last layout, replaced as a whole.
    const QList<Contracts::Screen::ScreenInfo>& Screens() const { return m_screens; }
    void SetScreens(const QList<Contracts::Screen::ScreenInfo>& screens);

    bool ActualSize() const { return m_actualSize; }
    void SetActualSize(bool actualSize);

    // The surface children, in child order.
    QList<ScreenSurface*> Surfaces() const;
    // Each surface with the first entry of `Screens` of its index; those
    // without one are left out.
    QList<Placement> Placed(const QList<ScreenSurface*>& surfaces) const;
    // Around the placed screens, in remote pixels; none for none.
    static std::optional<QRectF> ClientBounds(const QList<Placement>& placed);
    // The actual-size layout in layout units; none when a surface cannot be
    // placed, and the panel then fits for that pass.
    std::optional<NaturalLayout> Natural() const;

signals:
    void ActualSizeChanged();
    // After each layout pass.
    void LaidOut();

protected:
    void updatePolish() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void Arrange();

    QList<Contracts::Screen::ScreenInfo> m_screens;
    bool m_actualSize = false;
};

} // namespace Ostrel::App::Views
