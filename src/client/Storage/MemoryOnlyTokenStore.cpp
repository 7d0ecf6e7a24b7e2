/*
 * Keeps the session in one optional under a mutex; Load copies it while the lock is held, so a
 * later Save or Clear cannot change what a caller received.
 */
#include "MemoryOnlyTokenStore.h"

namespace Ostrel::App::Core::Storage {

std::optional<StoredSession> MemoryOnlyTokenStore::Load()
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

void MemoryOnlyTokenStore::Save(const StoredSession& session)
{
    std::lock_guard lock(m_mutex);
    m_session = session;
}

void MemoryOnlyTokenStore::Clear()
{
    std::lock_guard lock(m_mutex);
    m_session.reset();
}

} // namespace Ostrel::App::Core::Storage
