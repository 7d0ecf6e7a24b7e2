/*
 * Lets the main window's close reach the support panel of whatever page is current. The finder
 * locates the panel and wraps it in an adapter, which forwards both calls while the panel exists
 * and otherwise reports no sessions and completes at once.
 */
#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"

#include "App/Ostrel.App/ViewModels/Home/HomeViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"

#include <memory>

namespace Ostrel::App {

using ViewModels::SupportPanelViewModel;

PanelDeviceSessions::PanelDeviceSessions(SupportPanelViewModel* panel)
    : m_panel(panel)
{
}

bool PanelDeviceSessions::HasDeviceSessions() const
{
    return m_panel && m_panel->HasDeviceSessions();
}

QCoro::Task<void> PanelDeviceSessions::EndDeviceSessionsAsync(std::chrono::milliseconds limit)
{
    if (!m_panel)
        co_return;
    co_await m_panel->EndDeviceSessionsAsync(limit);
}

App::DeviceSessionsFinder PanelDeviceSessions::Finder()
{
    // One adapter at a time, made again when the page shows another panel.
    auto current = std::make_shared<std::unique_ptr<PanelDeviceSessions>>();
    return [current](QObject* page) -> IDeviceSessions* {
        if (!page)
            return nullptr;
        // The home page's own panel; another page's, itself or one of its descendants.
        SupportPanelViewModel* panel = nullptr;
        // A home page without a Support panel yields none; its children are not searched.
        if (auto* home = qobject_cast<ViewModels::HomeViewModel*>(page))
            panel = home->Support();
        else if (!(panel = qobject_cast<SupportPanelViewModel*>(page)))
            panel = page->findChild<SupportPanelViewModel*>();
        if (!panel)
            return nullptr;
        // The finder's copies share and own this adapter, so a returned pointer lasts until
        // another panel is found. Panel() is null once its panel is destroyed, so a stale adapter
        // never matches a new panel.
        if (!*current || (*current)->Panel() != panel)
            *current = std::make_unique<PanelDeviceSessions>(panel);
        return current->get();
    };
}

} // namespace Ostrel::App
