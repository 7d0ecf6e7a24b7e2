/*
 * Decides which administrator offer a request may show. Both need an online agent and granted
 * control, but one excludes the "installed" elevation and the other requires it, so they are never
 * true together for the same state.
 */
#include "App/Ostrel.App.Core/Presentation/ElevationOffers.h"

namespace Ostrel::App::Core::Presentation {

bool ElevationOffers::CanRequestAdmin(bool agentOnline, const QString& control, const QString& elevation)
{
    return agentOnline && control == u"granted" && elevation != u"requested" && elevation != u"elevating"
        && elevation != u"installed";
}

bool ElevationOffers::CanUpgradeToPermanent(bool agentOnline, const QString& control, const QString& elevation,
                                            const QString& elevationMode, bool isPermanentWithoutCode)
{
    return agentOnline && control == u"granted" && !isPermanentWithoutCode && elevation == u"installed"
        && elevationMode == u"one_time";
}

} // namespace Ostrel::App::Core::Presentation
