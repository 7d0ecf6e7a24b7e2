/*
 * Gives the platform interface an implementation that answers every signing call with Failed and
 * no signature, ignoring the request, window, PIN and token.
 */
#include "UnavailableSecurityKeys.h"

namespace Ostrel::Client::SecurityKeys {

std::shared_ptr<UnavailableSecurityKeys> UnavailableSecurityKeys::Shared()
{
    // The language makes this initialisation run once, even with concurrent first callers.
    static const auto instance = std::make_shared<UnavailableSecurityKeys>();
    return instance;
}

QCoro::Task<SecurityKeyOutcome> UnavailableSecurityKeys::SignAsync(SecurityKeyRequest, quintptr, std::optional<QString>,
                                                                   CancellationToken)
{
    co_return SecurityKeyOutcome{ SecurityKeyStatus::Failed, std::nullopt };
}

} // namespace Ostrel::Client::SecurityKeys
