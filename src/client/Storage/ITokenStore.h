#pragma once

#include "client/Storage/StoredSession.h"

#include <optional>

namespace Ostrel::App::Core::Storage {

// Where the remembered session lives between console starts.
class ITokenStore {
public:
    virtual ~ITokenStore() = default;
    virtual std::optional<StoredSession> Load() = 0;
    virtual void Save(const StoredSession& session) = 0;
    virtual void Clear() = 0;
};

} // namespace Ostrel::App::Core::Storage
