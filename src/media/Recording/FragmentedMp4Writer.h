#pragma once

#include "media/Recording/H264Parameters.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace Ostrel::Media::Recording {

enum class WriteOutcome { Accepted = 0, NotStarted = 1, ParametersChanged = 2 };

// Writes one screen's H.264 access units as fragmented MP4, strictly forward:
// the init segment once, then a moof/mdat pair per fragment, each in a single
// write to the output, which is never read or seeked (it may be a pipe).
// Not thread-safe: one caller writes and finishes.
class FragmentedMp4Writer {
public:
    struct Sample {
        QByteArray Data; // NAL units, each behind its 4-byte big-endian length
        std::uint32_t Duration = 0; // 90 kHz ticks; 0 while unknown
        bool IsKeyFrame = false;

        bool operator==(const Sample&) const = default;
    };

    // An in-memory buffer of nested boxes whose sizes are patched in place.
    class BoxWriter {
    public:
        void Begin(const char type[4]);
        void End();
        void Patch32(qsizetype position, std::uint32_t value);
        void Zeros(int n);
        void Ascii(QByteArrayView text);
        void Bytes(QByteArrayView bytes);
        void UInt8(std::uint8_t value);
        void UInt16(std::uint16_t value);
        void UInt32(std::uint32_t value);
        void UInt64(std::uint64_t value);
        void Matrix();
        qsizetype Position() const { return m_buffer.size(); }
        const QByteArray& Buffer() const { return m_buffer; }
        void Dispose();

    private:
        QByteArray m_buffer;
        QList<qsizetype> m_starts;
    };

    explicit FragmentedMp4Writer(QIODevice& output);

    // accessUnit in Annex B form; timestamp on the 90 kHz RTP clock. An SPS
    // or PPS longer than 65,535 bytes is never written: it does not start the
    // writer, and it ends a started one as new parameters would.
    WriteOutcome Write(QByteArrayView accessUnit, std::uint32_t rtpTimestamp);
    // Writes out every held sample; the writer takes no frame afterwards.
    void Finish();

    std::chrono::nanoseconds Duration() const;
    std::int64_t BytesWritten() const { return m_bytesWritten; }
    // Absent until the first key frame with SPS, PPS and a readable size.
    const std::optional<H264Parameters>& Parameters() const { return m_parameters; }

private:
    void Flush();
    void Emit(const QByteArray& bytes);
    QByteArray InitSegment() const;
    QByteArray Fragment(const QList<Sample>& samples) const;

    QIODevice& m_output;
    QList<Sample> m_samples;
    std::optional<H264Parameters> m_parameters;
    std::int64_t m_baseDecodeTime = 0;
    std::int64_t m_pendingTicks = 0;
    std::int64_t m_bytesWritten = 0;
    std::int32_t m_sequenceNumber = 0;
    bool m_hasPreviousFrame = false;
    std::uint32_t m_previousTimestamp = 0;
    bool m_finished = false;
    bool m_refusalTraced = false;
};

} // namespace Ostrel::Media::Recording
