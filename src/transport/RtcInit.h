#pragma once

#include <QString>

#include <cstdint>

namespace Ostrel::Transport {

// Data-channel settings; protocol null, negotiated and manual stream off
// (the library picks the stream).
struct DataChannelInit {
    bool Unordered = false;
    bool Unreliable = false;
    unsigned int MaxPacketLifeTime = 0;
    unsigned int MaxRetransmits = 0;

    static constexpr DataChannelInit Reliable() { return {}; }
    static constexpr DataChannelInit UnorderedNoRetransmission() { return { true, true, 0, 0 }; }

    friend bool operator==(const DataChannelInit&, const DataChannelInit&) = default;
};

enum class TrackDirection {
    SendOnly = 1,
    ReceiveOnly = 2,
};

enum class TrackCodec {
    H264 = 0,
    Opus = 128,
};

enum class NalSeparator {
    Length = 0,
    LongStartSequence = 1,
    ShortStartSequence = 2,
    StartSequence = 3, // long or short
};

// A track to add; absent strings go to the library as null.
struct TrackInit {
    TrackDirection Direction = TrackDirection::ReceiveOnly;
    TrackCodec Codec = TrackCodec::H264;
    int PayloadType = 0;
    std::uint32_t Ssrc = 0;
    QString Mid;
    QString Name;
    QString Msid;
    QString TrackId;
    QString Profile;

    friend bool operator==(const TrackInit&, const TrackInit&) = default;
};

// The packetizer of a sending track; every other field of the library's
// structure stays zero.
struct PacketizerInit {
    std::uint32_t Ssrc = 0;
    QString Cname;
    std::uint8_t PayloadType = 0;
    std::uint32_t ClockRate = 0;
    std::uint16_t SequenceNumber = 0;
    std::uint32_t Timestamp = 0;
    std::uint16_t MaxFragmentSize = 0;
    NalSeparator Separator = NalSeparator::Length;

    friend bool operator==(const PacketizerInit&, const PacketizerInit&) = default;
};

// Fresh values for every track, from OpenSSL's generator, uniform in their
// ranges: a guessable SSRC or sequence start helps an off-path attacker.
struct RtcRandom {
    static std::uint32_t Ssrc();            // 1 .. 2,147,483,646
    static std::uint16_t SequenceNumber();  // 0 .. 65,534
    static std::uint32_t BaseTimestamp();   // 0 .. 2,147,483,646
    // Uniform in [low, high]; exposed for tests.
    static std::uint32_t Uniform(std::uint32_t low, std::uint32_t high);
};

} // namespace Ostrel::Transport
