#pragma once

#include "App/Ostrel.App/ViewModels/Network/RelayProbeRunner.h"
#include "App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/CameraOptionsViewModel.h"
#include "App/Ostrel.App/ViewModels/Options/OptionsViewModel.h"
#include "common/NetworkChanges.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Ostrel::App::Core {
class AppUpdate;
}

namespace Ostrel::App::ViewModels {

// What the home page takes from outside the view models: the shell's
// actions, which live in modules the view models do not link, the
// platform's network notifications and the computer's devices. The shell
// hands them to the navigator; tests hand in their own. An empty member
// takes the default its comment gives.
struct HomeParts {
    // Applies an appearance to the running console (the theme manager's
    // Change); none applies nothing.
    AppearanceOptionsViewModel::Apply ApplyAppearance;
    // Restarts the console (AppRestart::Now); none does nothing.
    std::function<void()> Restart;
    // Shuts the console down (AppRestart::Close); none does nothing.
    std::function<void()> Close;
    // The per-user update; none: the one this build ships.
    std::shared_ptr<const Core::AppUpdate> Update;
    // The system's network changes; none: the network page hears of none.
    QPointer<INetworkChanges> NetworkChanges;
    // None: the system's loudspeakers and microphones, its cameras, the relay probe.
    OptionsViewModel::DeviceLister AudioDevices;
    CameraOptionsViewModel::CameraLister Cameras;
    RelayChecker Relays;
};

} // namespace Ostrel::App::ViewModels
