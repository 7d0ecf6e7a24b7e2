#pragma once

#include "client/Storage/ITokenStore.h"

#include <mutex>

namespace Ostrel::App::Core::Storage {

// Keeps the session for this process only, where nothing can protect a file.
class MemoryOnlyTokenStore : public ITokenStore {
public:
    std::optional<StoredSession> Load() override;
    void Save(const StoredSession& session) override;
    void Clear() override;

private:
    std::mutex m_mutex;
    std::optional<StoredSession> m_session;
};

} // namespace Ostrel::App::Core::Storage
