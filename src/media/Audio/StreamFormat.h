#pragma once

#include <QAudioFormat>
#include <QByteArrayView>

#include <cstdint>
#include <span>

namespace Ostrel::Media::Audio {

// The raw layout of an endpoint stream.
struct StreamFormat {
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint16_t BitsPerSample = 0;
    bool IsFloat = false;
    uint16_t BlockAlign = 0;

    bool operator==(const StreamFormat&) const = default;

    // Throws NotSupportedError "Format de son non pris en charge." for a
    // format without a known sample kind.
    static StreamFormat Read(const QAudioFormat& format);

    // Converts `frames` frames of raw data into frames × Channels interleaved
    // floats at the start of the destination; a destination or data too short
    // is an index error.
    void ToFloat(QByteArrayView data, int frames, std::span<float> destination) const;
};

} // namespace Ostrel::Media::Audio
