#pragma once

#include "ISecurityKeyPlatform.h"

#include <memory>

namespace Ostrel::Client::SecurityKeys {

class SecurityKeyPlatforms {
public:
    // The system's platform: libfido2. Whether it is usable is found out on
    // the first question.
    static std::shared_ptr<ISecurityKeyPlatform> CreateDefault();
};

} // namespace Ostrel::Client::SecurityKeys
