#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::Screen {

// One screen's video clock when the agent answered a ping.
struct ScreenClock {
    int32_t Screen = 0;
    uint32_t RtpTimestamp = 0;
    double EncodeMedianMilliseconds = 0;
    double EncodeP95Milliseconds = 0;
    QString Encoder;

    bool operator==(const ScreenClock&) const = default;
};

// Round trips and clock sync: "ping" out, "pong" back.
class LatencyProtocol {
public:
    static constexpr int MaxClocks = 4;
    static constexpr double MaxEncodeMilliseconds = 60000;
    static constexpr qsizetype MaxEncoderLength = 100;

    static QString FormatPing(int32_t id);
    // Only the first four clocks are read. On false: id 0, no clocks, no interval.
    static bool TryParsePong(QByteArrayView bytes, int32_t& id, QList<ScreenClock>& clocks,
                             std::optional<int32_t>& reportIntervalMilliseconds);
};

// What the viewer received since its previous report.
struct ReceiverReport {
    int64_t ReceivedBitsPerSecond = 0;
    int32_t Frames = 0;
    int32_t Lost = 0;
    int32_t QueueDelayMilliseconds = 0;
    std::optional<int32_t> QueueDelayMedianMilliseconds;

    bool operator==(const ReceiverReport&) const = default;
};

// The agent's current sending rate.
struct SenderRate {
    int64_t BitsPerSecond = 0;
    int32_t FramesPerSecond = 0;

    bool operator==(const SenderRate&) const = default;
};

class ScreenFeedback {
public:
    static QString Format(const ReceiverReport& report);
    static bool TryParseRate(QByteArrayView bytes, SenderRate& rate);
};

} // namespace Ostrel::Contracts::Screen
