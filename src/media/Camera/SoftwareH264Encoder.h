#pragma once

#include "media/Camera/EncodedFrame.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ISVCEncoder;

namespace Ostrel::Media {

// A low-latency Baseline H.264 encoder on OpenH264 for the camera: NV12 in,
// Annex B access units out, bit-rate rate control, no B pictures, key frames
// only on request, the bit rate changeable while it runs.
class SoftwareH264Encoder {
public:
    using FrameCallback = std::function<void(const EncodedFrame&)>;
    using EncoderHandle = std::unique_ptr<ISVCEncoder, void (*)(ISVCEncoder*)>;
    // Makes the OpenH264 encoder instance; an empty handle means none is available.
    using EncoderFactory = std::function<EncoderHandle()>;

    // Throws NotSupportedError without an OpenH264 encoder, OpenH264Error when
    // the library refuses the settings.
    SoftwareH264Encoder(int width, int height, int frameRate, int bitrate, FrameCallback onFrame,
                        const EncoderFactory& factory = {});
    ~SoftwareH264Encoder();

    SoftwareH264Encoder(const SoftwareH264Encoder&) = delete;
    SoftwareH264Encoder& operator=(const SoftwareH264Encoder&) = delete;

    // Encodes one picture (width x height luma bytes, then the interleaved
    // chroma; longer input is accepted). Every access unit it yields reaches
    // the callback before the call returns.
    void EncodeNv12(QByteArrayView nv12, qint64 sampleTime100ns);

    // The next picture becomes an IDR picture.
    void RequestKeyFrame();

    // True when the running encoder took the new target (at least 1 bit/s).
    bool SetBitrate(int bitsPerSecond);

    void Dispose();

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    static EncoderHandle CreateOpenH264();

private:
    void Emit(QByteArray bytes, qint64 sampleTime, qint64 startNanoseconds);

    const int m_width;
    const int m_height;
    FrameCallback m_onFrame;
    EncoderHandle m_encoder;
    std::optional<QByteArray> m_sequenceHeader;
    QByteArray m_chroma; // U then V planes of the I420 picture OpenH264 takes
    std::mutex m_lock;
    std::atomic<bool> m_keyFrameRequested{false};
    bool m_disposed = false;
};

} // namespace Ostrel::Media
