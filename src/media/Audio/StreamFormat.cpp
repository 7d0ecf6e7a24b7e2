/*
 * Copies the layout of a Qt audio format into plain fields, then uses those fields to unpack raw
 * interleaved samples into floats. Read fills them from the QAudioFormat, and ToFloat relies on
 * them alone to find and scale a sample, so it keeps nothing between calls.
 */
#include "StreamFormat.h"

#include "media/MediaErrors.h"

#include <cstring>
#include <stdexcept>

namespace Ostrel::Media::Audio {

StreamFormat StreamFormat::Read(const QAudioFormat& format)
{
    StreamFormat result;
    result.Channels = static_cast<uint16_t>(format.channelCount());
    result.SampleRate = static_cast<uint32_t>(format.sampleRate());
    result.BitsPerSample = static_cast<uint16_t>(format.bytesPerSample() * 8);
    result.BlockAlign = static_cast<uint16_t>(format.bytesPerFrame());
    switch (format.sampleFormat()) {
    case QAudioFormat::Float:
        result.IsFloat = true;
        break;
    case QAudioFormat::UInt8:
    case QAudioFormat::Int16:
    case QAudioFormat::Int32:
        break;
    default:
        throw NotSupportedError(QStringLiteral("Format de son non pris en charge."));
    }
    return result;
}

void StreamFormat::ToFloat(QByteArrayView data, int frames, std::span<float> destination) const
{
    if (frames <= 0 || Channels == 0)
        return;
    const size_t count = static_cast<size_t>(frames) * Channels;
    if (destination.size() < count)
        throw std::out_of_range("destination too short");
    const int bytes = BitsPerSample / 8;
    // The last frame needs only its samples, not any padding up to BlockAlign. Three stereo 16-bit
    // frames with a BlockAlign of 6 need 2 * 6 + 2 * 2 = 16 bytes, not 18.
    const qsizetype needed = static_cast<qsizetype>(frames - 1) * BlockAlign + Channels * bytes;
    if (data.size() < needed)
        throw std::out_of_range("data too short");
    const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
    for (size_t i = 0; i < count; ++i) {
        const size_t frame = i / Channels;
        const size_t channel = i % Channels;
        const unsigned char* s = raw + frame * BlockAlign + channel * bytes;
        float value = 0.0f;
        if (IsFloat) {
            if (BitsPerSample == 32)
                std::memcpy(&value, s, 4);
        } else if (BitsPerSample == 16) {
            // The low byte comes first, and the cast to int16_t restores the sign: bytes 00 80
            // give -32768, hence -1.0.
            value = static_cast<float>(static_cast<int16_t>(s[0] | (s[1] << 8))) * (1.0f / 32768.0f);
        } else if (BitsPerSample == 24) {
            // The three bytes fill the top of the word, so that the sign lands in bit 31 and the
            // divisor for 32-bit samples fits here too.
            const auto v = static_cast<int32_t>((uint32_t(s[0]) << 8) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 24));
            value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        } else if (BitsPerSample == 32) {
            int32_t v;
            std::memcpy(&v, s, 4);
            value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
        destination[i] = value;
    }
}

} // namespace Ostrel::Media::Audio
