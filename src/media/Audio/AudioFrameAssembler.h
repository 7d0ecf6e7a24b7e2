#pragma once

#include "AudioFormat.h"

#include <QList>

#include <functional>
#include <optional>
#include <span>

namespace Ostrel::Media::Audio {

// Turns captured blocks of any rate and channel count into 20-ms frames of
// 48 kHz stereo floats (1,920 each). Capture thread only.
class AudioFrameAssembler {
public:
    static constexpr int FrameFloats = 1920;
    using FrameCallback = std::function<void(QList<float> frame)>;

    explicit AudioFrameAssembler(FrameCallback onFrame);

    // A missing format is an argument error; fewer than one channel or a rate
    // below 8,000 Hz is ignored.
    void Add(std::span<const float> samples, const std::optional<AudioFormat>& format);
    // Discards the partly filled frame and restarts resampling.
    void Reset();

    int FillPosition() const { return m_fill; }

private:
    void Push(float left, float right);

    FrameCallback m_onFrame;
    QList<float> m_frame;
    int m_fill = 0;
    std::optional<AudioFormat> m_format;
    double m_position = 0.0;
    float m_lastLeft = 0.0f;
    float m_lastRight = 0.0f;
};

} // namespace Ostrel::Media::Audio
