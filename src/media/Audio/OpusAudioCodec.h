#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <span>

struct OpusEncoder;
struct OpusDecoder;

namespace Ostrel::Media::Audio {

// Voice encoder: 20-ms stereo frames at 48 kHz. One thread at a time.
class OpusAudioEncoder {
public:
    static constexpr int SampleRate = 48000;
    static constexpr int Channels = 2;
    static constexpr int FrameSamples = 960;
    static constexpr int FrameFloats = FrameSamples * Channels;
    static constexpr int MaxPacketBytes = 1275;

    OpusAudioEncoder(int bitrate, int application);
    ~OpusAudioEncoder();
    OpusAudioEncoder(const OpusAudioEncoder&) = delete;
    OpusAudioEncoder& operator=(const OpusAudioEncoder&) = delete;

    // Exactly 1,920 interleaved floats; the packet, empty when the codec writes nothing.
    QByteArray Encode(std::span<const float> interleaved);

    // The value of an encoder setting, for checks.
    int Get(int request) const;

private:
    OpusEncoder* m_encoder = nullptr;
    unsigned char m_scratch[MaxPacketBytes];
};

// Decoder for the other side's packets: 48 kHz stereo. One thread at a time.
class OpusAudioDecoder {
public:
    static constexpr int MaxFrameSamples = 5760;

    OpusAudioDecoder();
    ~OpusAudioDecoder();
    OpusAudioDecoder(const OpusAudioDecoder&) = delete;
    OpusAudioDecoder& operator=(const OpusAudioDecoder&) = delete;

    // Samples per channel written interleaved at the start of the destination
    // (at least 5,760 × 2 floats). An empty packet conceals one frame.
    int Decode(QByteArrayView packet, std::span<float> destination);
    // One concealment frame of the given length (samples per channel).
    int Conceal(std::span<float> destination, int frameSamples);
    void Reset();

private:
    OpusDecoder* m_decoder = nullptr;
};

} // namespace Ostrel::Media::Audio
