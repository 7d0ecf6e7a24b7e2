#pragma once

#include "App/Ostrel.App.Core/Viewer/ClientCopy.h"
#include "common/TimeSource.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace Ostrel::App::Core::Realtime {

// The one copy of the customer on offer. It reaches the technician's
// clipboard only through Take, which refuses a copy the technician cannot
// have read: changed since its preview, or unpreviewed and under 1 s old.
// UI thread only.
class ClientCopyOffer {
public:
    static constexpr std::chrono::milliseconds ReadingTime { 1000 };

    // The clock defaults to the system's.
    explicit ClientCopyOffer(const TimeSource* time = nullptr);

    // Replaces any pending copy. Throws ArgumentError for a null copy.
    void Offer(std::shared_ptr<const ClientCopy> copy);
    // The technician opened the preview of the pending copy.
    void Previewed();
    // The pending copy, given up; null when none was pending. When the copy
    // changed under the technician's eyes, changed is set, nothing is given
    // and the copy stays on offer.
    std::shared_ptr<const ClientCopy> Take(bool& changed);
    // Drops the pending copy without giving it.
    void Withdraw();

    // The copy on offer, or null.
    const std::shared_ptr<const ClientCopy>& Pending() const { return m_pending; }

private:
    const TimeSource* m_time;
    std::shared_ptr<const ClientCopy> m_pending;
    uint64_t m_version = 0;
    // Monotonic, so that a change of the wall clock neither blocks nor hurries a take.
    std::chrono::steady_clock::time_point m_offeredAt;
    bool m_previewed = false;
    uint64_t m_previewedVersion = 0;
};

} // namespace Ostrel::App::Core::Realtime
