#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "MediaHandler.h"

namespace Ostrel::Rtc {

// The receiver's side of RTCP: receiver reports about once a second
// (RFC 3550 6.4.2) and a generic NACK for every packet found missing, asked
// again a few times while it stays missing.
class RtcpReceivingSession : public MediaHandler
{
public:
    static constexpr int MaxNacks = 3;
    static constexpr size_t MaxMissing = 1024;
    // A jump further ahead than this is a new start of the stream, not loss:
    // walking it would cost time and a NACK for every number skipped.
    static constexpr int64_t MaxGap = 512;
    // Items of one NACK, so that it fits one datagram of the path MTU
    // (1200 bytes less the SRTCP trailer) with room to spare.
    static constexpr size_t MaxNackItems = 256;

    explicit RtcpReceivingSession(uint32_t ssrc) : m_ssrc(ssrc) {}
    void Incoming(MediaMessages& messages, MediaContext& context) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Missing
    {
        Clock::time_point asked;
        int times = 0;
    };

    void OnRtp(const MediaMessage& message, MediaContext& context, Clock::time_point now);
    void AskAgain(MediaContext& context, Clock::time_point now);
    void Report(MediaContext& context, Clock::time_point now);
    void Restart(int64_t sequence);

    const uint32_t m_ssrc;
    uint32_t m_remoteSsrc = 0;
    std::optional<int64_t> m_highest; // extended sequence
    int64_t m_first = 0;
    uint64_t m_received = 0;
    std::map<int64_t, Missing> m_missing;
    uint32_t m_lastSr = 0;
    Clock::time_point m_lastSrArrival{};
    Clock::time_point m_lastReport{};
};

}
