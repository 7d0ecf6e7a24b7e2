#pragma once

#include "App/Ostrel.App/Shell/App.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"

#include <QPointer>

#include <chrono>

namespace Ostrel::App {

// The support panel's device sessions as the main window's close asks for
// them. A panel gone meanwhile has none left to end.
class PanelDeviceSessions : public IDeviceSessions {
public:
    explicit PanelDeviceSessions(ViewModels::SupportPanelViewModel* panel);

    bool HasDeviceSessions() const override;
    QCoro::Task<void> EndDeviceSessionsAsync(std::chrono::milliseconds limit) override;
    ViewModels::SupportPanelViewModel* Panel() const { return m_panel.data(); }

    // The home page's Support; on another page its support panel (the page
    // itself or one of its descendants); none when it has no panel.
    static App::DeviceSessionsFinder Finder();

private:
    QPointer<ViewModels::SupportPanelViewModel> m_panel;
};

} // namespace Ostrel::App
