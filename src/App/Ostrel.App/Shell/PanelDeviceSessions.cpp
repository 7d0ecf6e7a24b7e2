#include "App/Ostrel.App/Shell/PanelDeviceSessions.h"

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
        auto* panel = qobject_cast<SupportPanelViewModel*>(page);
        if (!panel)
            panel = page->findChild<SupportPanelViewModel*>();
        if (!panel)
            return nullptr;
        if (!*current || (*current)->Panel() != panel)
            *current = std::make_unique<PanelDeviceSessions>(panel);
        return current->get();
    };
}

} // namespace Ostrel::App
