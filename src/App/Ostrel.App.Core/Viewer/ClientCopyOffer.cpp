/*
 * Keeps one pending copy and decides whether it may be taken yet. Offer raises a version and notes
 * the time, Previewed remembers the version that was seen, and Take compares the two, or looks at
 * the age when nothing was previewed.
 */
#include "App/Ostrel.App.Core/Viewer/ClientCopyOffer.h"

#include "common/Errors.h"

#include <utility>

namespace Ostrel::App::Core::Realtime {

ClientCopyOffer::ClientCopyOffer(const TimeSource* time)
    : m_time(time ? time : &TimeSource::System())
{
}

void ClientCopyOffer::Offer(std::shared_ptr<const ClientCopy> copy)
{
    if (!copy)
        throw ArgumentError(QStringLiteral("copy"));
    // The preview mark stays: after offer 1, a preview and offer 2, Take compares 1 with 2 and
    // refuses until Previewed is called again.
    m_pending = std::move(copy);
    ++m_version;
    m_offeredAt = m_time->Now();
}

void ClientCopyOffer::Previewed()
{
    if (!m_pending)
        return;
    m_previewed = true;
    m_previewedVersion = m_version;
}

std::shared_ptr<const ClientCopy> ClientCopyOffer::Take(bool& changed)
{
    if (!m_pending)
        changed = false;
    else if (m_previewed)
        changed = m_previewedVersion != m_version;
    else
        changed = m_time->Now() - m_offeredAt < ReadingTime;
    if (changed)
        return nullptr;
    std::shared_ptr<const ClientCopy> copy = std::exchange(m_pending, nullptr);
    m_previewed = false;
    m_previewedVersion = 0;
    return copy;
}

void ClientCopyOffer::Withdraw()
{
    m_pending.reset();
    m_previewed = false;
    m_previewedVersion = 0;
}

} // namespace Ostrel::App::Core::Realtime
