#pragma once

#include "SecurityKeyRequest.h"
#include "SecurityKeyResult.h"

#include "common/CancellationToken.h"

#include <QString>
#include <QtGlobal>

#include <QCoroTask>

#include <optional>

namespace Ostrel::Client::SecurityKeys {

// The system's authenticator access.
class ISecurityKeyPlatform {
public:
    virtual ~ISecurityKeyPlatform() = default;

    // Cheap: never waits on a device.
    virtual bool IsAvailable() const = 0;
    // Whether the console itself must collect the key's PIN, because no
    // system dialog does.
    virtual bool AsksForPin() const = 0;

    // Has the authenticator sign the request. Failures come back as statuses.
    // The window is the owner for a system dialog (0 for none); an empty PIN
    // counts as none.
    virtual QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, quintptr window,
                                                      std::optional<QString> pin, CancellationToken token) = 0;
};

} // namespace Ostrel::Client::SecurityKeys
