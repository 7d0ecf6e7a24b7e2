/*
 * Implements the scripted decoder and the recording session behind the stream tests. A unit
 * carries its id in its last two bytes; Decode reads it back, logs the call, blocks if that id is
 * gated, and then throws or produces a picture as the script says. The stream's thread writes
 * these records while the test thread reads them, so they are kept under a mutex and handed out as
 * copies.
 */
#include "StreamFakes.h"

#include <stdexcept>

namespace OstrelTest::Realtime {

using Ostrel::App::Core::Realtime::ScreenImage;

// The id is stored high byte first and must fit 16 bits: 300 becomes 1 and 44, read back as 1 *
// 256 + 44.
QByteArray FakeUnit(int id, bool idr)
{
    // The length is given because the start code begins with zero bytes, which would end a plain C
    // string at once.
    QByteArray unit("\x00\x00\x00\x01", 4);
    unit.append(char(idr ? 0x65 : 0x41));
    unit.append(char((id >> 8) & 0xff));
    unit.append(char(id & 0xff));
    return unit;
}

// Reads only the last two bytes, so the header is not checked. Returns -1 for a unit too short to
// hold an id.
int FakeUnitId(QByteArrayView unit)
{
    if (unit.size() < 2)
        return -1;
    return (std::uint8_t(unit[unit.size() - 2]) << 8) | std::uint8_t(unit[unit.size() - 1]);
}

void DecoderScript::SetStatus(int id, int status)
{
    std::lock_guard lock(m_lock);
    m_status[id] = status;
}

void DecoderScript::SetThrows(int id)
{
    std::lock_guard lock(m_lock);
    m_throws.insert(id);
}

// Resets both flags, so a script can be gated again after an earlier gate was opened. Call it
// before the unit is queued.
void DecoderScript::Gate(int id)
{
    std::lock_guard lock(m_lock);
    m_gate = id;
    m_entered = false;
    m_open = false;
}

// Returns false if the gated unit has not reached Decode within the limit, so a test fails instead
// of hanging.
bool DecoderScript::WaitEntered(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return m_entered; });
}

void DecoderScript::Open()
{
    {
        std::lock_guard lock(m_lock);
        m_open = true;
    }
    // Everyone is woken because WaitEntered and a blocked Decode share this condition; each checks
    // its own flag.
    m_changed.notify_all();
}

std::vector<DecoderScript::Call> DecoderScript::Calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

std::vector<int> DecoderScript::DecodedIds() const
{
    std::vector<int> ids;
    for (const auto& call : Calls())
        ids.push_back(call.Id);
    return ids;
}

// The order matters to tests: the call is logged before the gate and before any exception, so
// Calls also shows units that are held or that fail.
int DecoderScript::Decode(QByteArrayView unit, bool wantImage, const Ostrel::Media::IH264Decoder::RentFunction& rent,
                          const Ostrel::Media::IH264Decoder::ImageHandler& onImage)
{
    const int id = FakeUnitId(unit);
    int status = 0;
    bool throws = false;
    {
        std::unique_lock lock(m_lock);
        m_calls.push_back({ id, wantImage });
        if (id == m_gate) {
            m_entered = true;
            m_changed.notify_all();
            // Waiting releases the lock, so the test can still call Open or read Calls while the
            // unit is held.
            m_changed.wait(lock, [&] { return m_open; });
        }
        if (auto found = m_status.find(id); found != m_status.end())
            status = found->second;
        // The outcome is looked up after the gate, so it can still be scripted while the unit is
        // held.
        throws = m_throws.count(id) != 0;
    }
    if (throws)
        throw std::runtime_error("boom");
    // The lock is released by now: the clock, the rent function and the image handler run without
    // it.
    if (Clock)
        Clock->Advance(DecodeTime);
    if (wantImage) {
        const qsizetype size = qsizetype(Width) * Height * 4;
        QByteArray buffer = rent(size);
        // Each byte is the low byte of the id, so a picture can be traced to its unit.
        buffer.fill(char(id & 0xff), size);
        onImage({ Width, Height, buffer, 0.5 });
    }
    // A nonzero status is returned after the picture was handed on, so a failed unit can still
    // have produced an image.
    return status;
}

FakeOwner::FakeOwner()
    : m_origin(clock.Now())
{
    // Only this first script is wired to the clock; a test that replaces it and needs DecodeTime
    // must set Clock itself.
    script->Clock = &clock;
}

std::unique_ptr<Ostrel::Media::IH264Decoder> FakeOwner::CreateDecoder()
{
    if (decoderFactory)
        return decoderFactory();
    // The decoder keeps the script in place at this moment. Assigning another to the owner later
    // does not reach it.
    return std::make_unique<FakeDecoder>(script);
}

void FakeOwner::SetCaptureTime(std::uint32_t rtp, SessionTime at)
{
    std::lock_guard lock(m_lock);
    m_captures[rtp] = at;
}

std::vector<int> FakeOwner::QueueDelays() const
{
    std::lock_guard lock(m_lock);
    return m_queueDelays;
}

std::vector<double> FakeOwner::Samples(Ring ring) const
{
    std::lock_guard lock(m_lock);
    auto found = m_samples.find(ring);
    return found == m_samples.end() ? std::vector<double> {} : found->second;
}

QList<ScreenImage> FakeOwner::Images() const
{
    std::lock_guard lock(m_lock);
    return m_images;
}

QList<QByteArray> FakeOwner::Returned() const
{
    std::lock_guard lock(m_lock);
    return m_returned;
}

void FakeOwner::NoteQueueDelay(int milliseconds)
{
    std::lock_guard lock(m_lock);
    m_queueDelays.push_back(milliseconds);
}

// The screen is ignored: capture times are registered by RTP timestamp alone, and an unregistered
// one gives no value.
std::optional<FakeOwner::SessionTime> FakeOwner::CaptureTime(int, std::uint32_t rtpTimestamp)
{
    std::lock_guard lock(m_lock);
    auto found = m_captures.find(rtpTimestamp);
    if (found == m_captures.end())
        return std::nullopt;
    return found->second;
}

void FakeOwner::AddLatency(Ring ring, double milliseconds)
{
    std::lock_guard lock(m_lock);
    m_samples[ring].push_back(milliseconds);
}

// A new zeroed buffer each time. Nothing is pooled; the count and the list of returned buffers let
// a test check the exchange.
QByteArray FakeOwner::Rent(qsizetype size)
{
    ++rented;
    return QByteArray(size, '\0');
}

void FakeOwner::ReturnBuffer(QByteArray buffer)
{
    std::lock_guard lock(m_lock);
    m_returned.append(buffer);
}

// Returning false tells the stream that the buffer was not taken, so it has to give it back
// through ReturnBuffer.
bool FakeOwner::DeliverImage(const ScreenImage& image)
{
    if (!receivesImages)
        return false;
    std::lock_guard lock(m_lock);
    m_images.append(image);
    return true;
}

} // namespace OstrelTest::Realtime
