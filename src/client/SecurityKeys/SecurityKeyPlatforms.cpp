/*
 * Picks libfido2 as the platform; each call makes a new, separately probed instance.
 */
#include "SecurityKeyPlatforms.h"

#include "Fido2SecurityKeys.h"

namespace Ostrel::Client::SecurityKeys {

std::shared_ptr<ISecurityKeyPlatform> SecurityKeyPlatforms::CreateDefault()
{
    return std::make_shared<Fido2SecurityKeys>();
}

} // namespace Ostrel::Client::SecurityKeys
