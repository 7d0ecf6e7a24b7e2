/*
 * Turns Annex B access units into length-prefixed samples and sends them out as moof/mdat
 * fragments. Write drives it: the first key frame with SPS, PPS and a readable size sets
 * m_parameters and emits the init segment, later frames join m_samples, and Flush makes one
 * fragment of that list. A sample's duration is known only when the next frame arrives, so the
 * newest one waits. m_baseDecodeTime counts the ticks already flushed and m_pendingTicks those
 * still held. Finish closes the writer, and Write calls it itself when the parameters change.
 */
#include "media/Recording/FragmentedMp4Writer.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <algorithm>

namespace Ostrel::Media::Recording {

namespace {

// Caps the time one frame stays on screen, so a long pause or a jump in the timestamps adds no
// more than this to the recording.
constexpr std::uint32_t MaxSampleDuration = 5'400'000; // 60 s
constexpr std::int64_t FragmentTicks = 180'000; // 2 s
// Given to the final frame, which no later timestamp can measure: 3000 / 90000 is one thirtieth of
// a second.
constexpr std::uint32_t LastSampleDuration = 3000;
// MP4 sample flags: this value marks a sample that depends on no other, the next one a sample that
// does and is no point to seek to.
constexpr std::uint32_t KeyFrameFlags = 0x02000000;
constexpr std::uint32_t OtherFrameFlags = 0x01010000;
// avcC gives each parameter set's length in 16 bits.
constexpr qsizetype MaxParameterSetBytes = 0xFFFF;

// Calls f(offset, length) for each NAL unit of an Annex B buffer.
template <class F>
void ForEachNal(QByteArrayView data, F&& f)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    const qsizetype n = data.size();
    // Stays negative until the first start code, so bytes before it are skipped and a buffer
    // without one yields no unit.
    qsizetype start = -1;
    qsizetype i = 0;
    while (i + 2 < n) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (start >= 0) {
                qsizetype end = i;
                // A four-byte start code is found at its second zero, so its first zero is taken
                // off the unit before it: in 67 42 00 00 00 01 the unit is 67 42. Empty units are
                // not reported, so the callback may read the first byte.
                if (end > start && b[end - 1] == 0)
                    --end;
                if (end > start)
                    f(start, end - start);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0 && n > start)
        f(start, n - start);
}

void AppendUInt32(QByteArray& out, std::uint32_t v)
{
    // Shifting gives big-endian bytes whatever the processor's own order.
    const char bytes[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
    out.append(bytes, 4);
}

} // namespace

// Remembers where the box starts and writes a size of 0 for End to patch. Boxes nest, so each
// Begin needs its own End, innermost first.
void FragmentedMp4Writer::BoxWriter::Begin(const char type[4])
{
    m_starts.append(m_buffer.size());
    UInt32(0);
    m_buffer.append(type, 4);
}

void FragmentedMp4Writer::BoxWriter::End()
{
    if (m_starts.isEmpty())
        throw InvalidOperation(QStringLiteral("Aucune boîte ouverte."));
    const qsizetype start = m_starts.takeLast();
    // The size counts the 8 header bytes too: a box with a 4-byte payload gets 12.
    Patch32(start, static_cast<std::uint32_t>(m_buffer.size() - start));
}

void FragmentedMp4Writer::BoxWriter::Patch32(qsizetype position, std::uint32_t value)
{
    // Overwrites four bytes already in the buffer; the position is not checked, so it must come
    // from an earlier Position() or Begin.
    auto* p = reinterpret_cast<std::uint8_t*>(m_buffer.data()) + position;
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

void FragmentedMp4Writer::BoxWriter::Zeros(int n) { m_buffer.append(n, '\0'); }
void FragmentedMp4Writer::BoxWriter::Ascii(QByteArrayView text) { m_buffer.append(text); }
void FragmentedMp4Writer::BoxWriter::Bytes(QByteArrayView bytes) { m_buffer.append(bytes); }
void FragmentedMp4Writer::BoxWriter::UInt8(std::uint8_t value) { m_buffer.append(char(value)); }

void FragmentedMp4Writer::BoxWriter::UInt16(std::uint16_t value)
{
    const char bytes[2] = { char(value >> 8), char(value) };
    m_buffer.append(bytes, 2);
}

void FragmentedMp4Writer::BoxWriter::UInt32(std::uint32_t value) { AppendUInt32(m_buffer, value); }

void FragmentedMp4Writer::BoxWriter::UInt64(std::uint64_t value)
{
    UInt32(static_cast<std::uint32_t>(value >> 32));
    UInt32(static_cast<std::uint32_t>(value));
}

void FragmentedMp4Writer::BoxWriter::Matrix()
{
    // The identity matrix: 0x00010000 is 1.0 in 16.16 fixed point, and the last word is 1.0 in
    // 2.30.
    for (std::uint32_t word : { 0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u })
        UInt32(word);
}

void FragmentedMp4Writer::BoxWriter::Dispose()
{
    m_buffer = QByteArray();
    m_starts.clear();
}

FragmentedMp4Writer::FragmentedMp4Writer(QIODevice& output)
    : m_output(output)
{
}

// Refusals come before the frame reaches m_samples, so one answered with NotStarted or
// ParametersChanged is not in this recording. After ParametersChanged the writer is finished and
// another Write throws.
WriteOutcome FragmentedMp4Writer::Write(QByteArrayView accessUnit, std::uint32_t rtpTimestamp)
{
    if (m_finished)
        throw InvalidOperation(QStringLiteral("L'enregistreur MP4 est terminé."));

    QByteArray data;
    // Each start code of three or four bytes becomes a four-byte length, so the data grows by at
    // most one byte per unit; the margin usually avoids a second allocation.
    data.reserve(accessUnit.size() + 16);
    // These views point into the caller's buffer and hold for this call only; toByteArray() copies
    // them before they are kept.
    QByteArrayView sps;
    QByteArrayView pps;
    bool key = false;
    ForEachNal(accessUnit, [&](qsizetype offset, qsizetype length) {
        const QByteArrayView nal = accessUnit.sliced(offset, length);
        // The low five bits are the H.264 unit type. SPS (7) and PPS (8) go into avcC instead of
        // the sample, delimiters (9) are dropped, and an IDR slice (5) makes the frame a key
        // frame.
        switch (static_cast<std::uint8_t>(nal[0]) & 0x1F) {
        case 7:
            sps = nal;
            return;
        case 8:
            pps = nal;
            return;
        case 9:
            return;
        case 5:
            key = true;
            break;
        default:
            break;
        }
        AppendUInt32(data, static_cast<std::uint32_t>(length));
        data.append(nal);
    });

    const bool started = m_parameters.has_value();
    // Parameter sets or delimiters alone make no picture, hence no sample and no change of the
    // clock.
    if (data.isEmpty())
        return started ? WriteOutcome::Accepted : WriteOutcome::NotStarted;

    const bool hasPair = !sps.isEmpty() && !pps.isEmpty();
    if (hasPair && (sps.size() > MaxParameterSetBytes || pps.size() > MaxParameterSetBytes)) {
        // Written, its length would wrap and leave a file no player reads.
        if (!m_refusalTraced) {
            m_refusalTraced = true;
            const bool spsTooLong = sps.size() > MaxParameterSetBytes;
            Trace(QStringLiteral("Enregistrement : %1 de %2 octets refusé (%3 au plus)%4")
                      .arg(spsTooLong ? QStringLiteral("SPS") : QStringLiteral("PPS"))
                      .arg((spsTooLong ? sps : pps).size())
                      .arg(MaxParameterSetBytes)
                      .arg(started ? QStringLiteral(", partie terminée.") : QStringLiteral(".")));
        }
        // Nothing has been output yet, so the writer stays open and a later key frame can still
        // start it.
        if (!started)
            return WriteOutcome::NotStarted;
        Finish();
        return WriteOutcome::ParametersChanged;
    }
    // A frame without both sets keeps the current ones. The zero sizes are harmless because SameAs
    // compares bytes only.
    if (started && hasPair) {
        const H264Parameters incoming{ sps.toByteArray(), pps.toByteArray(), 0, 0 };
        if (!incoming.SameAs(&*m_parameters)) {
            Finish();
            return WriteOutcome::ParametersChanged;
        }
    }

    if (!started) {
        // The first sample must decode without earlier frames, and avcC needs both parameter sets.
        if (!key || !hasPair)
            return WriteOutcome::NotStarted;
        const auto size = H264Parameters::ReadDimensions(sps);
        if (!size)
            return WriteOutcome::NotStarted;
        m_parameters = H264Parameters{ sps.toByteArray(), pps.toByteArray(), size->first, size->second };
        Emit(InitSegment());
    }

    if (m_hasPreviousFrame && !m_samples.isEmpty()) {
        // Unsigned subtraction survives the wrap of the RTP clock: from 0xFFFFFF00 to 0x00000AB8
        // is 3000 ticks. A small step backwards gives a huge value and is capped below.
        std::uint32_t duration = rtpTimestamp - m_previousTimestamp; // modulo 2^32
        if (duration == 0)
            duration = 1;
        else if (duration > MaxSampleDuration)
            duration = MaxSampleDuration;
        m_samples.last().Duration = duration;
        m_pendingTicks += duration;
    }

    // Runs after the held sample got its duration and before the new one is added, so a key frame
    // opens its own fragment. Without key frames, 3000-tick frames are cut every 60, at 180,000
    // ticks.
    if (!m_samples.isEmpty() && (key || m_pendingTicks >= FragmentTicks))
        Flush();

    m_samples.append(Sample{ std::move(data), 0, key });
    m_previousTimestamp = rtpTimestamp;
    m_hasPreviousFrame = true;
    return WriteOutcome::Accepted;
}

void FragmentedMp4Writer::Finish()
{
    m_finished = true;
    if (m_samples.isEmpty())
        return;
    // Without a duration the last frame would be left behind by Flush.
    if (m_samples.last().Duration == 0) {
        m_samples.last().Duration = LastSampleDuration;
        m_pendingTicks += LastSampleDuration;
    }
    Flush();
}

// Multiplying before dividing keeps the precision: 3000 ticks give 33,333,333 ns. The newest frame
// adds nothing until its duration is set.
std::chrono::nanoseconds FragmentedMp4Writer::Duration() const
{
    // 90 kHz ticks: one tick is 100000/9 ns.
    return std::chrono::nanoseconds((m_baseDecodeTime + m_pendingTicks) * 100000 / 9);
}

void FragmentedMp4Writer::Flush()
{
    qsizetype count = m_samples.size();
    // A last sample of unknown duration stays in the list for a later fragment.
    if (count > 0 && m_samples.last().Duration == 0)
        --count;
    if (count == 0)
        return;
    const QList<Sample> samples = m_samples.first(count);
    m_samples.remove(0, count);
    // Raised before Fragment reads it, so the first fragment is number 1.
    ++m_sequenceNumber;
    std::int64_t ticks = 0;
    for (const Sample& s : samples)
        ticks += s.Duration;
    Emit(Fragment(samples));
    // Moved on only after Fragment has used it as the start time of these samples. The same ticks
    // leave m_pendingTicks, so Duration() stays the same across a flush.
    m_baseDecodeTime += ticks;
    m_pendingTicks -= ticks;
}

void FragmentedMp4Writer::Emit(const QByteArray& bytes)
{
    // A short write would leave a broken file behind the uploader's back.
    if (m_output.write(bytes) != bytes.size())
        throw InvalidOperation(QStringLiteral("Écriture de l'enregistrement impossible."));
    m_bytesWritten += bytes.size();
}

// Describes the single video track without any sample. It reads m_parameters unchecked, so Write
// sets them first.
QByteArray FragmentedMp4Writer::InitSegment() const
{
    const H264Parameters& p = *m_parameters;
    BoxWriter w;
    w.Begin("ftyp");
    w.Ascii("isom");
    w.UInt32(512);
    w.Ascii("isomiso6avc1mp41");
    w.End();

    w.Begin("moov");
    w.Begin("mvhd");
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(1000);
    w.UInt32(0);
    w.UInt32(0x00010000);
    w.UInt16(0x0100);
    w.Zeros(10);
    w.Matrix();
    w.Zeros(24);
    w.UInt32(2);
    w.End();

    w.Begin("trak");
    w.Begin("tkhd");
    w.UInt32(0x00000003);
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(1);
    w.UInt32(0);
    w.UInt32(0);
    w.Zeros(8);
    w.UInt16(0);
    w.UInt16(0);
    w.UInt16(0);
    w.UInt16(0);
    w.Matrix();
    // The track size is 16.16 fixed point, so the pixel count goes in the upper half.
    w.UInt32(static_cast<std::uint32_t>(p.Width) << 16);
    w.UInt32(static_cast<std::uint32_t>(p.Height) << 16);
    w.End();

    w.Begin("mdia");
    w.Begin("mdhd");
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(0);
    // The media time scale equals the RTP clock, so sample durations are stored without
    // conversion.
    w.UInt32(90000);
    w.UInt32(0);
    w.UInt16(0x55C4);
    w.UInt16(0);
    w.End();
    w.Begin("hdlr");
    w.UInt32(0);
    w.UInt32(0);
    w.Ascii("vide");
    w.Zeros(12);
    w.Ascii("Tavrin");
    w.Zeros(1);
    w.End();

    w.Begin("minf");
    w.Begin("vmhd");
    w.UInt32(0x00000001);
    w.Zeros(8);
    w.End();
    w.Begin("dinf");
    w.Begin("dref");
    w.UInt32(0);
    w.UInt32(1);
    w.Begin("url ");
    w.UInt32(0x00000001);
    w.End();
    w.End();
    w.End();

    w.Begin("stbl");
    w.Begin("stsd");
    w.UInt32(0);
    w.UInt32(1);
    w.Begin("avc1");
    w.Zeros(6);
    w.UInt16(1);
    w.Zeros(16);
    w.UInt16(static_cast<std::uint16_t>(p.Width));
    w.UInt16(static_cast<std::uint16_t>(p.Height));
    w.UInt32(0x00480000);
    w.UInt32(0x00480000);
    w.UInt32(0);
    w.UInt16(1);
    w.Zeros(32);
    w.UInt16(0x0018);
    w.UInt16(0xFFFF);
    w.Begin("avcC");
    w.UInt8(1);
    // Profile, constraint flags and level are copied from the SPS, just behind its header byte.
    // ReadDimensions has already refused an SPS shorter than four bytes.
    w.UInt8(static_cast<std::uint8_t>(p.Sps[1]));
    w.UInt8(static_cast<std::uint8_t>(p.Sps[2]));
    w.UInt8(static_cast<std::uint8_t>(p.Sps[3]));
    // The low two bits hold the length size minus one: 3 means four bytes, which must match what
    // Write puts before each unit.
    w.UInt8(0xFF);
    w.UInt8(0xE1);
    w.UInt16(static_cast<std::uint16_t>(p.Sps.size()));
    w.Bytes(p.Sps);
    w.UInt8(1);
    w.UInt16(static_cast<std::uint16_t>(p.Pps.size()));
    w.Bytes(p.Pps);
    w.End(); // avcC
    w.End(); // avc1
    w.End(); // stsd
    // The sample tables stay empty because each fragment lists its own samples.
    for (const char* type : { "stts", "stsc", "stco" }) {
        w.Begin(type);
        w.UInt32(0);
        w.UInt32(0);
        w.End();
    }
    w.Begin("stsz");
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(0);
    w.End();
    w.End(); // stbl
    w.End(); // minf
    w.End(); // mdia
    w.End(); // trak

    // Announces that fragments follow. The zero defaults are not relied on, as each trun entry
    // carries its own duration, size and flags.
    w.Begin("mvex");
    w.Begin("trex");
    w.UInt32(0);
    w.UInt32(1);
    w.UInt32(1);
    w.UInt32(0);
    w.UInt32(0);
    w.UInt32(0);
    w.End();
    w.End(); // mvex
    w.End(); // moov
    return w.Buffer();
}

QByteArray FragmentedMp4Writer::Fragment(const QList<Sample>& samples) const
{
    BoxWriter w;
    w.Begin("moof");
    w.Begin("mfhd");
    w.UInt32(0);
    w.UInt32(static_cast<std::uint32_t>(m_sequenceNumber));
    w.End();
    w.Begin("traf");
    w.Begin("tfhd");
    w.UInt32(0x00020000);
    w.UInt32(1);
    w.End();
    w.Begin("tfdt");
    w.UInt32(0x01000000);
    w.UInt64(static_cast<std::uint64_t>(m_baseDecodeTime));
    w.End();
    w.Begin("trun");
    // These flags announce a data offset, then a duration, size and flags for each sample; they
    // must agree with the fields written below.
    w.UInt32(0x00000701);
    w.UInt32(static_cast<std::uint32_t>(samples.size()));
    const qsizetype dataOffsetAt = w.Position();
    w.UInt32(0);
    for (const Sample& s : samples) {
        w.UInt32(s.Duration);
        w.UInt32(static_cast<std::uint32_t>(s.Data.size()));
        w.UInt32(s.IsKeyFrame ? KeyFrameFlags : OtherFrameFlags);
    }
    w.End(); // trun
    w.End(); // traf
    w.End(); // moof
    const qsizetype moofSize = w.Position();
    // The offset runs from the start of moof to the first sample byte, past the 8-byte mdat
    // header. It is known only now: with one sample moof takes 100 bytes and the offset is 108.
    w.Patch32(dataOffsetAt, static_cast<std::uint32_t>(moofSize + 8));
    w.Begin("mdat");
    for (const Sample& s : samples)
        w.Bytes(s.Data);
    w.End();
    return w.Buffer();
}

} // namespace Ostrel::Media::Recording
