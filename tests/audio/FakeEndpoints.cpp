/*
 * Plays the audio devices from a script: packets to hand out, one failure to throw and a number of
 * frames claimed as queued. Streams keep only a reference to their FakeEndpoints and a format, so
 * script and records carry on across a reopen. The audio thread and the test meet on the owner's
 * Lock.
 */
#include "FakeEndpoints.h"

namespace AudioTests {

namespace {

// Does not own the endpoints, which must outlive each stream they open.
class FakeStream : public IAudioStream {
public:
    FakeStream(FakeEndpoints& owner, StreamFormat format)
        : m_owner(owner)
        , m_format(format)
    {
    }
    StreamFormat Format() const override { return m_format; }
    int BufferFrames() const override { return m_owner.BufferFrames; }
    void Start() override {}
    void Stop() override
    {
        QMutexLocker lock(&m_owner.Lock);
        ++m_owner.m_stops;
    }
    // Returns at once, with nothing when the queue is empty. The scripted failure comes only after
    // the last packet, so data queued before it is still delivered.
    std::optional<CapturedPacket> NextPacket() override
    {
        QMutexLocker lock(&m_owner.Lock);
        if (!m_owner.Packets.empty()) {
            CapturedPacket packet = m_owner.Packets.front();
            m_owner.Packets.pop_front();
            return packet;
        }
        FailIfScripted();
        return std::nullopt;
    }
    int Padding() override
    {
        QMutexLocker lock(&m_owner.Lock);
        FailIfScripted();
        return m_owner.QueuedFrames;
    }
    // Copies the samples, because a span is only a view of the caller's memory.
    void Write(std::span<const float> samples, int frames, bool silent) override
    {
        QMutexLocker lock(&m_owner.Lock);
        m_owner.m_writes.append({ frames, silent, QList<float>(samples.begin(), samples.end()) });
    }

private:
    // Call with Lock held. The failure is copied and cleared before the throw, so it strikes once
    // and a reopened stream works.
    void FailIfScripted()
    {
        if (m_owner.StreamFailure) {
            AudioError error = *m_owner.StreamFailure;
            m_owner.StreamFailure.reset();
            throw error;
        }
    }
    FakeEndpoints& m_owner;
    StreamFormat m_format;
};

} // namespace

std::unique_ptr<IAudioStream> FakeEndpoints::OpenCapture(const std::optional<QString>& deviceId)
{
    int attempt;
    {
        QMutexLocker lock(&Lock);
        // Recorded before the hook runs, so attempts that fail or hang count too. No device is
        // stored as an empty text.
        m_opens.append(deviceId.value_or(QString()));
        attempt = static_cast<int>(m_opens.size());
    }
    // Runs without the lock: a hook that sleeps would otherwise block the test in Opens().
    if (BeforeOpen)
        BeforeOpen(attempt);
    QMutexLocker lock(&Lock);
    return std::make_unique<FakeStream>(*this, CaptureFormat);
}

std::unique_ptr<IAudioStream> FakeEndpoints::OpenRender(const std::optional<QString>& deviceId, int sampleRate, int channels)
{
    int attempt;
    {
        QMutexLocker lock(&Lock);
        m_opens.append(deviceId.value_or(QString()));
        attempt = static_cast<int>(m_opens.size());
    }
    if (BeforeOpen)
        BeforeOpen(attempt);
    // Always 32-bit float, 4 bytes per channel, so stereo frames take 8 bytes.
    return std::make_unique<FakeStream>(*this, StreamFormat { static_cast<uint16_t>(channels),
                                                              static_cast<uint32_t>(sampleRate), 32, true,
                                                              static_cast<uint16_t>(channels * 4) });
}

QStringList FakeEndpoints::Opens() const
{
    QMutexLocker lock(&Lock);
    return m_opens;
}

int FakeEndpoints::Stops() const
{
    QMutexLocker lock(&Lock);
    return m_stops;
}

// Returns a copy, so the test can examine it while the thread keeps writing.
QList<FakeEndpoints::Written> FakeEndpoints::Writes() const
{
    QMutexLocker lock(&Lock);
    return m_writes;
}

} // namespace AudioTests
