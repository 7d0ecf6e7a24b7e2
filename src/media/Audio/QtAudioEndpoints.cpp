/*
 * Implements the audio endpoints on Qt Multimedia. The factory picks a device by id or falls back
 * to the default, settles a format and returns a capture or render stream that is not yet started.
 * Streams are polled: the caller starts one, then repeatedly takes packets or checks the padding
 * and writes. Qt error states are checked at these calls and turned into AudioError codes, which
 * tell a device lost while running from one that failed to start.
 */
#include "AudioEndpoints.h"

#include "AudioErrors.h"

#include "common/Errors.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>

#include <algorithm>
#include <vector>

namespace Ostrel::Media::Audio {

namespace {

// A null device means no id was given or that device is no longer present; callers then try the
// default.
QAudioDevice Find(const QList<QAudioDevice>& devices, const std::optional<QString>& id)
{
    if (!id)
        return {};
    for (const QAudioDevice& device : devices) {
        if (QString::fromUtf8(device.id()) == *id)
            return device;
    }
    return {};
}

// The same Qt error means different things by phase: after the start it is a lost device, which
// ends a run quietly, and before it a plain failure, which is reported.
void ThrowOnError(QAudio::Error error, bool started)
{
    switch (error) {
    case QAudio::NoError:
        return;
    case QAudio::OpenError:
        throw AudioError(AudioErrorCode::DeviceInUse, QStringLiteral("Périphérique son indisponible."));
    case QAudio::IOError:
    case QAudio::FatalError:
        if (started)
            throw AudioError(AudioErrorCode::DeviceLost, QStringLiteral("Périphérique son perdu."));
        throw AudioError(AudioErrorCode::Failed, QStringLiteral("Flux de son en erreur."));
    // An underrun only means that the queue ran empty, so the stream goes on.
    case QAudio::UnderrunError:
        return;
    }
}

class QtCaptureStream final : public IAudioStream {
public:
    QtCaptureStream(const QAudioDevice& device, const QAudioFormat& format)
        : m_format(StreamFormat::Read(format))
        , m_source(device, format)
    {
        // 100,000 microseconds, so 100 ms; for 48 kHz stereo floats that is 38,400 bytes. It has
        // to be set before the start to take effect.
        m_source.setBufferSize(format.bytesForDuration(100000));
    }
    StreamFormat Format() const override { return m_format; }
    int BufferFrames() const override { return m_source.format().framesForBytes(m_source.bufferSize()); }
    void Start() override
    {
        m_io = m_source.start();
        // A null device with no error set would pass ThrowOnError unnoticed, so it is reported as
        // an open error.
        if (!m_io)
            ThrowOnError(m_source.error() == QAudio::NoError ? QAudio::OpenError : m_source.error(), false);
        ThrowOnError(m_source.error(), false);
    }
    void Stop() override { m_source.stop(); }
    std::optional<CapturedPacket> NextPacket() override
    {
        ThrowOnError(m_source.error(), true);
        if (!m_io)
            return std::nullopt;
        // Not every backend reports what is available: take what is there,
        // and keep a partial frame for the next block.
        m_pending += m_io->readAll();
        // At least 1, to keep the division below from dividing by zero.
        const int frame = std::max<int>(m_format.BlockAlign, 1);
        // Integer division rounds down to whole frames: 1,003 bytes at 8 per frame give 1,000, and
        // 3 bytes wait for the next call.
        const qsizetype whole = m_pending.size() / frame * frame;
        // An empty result ends the caller's drain loop until its next poll.
        if (whole <= 0)
            return std::nullopt;
        CapturedPacket packet;
        packet.Data = m_pending.left(whole);
        packet.Frames = static_cast<int>(whole / frame);
        m_pending.remove(0, whole);
        return packet;
    }
    int Padding() override { throw InvalidOperation(QStringLiteral("Flux de capture.")); }
    void Write(std::span<const float>, int, bool) override { throw InvalidOperation(QStringLiteral("Flux de capture.")); }

private:
    StreamFormat m_format;
    QAudioSource m_source;
    // Owned by the source, so it is not deleted here.
    QIODevice* m_io = nullptr;
    QByteArray m_pending;
};

class QtRenderStream final : public IAudioStream {
public:
    QtRenderStream(const QAudioDevice& device, const QAudioFormat& format, int channels)
        : m_channels(channels)
        , m_qtFormat(format)
        , m_sink(device, format)
    {
        m_sink.setBufferSize(format.bytesForDuration(100000));
    }
    StreamFormat Format() const override { return StreamFormat::Read(m_qtFormat); }
    int BufferFrames() const override { return m_qtFormat.framesForBytes(m_sink.bufferSize()); }
    void Start() override
    {
        m_io = m_sink.start();
        if (!m_io)
            ThrowOnError(m_sink.error() == QAudio::NoError ? QAudio::OpenError : m_sink.error(), false);
        ThrowOnError(m_sink.error(), false);
    }
    void Stop() override { m_sink.stop(); }
    // Qt's GStreamer sink takes nothing from its buffer until the buffer is
    // full: keeping 40 ms queued would leave it silent.
    int QueueLimitFrames() const override { return BufferFrames(); }
    std::optional<CapturedPacket> NextPacket() override { throw InvalidOperation(QStringLiteral("Flux de lecture.")); }
    int Padding() override
    {
        ThrowOnError(m_sink.error(), true);
        // What is in use is the buffer less its free part: 38,400 - 30,720 = 7,680 bytes, or 960
        // frames of stereo floats. The clamp below covers a sink that reports more free space than
        // its buffer size.
        const qsizetype queued = m_sink.bufferSize() - m_sink.bytesFree();
        return std::max(0, m_qtFormat.framesForBytes(queued));
    }
    void Write(std::span<const float> samples, int frames, bool silent) override
    {
        ThrowOnError(m_sink.error(), true);
        if (!m_io || frames <= 0)
            return;
        // Samples over all channels; unless silent is set, the span must hold at least this many.
        const qsizetype count = static_cast<qsizetype>(frames) * m_channels;
        QByteArray bytes;
        if (m_qtFormat.sampleFormat() == QAudioFormat::Float) {
            // All-zero bytes are 0.0 as a float, so silence needs no samples and the span may be
            // empty: 480 stereo frames become 3,840 bytes.
            bytes = silent ? QByteArray(count * 4, '\0')
                           : QByteArray(reinterpret_cast<const char*>(samples.data()), count * 4);
        } else {
            // The endpoint takes only 16-bit samples.
            bytes.resize(count * 2);
            auto* out = reinterpret_cast<qint16*>(bytes.data());
            for (qsizetype i = 0; i < count; ++i) {
                // Clamping keeps the scaled value within 16 bits, so 1.5 becomes 32,767 and -1.0
                // becomes -32,767. For silence the samples are not read.
                const float v = silent ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
                out[i] = static_cast<qint16>(v * 32767.0f);
            }
        }
        m_io->write(bytes);
    }

private:
    int m_channels;
    QAudioFormat m_qtFormat;
    QAudioSink m_sink;
    QIODevice* m_io = nullptr;
};

class QtAudioEndpoints final : public IAudioEndpoints {
public:
    std::unique_ptr<IAudioStream> OpenCapture(const std::optional<QString>& deviceId) override
    {
        QAudioDevice device = Find(QMediaDevices::audioInputs(), deviceId);
        if (device.isNull())
            device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw AudioError(AudioErrorCode::NoDevice, QStringLiteral("Aucun micro trouvé."));
        // Capture takes the device's own format, and conversion to 48 kHz stereo is left to the
        // consumer.
        const QAudioFormat format = device.preferredFormat();
        if (!format.isValid())
            throw AudioError(AudioErrorCode::FormatNotSupported, QStringLiteral("Format de son non pris en charge."));
        return std::make_unique<QtCaptureStream>(device, format);
    }

    std::unique_ptr<IAudioStream> OpenRender(const std::optional<QString>& deviceId, int sampleRate, int channels) override
    {
        QAudioDevice device = Find(QMediaDevices::audioOutputs(), deviceId);
        if (device.isNull())
            device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            throw AudioError(AudioErrorCode::NoDevice, QStringLiteral("Aucune sortie son trouvée."));
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Float);
        // Only the sample type is negotiable: floats are tried first, then 16-bit integers. The
        // rate and channel count stay as requested, and if the second check fails as well, the
        // device is refused.
        if (!device.isFormatSupported(format))
            format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            throw AudioError(AudioErrorCode::FormatNotSupported, QStringLiteral("Format de son non pris en charge."));
        return std::make_unique<QtRenderStream>(device, format, channels);
    }
};

} // namespace

std::shared_ptr<IAudioEndpoints> IAudioEndpoints::System()
{
    // One instance is shared by all callers; C++ makes this first-use initialization thread-safe,
    // and the class has no fields to protect.
    static const std::shared_ptr<IAudioEndpoints> system = std::make_shared<QtAudioEndpoints>();
    return system;
}

} // namespace Ostrel::Media::Audio
