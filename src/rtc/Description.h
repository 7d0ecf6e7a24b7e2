#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel::Rtc {

// A session description (RFC 8866) as far as this library speaks it: one
// bundled ICE/DTLS transport, an application section for SCTP and the media
// sections of the offer.
struct Description
{
    enum class Type { Offer, Answer };

    // Distinct remote candidates one description may carry; a peer has a
    // handful per interface and server, so more is refused, not walked.
    static constexpr size_t MaxCandidates = 256;

    struct Media
    {
        std::string kind;     // "application", "audio", "video"
        std::string protocol; // e.g. "UDP/DTLS/SCTP"
        std::string formats;  // e.g. "webrtc-datachannel" or payload types
        std::string mid;
        bool rejected = false; // port 0
        std::vector<std::string> attributes; // further a= lines, without "a="
    };

    Type type = Type::Offer;
    std::string iceUfrag;
    std::string icePassword;
    std::string fingerprintAlgorithm; // lower case, e.g. "sha-256"
    std::string fingerprint;          // upper-case hex pairs joined by ':'
    std::string setup;                // "actpass", "active" or "passive"
    std::vector<std::string> candidates; // "candidate:..." lines
    bool endOfCandidates = false;
    std::vector<Media> media;
    uint16_t sctpPort = 5000;
    size_t maxMessageSize = 65536; // RFC 8841's default when absent

    static std::optional<Type> ParseType(std::string_view text);
    static std::optional<Description> Parse(std::string_view sdp, Type type);
    std::string Generate(uint64_t sessionId) const;

    const Media* Application() const;
};

}
