#pragma once

#include <QList>

#include <mutex>
#include <span>

namespace Ostrel::Media::Audio {

// The jitter buffer between the sound that arrives and the player: a ring of
// 1 s of 48 kHz stereo floats that holds at most 250 ms, trims to 80 ms when
// it overflows, and after running empty waits for 60 ms before playing again.
class PlaybackBuffer {
public:
    static constexpr int RingFloats = 96000;
    static constexpr int MaxFloats = 24000;
    static constexpr int TrimFloats = 7680;
    static constexpr int StartFloats = 5760;

    PlaybackBuffer();

    void Write(std::span<const float> samples);
    // Floats copied to the destination, always whole stereo pairs.
    int Read(std::span<float> destination);
    void Skip(int count);

    int Count() const;

private:
    void SkipLocked(int count);

    mutable std::mutex m_lock;
    QList<float> m_ring;
    int m_read = 0;
    int m_count = 0;
    bool m_waiting = true;
};

} // namespace Ostrel::Media::Audio
