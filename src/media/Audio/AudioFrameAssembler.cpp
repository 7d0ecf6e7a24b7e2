/*
 * Turns blocks of interleaved samples of varying size, rate and channel count into stereo frames
 * of fixed size at 48 kHz. Add converts each block, interpolating linearly when the rate differs,
 * and Push collects the pairs and hands over each full frame. The fill level, read position and
 * last sample pair carry over between calls, so blocks must arrive in order.
 */
#include "AudioFrameAssembler.h"

#include "common/Errors.h"

#include <cmath>

namespace Ostrel::Media::Audio {

AudioFrameAssembler::AudioFrameAssembler(FrameCallback onFrame)
    : m_onFrame(std::move(onFrame))
    , m_frame(FrameFloats, 0.0f)
{
}

void AudioFrameAssembler::Reset()
{
    // The old floats need no clearing, since Push overwrites them all before a frame is delivered.
    m_fill = 0;
    m_position = 0.0;
}

void AudioFrameAssembler::Add(std::span<const float> samples, const std::optional<AudioFormat>& format)
{
    if (!format)
        throw ArgumentError(QStringLiteral("format"));
    const int channels = format->Channels;
    if (channels < 1 || format->SampleRate < 8000)
        return;
    // Samples of two formats must not share a frame or be interpolated together, so a partly
    // filled frame is dropped here.
    if (m_format != format) {
        m_format = format;
        m_position = 0.0;
        m_lastLeft = m_lastRight = 0.0f;
        m_fill = 0;
    }
    const auto frames = static_cast<qsizetype>(samples.size() / channels);
    auto frameAt = [&](qsizetype i) -> std::pair<float, float> {
        if (channels >= 2)
            return { samples[i * channels], samples[i * channels + 1] };
        // Mono goes to both sides; with more than two channels only the first two are used.
        return { samples[i], samples[i] };
    };
    if (format->SampleRate == 48000) {
        for (qsizetype i = 0; i < frames; ++i) {
            auto [l, r] = frameAt(i);
            Push(l, r);
        }
    } else {
        // Input frames to advance per output frame: 0.91875 at 44100 Hz, 2 at 96000 Hz.
        const double step = format->SampleRate / 48000.0;
        while (static_cast<double>(frames) > m_position) {
            // The carried position can come out a rounding error below zero:
            // read that as the block's start, never as the frame before it.
            const auto e = std::max<qsizetype>(0, static_cast<qsizetype>(std::floor(m_position)));
            const auto f = static_cast<float>(std::max(0.0, m_position - static_cast<double>(e)));
            // Output lies between frame e - 1 and frame e, so at the start of a block the earlier
            // one is the last pair of the previous block.
            auto [pl, pr] = e > 0 ? frameAt(e - 1) : std::pair<float, float> { m_lastLeft, m_lastRight };
            auto [cl, cr] = frameAt(e);
            Push(pl + (cl - pl) * f, pr + (cr - pr) * f);
            m_position += step;
        }
        // Carries the remainder into the next block: 10 frames at 44100 Hz give 11 outputs, end at
        // 10.10625 and leave 0.10625.
        m_position -= static_cast<double>(frames);
    }
    if (frames > 0) {
        auto [l, r] = frameAt(frames - 1);
        m_lastLeft = l;
        m_lastRight = r;
    }
}

void AudioFrameAssembler::Push(float left, float right)
{
    m_frame[m_fill] = left;
    m_frame[m_fill + 1] = right;
    m_fill += 2;
    if (m_fill == FrameFloats) {
        // The buffer is replaced and the fill reset before the callback, which receives the full
        // frame as its own.
        QList<float> full = std::move(m_frame);
        m_frame = QList<float>(FrameFloats, 0.0f);
        m_fill = 0;
        if (m_onFrame)
            m_onFrame(std::move(full));
    }
}

} // namespace Ostrel::Media::Audio
