#pragma once

#include <QString>

namespace Ostrel::App::Core::Presentation {

// When a support request may offer administrator rights. Texts compare
// exactly; a null text matches nothing.
class ElevationOffers {
public:
    static bool CanRequestAdmin(bool agentOnline, const QString& control, const QString& elevation);
    static bool CanUpgradeToPermanent(bool agentOnline, const QString& control, const QString& elevation,
                                      const QString& elevationMode, bool isPermanentWithoutCode);
};

} // namespace Ostrel::App::Core::Presentation
