/*
 * Picks the advice from the updater's published state: Disabled or Failed refers the user to the
 * administrator; any other state, or none, gives the close-to-install text.
 */
#include "ManagedUpdateAdvice.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "localization/Texts/UpdateTexts.h"

namespace Ostrel::App::Core {

QString ManagedUpdateAdvice::OutdatedAdvice()
{
    const auto status = ConsoleInstallation::ReadUpdaterStatus();
    if (status && (status->State == u"Disabled" || status->State == u"Failed"))
        return Texts::UpdateTexts::ManagedUpdateAskAdministrator();
    return Texts::UpdateTexts::ManagedUpdateCloseToInstall();
}

} // namespace Ostrel::App::Core
