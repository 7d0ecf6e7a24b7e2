/*
 * Passes key codes on to the remote side unchanged.
 */
#include "App/Ostrel.App.Core/Viewer/TechnicianKeys.h"

namespace Ostrel::App::Core::Realtime {

QString TechnicianKeys::ForRemote(const QString& code)
{
    return code;
}

} // namespace Ostrel::App::Core::Realtime
