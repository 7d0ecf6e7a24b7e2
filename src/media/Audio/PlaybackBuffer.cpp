/*
 * Queues sound between a writer and a reader in a ring of floats under one mutex. The read index
 * and the count define the content, and the write place is derived from them. Writers must pass
 * whole stereo pairs to keep the channels aligned.
 */
#include "PlaybackBuffer.h"

#include <algorithm>

namespace Ostrel::Media::Audio {

PlaybackBuffer::PlaybackBuffer()
    : m_ring(RingFloats, 0.0f)
{
}

int PlaybackBuffer::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

void PlaybackBuffer::Skip(int count)
{
    std::lock_guard lock(m_lock);
    SkipLocked(count);
}

// The caller must hold m_lock, which is not recursive.
void PlaybackBuffer::SkipLocked(int count)
{
    count = std::clamp(count, 0, m_count);
    m_read = (m_read + count) % RingFloats;
    m_count -= count;
}

void PlaybackBuffer::Write(std::span<const float> samples)
{
    std::lock_guard lock(m_lock);
    const auto n = static_cast<qsizetype>(samples.size());
    if (m_count + n > MaxFloats) {
        // The oldest floats go first. With 23,040 held and 1,920 arriving, 5,760 are kept, which
        // makes 7,680 after the write.
        const int keep = static_cast<int>(std::min<qsizetype>(m_count, std::max<qsizetype>(TrimFloats - n, 0)));
        SkipLocked(m_count - keep);
    }
    if (n > RingFloats)
        samples = samples.last(RingFloats);
    for (float sample : samples) {
        m_ring[(m_read + m_count) % RingFloats] = sample;
        if (m_count < RingFloats)
            ++m_count;
        else
            m_read = (m_read + 1) % RingFloats; // full ring: the oldest float goes
    }
}

int PlaybackBuffer::Read(std::span<float> destination)
{
    std::lock_guard lock(m_lock);
    if (m_waiting && m_count < StartFloats)
        return 0;
    m_waiting = false;
    const auto length = static_cast<int>(std::min<size_t>(destination.size(), RingFloats));
    // An odd length is rounded down to a full pair.
    const int k = std::min(m_count, length - length % 2);
    for (int i = 0; i < k; ++i)
        destination[i] = m_ring[(m_read + i) % RingFloats];
    m_read = (m_read + k) % RingFloats;
    m_count -= k;
    if (m_count == 0)
        m_waiting = true;
    return k;
}

} // namespace Ostrel::Media::Audio
