#pragma once

#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ScreenInfo.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace Ostrel::App::Views {

// The arithmetic of the screen surfaces and their panel, without items. The
// layouts, pictures and pointer positions come from the customer's agent:
// anything that cannot be placed gives none or the whole-area arrangement,
// never a division by zero.
class ScreenGeometry {
public:
    ScreenGeometry() = delete;

    // What the panel knows of one surface for its natural layout.
    struct SurfaceFacts {
        std::optional<QSize> ImageSize;
        std::optional<Contracts::Screen::ScreenInfo> Entry;
    };

    struct NaturalLayout {
        // One rectangle a surface, in the surfaces' order.
        QList<QRectF> Places;
        QSizeF Total;
    };

    // Where a picture of `picture` pixels is drawn in `area`: scaled to fit,
    // aspect kept, centred. None without a picture.
    static std::optional<QRectF> Fit(QSizeF area, QSize picture);

    // `point` as fractions of `shown`. Clamped into 0..1, or none when
    // outside (the edges count as inside). None when the picture covers no
    // area.
    static std::optional<QPointF> Normalize(const QRectF& shown, QPointF point, bool clamp);

    // The top left of the pointer image whose hot spot marks the remote
    // pointer, rounded half to even; none for a screen of no width or height.
    static std::optional<QPointF> PointerSpot(const QRectF& shown, const Contracts::Screen::PointerPosition& position,
        const Contracts::Screen::PointerShape& shape);

    // The rectangle around the screens, in remote pixels; none for no screen.
    static std::optional<QRectF> ClientBounds(const QList<Contracts::Screen::ScreenInfo>& screens);

    // One remote pixel on `unit` layout units: one surface at its picture's
    // size (else its entry's), several at their places relative to the
    // screens' bounds. None when a surface cannot be placed.
    static std::optional<NaturalLayout> Natural(const QList<SurfaceFacts>& surfaces, double unit);

    // The fit-mode rectangle of each surface in `area`: like the customer's
    // arrangement, scaled to fit and 6 units apart, when there are several
    // surfaces and each has a usable entry; else each over the whole area.
    static QList<QRectF> FitArrangement(QSizeF area, const QList<std::optional<Contracts::Screen::ScreenInfo>>& entries);
};

} // namespace Ostrel::App::Views
