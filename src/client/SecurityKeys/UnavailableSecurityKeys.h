#pragma once

#include "ISecurityKeyPlatform.h"

#include <memory>

namespace Ostrel::Client::SecurityKeys {

// Stands in when the computer offers no authenticator: never signs.
class UnavailableSecurityKeys final : public ISecurityKeyPlatform {
public:
    static std::shared_ptr<UnavailableSecurityKeys> Shared();

    bool IsAvailable() const override { return false; }
    bool AsksForPin() const override { return false; }
    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, quintptr window, std::optional<QString> pin,
                                              CancellationToken token) override;
};

} // namespace Ostrel::Client::SecurityKeys
