/*
 * Lays out the child screen surfaces, either scaled to fit the panel or at actual size. Changes to
 * the screen list, mode, size, children or scene only request a polish, and updatePolish then does
 * the layout once from the current state. Surfaces are matched to screen entries by index, while
 * ScreenGeometry does the arithmetic. The results come back as lists in surface order, so that
 * order must hold through a pass.
 */
#include "ScreensPanel.h"

#include "ScreenGeometry.h"
#include "ScreenSurface.h"

#include <QQuickWindow>

#include <algorithm>

namespace Ostrel::App::Views {

using Contracts::Screen::ScreenInfo;

namespace {

// The first entry with the surface's index wins if there are duplicates.
std::optional<ScreenInfo> EntryOf(const QList<ScreenInfo>& screens, const ScreenSurface* surface)
{
    for (const ScreenInfo& screen : screens)
        if (screen.Index == surface->ScreenIndex())
            return screen;
    return std::nullopt;
}

} // namespace

ScreensPanel::ScreensPanel(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void ScreensPanel::SetScreens(const QList<ScreenInfo>& screens)
{
    m_screens = screens;
    // Polishing is deferred, so several changes before the next frame share one layout pass.
    polish();
}

void ScreensPanel::SetActualSize(bool actualSize)
{
    if (m_actualSize == actualSize)
        return;
    m_actualSize = actualSize;
    polish();
    emit ActualSizeChanged();
}

QList<ScreenSurface*> ScreensPanel::Surfaces() const
{
    QList<ScreenSurface*> surfaces;
    for (QQuickItem* child : childItems())
        if (auto* surface = qobject_cast<ScreenSurface*>(child))
            surfaces.append(surface);
    return surfaces;
}

QList<ScreensPanel::Placement> ScreensPanel::Placed(const QList<ScreenSurface*>& surfaces) const
{
    QList<Placement> placed;
    for (ScreenSurface* surface : surfaces)
        if (const auto entry = EntryOf(m_screens, surface))
            placed.append({ surface, *entry });
    return placed;
}

std::optional<QRectF> ScreensPanel::ClientBounds(const QList<Placement>& placed)
{
    QList<ScreenInfo> screens;
    for (const Placement& placement : placed)
        screens.append(placement.second);
    return ScreenGeometry::ClientBounds(screens);
}

std::optional<ScreensPanel::NaturalLayout> ScreensPanel::Natural() const
{
    const QList<ScreenSurface*> surfaces = Surfaces();
    QList<ScreenGeometry::SurfaceFacts> facts;
    // A surface without an entry is still added, with an empty optional, so that position k here
    // stays position k in the result. Placed drops such surfaces and could not be used for this.
    for (const ScreenSurface* surface : surfaces)
        facts.append({ surface->ImageSize(), EntryOf(m_screens, surface) });
    // One remote pixel on one physical pixel of the window's screen.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    // A ratio of 2 gives a scale of 0.5, so 1920 remote pixels take 960 layout units. Without a
    // window, or with a ratio that is not positive, the scale is 1.
    const auto natural = ScreenGeometry::Natural(facts, ratio > 0 ? 1 / ratio : 1);
    if (!natural)
        return std::nullopt;
    NaturalLayout layout;
    layout.Total = natural->Total;
    for (qsizetype k = 0; k < surfaces.size(); ++k)
        layout.Places.append({ surfaces[k], natural->Places[k] });
    return layout;
}

void ScreensPanel::updatePolish()
{
    Arrange();
    emit LaidOut();
}

// The measure and arrange passes: the implicit size, then each surface's place.
void ScreensPanel::Arrange()
{
    // Setting the implicit size can resize a panel that has no explicit size, and geometryChange
    // then requests another polish. This settles because the natural total does not depend on the
    // panel's own size.
    const std::optional<NaturalLayout> natural = m_actualSize ? Natural() : std::nullopt;
    if (natural)
        setImplicitSize(natural->Total.width(), natural->Total.height());
    else
        setImplicitSize(0, 0);
    if (natural) {
        // Centres an arrangement smaller than the panel: a width of 1000 and a total of 600 give
        // an offset of 200. A total of 1400 would give -200, and the clamp to 0 keeps the left
        // edge inside the panel.
        const double offsetX = std::max(0.0, (width() - natural->Total.width()) / 2);
        const double offsetY = std::max(0.0, (height() - natural->Total.height()) / 2);
        for (const NaturalPlace& place : natural->Places) {
            place.Surface->setPosition(place.Rect.topLeft() + QPointF(offsetX, offsetY));
            place.Surface->setSize(place.Rect.size());
        }
        return;
    }
    const QList<ScreenSurface*> surfaces = Surfaces();
    QList<std::optional<ScreenInfo>> entries;
    for (const ScreenSurface* surface : surfaces)
        entries.append(EntryOf(m_screens, surface));
    // Entries go in for all surfaces, matched or not, because the loop below reads one rectangle
    // per surface by position.
    const QList<QRectF> rects = ScreenGeometry::FitArrangement(size(), entries);
    for (qsizetype k = 0; k < surfaces.size(); ++k) {
        surfaces[k]->setPosition(rects[k].topLeft());
        surfaces[k]->setSize(rects[k].size());
    }
}

void ScreensPanel::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Children are positioned relative to the panel, so moving it without resizing needs no new
    // layout.
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void ScreensPanel::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemChildAddedChange:
    case ItemChildRemovedChange:
    // A new scene or pixel ratio changes the scale that Natural works out from the window.
    case ItemSceneChange:
    case ItemDevicePixelRatioHasChanged:
        polish();
        break;
    default:
        break;
    }
}

} // namespace Ostrel::App::Views
