/*
 * Checks that Description turns session description text into fields and back, with no network or
 * peer involved. One test parses a fixed browser-style offer, one feeds Parse text it must refuse,
 * and one fills a Description by hand, generates text from it and parses that text again. The
 * tests share only the constant offer, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "rtc/Description.h"

using Ostrel::Rtc::Description;

namespace {

// An offer shaped like a browser's: bundled audio, video and data, the
// transport attributes repeated per section.
const char* const BrowserOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0\r\n"
    "a=ice-ufrag:AbCd\r\n"
    "a=ice-pwd:0123456789abcdefghijklmn\r\n"
    "a=fingerprint:SHA-256 ab:cd:EF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0\r\n"
    "a=ice-ufrag:AbCd\r\n"
    "a=ice-pwd:0123456789abcdefghijklmn\r\n"
    "a=fingerprint:sha-256 AB:CD:EF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:1\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n";

TEST(Description, ReadsTheTransportOfABrowserOffer)
{
    auto offer = Description::Parse(BrowserOffer, Description::Type::Offer);
    // The assertion ends the test on a failed parse, since the lines below dereference the result.
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->iceUfrag, "AbCd");
    EXPECT_EQ(offer->icePassword, "0123456789abcdefghijklmn");
    // The audio section writes SHA-256 and ab:cd:EF, the application section sha-256 and AB:CD:EF.
    // One spelling must come out: lower case for the algorithm, upper case for the digits.
    EXPECT_EQ(offer->fingerprintAlgorithm, "sha-256");
    EXPECT_EQ(offer->fingerprint, "AB:CD:EF");
    EXPECT_EQ(offer->setup, "actpass");
    ASSERT_EQ(offer->candidates.size(), 1u); // the repeated candidate once
    EXPECT_EQ(offer->candidates[0], "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0");
    ASSERT_EQ(offer->media.size(), 2u);
    EXPECT_EQ(offer->media[0].kind, "audio");
    EXPECT_EQ(offer->media[0].mid, "0");
    ASSERT_TRUE(offer->Application());
    EXPECT_EQ(offer->Application()->mid, "1");
    // The limit stands only in the application section, yet is read from the description as a
    // whole.
    EXPECT_EQ(offer->maxMessageSize, 262144u);
}

TEST(Description, RefusesTextThatIsNoDescription)
{
    // The third text has a usable media line but version 1; the last has version 0 and a password,
    // but no ice-ufrag and no fingerprint.
    for (const char* text : {"", "hello", "v=1\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n",
                             "v=0\r\ns=-\r\n", // no media
                             "v=0\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-pwd:x\r\n"})
        EXPECT_FALSE(Description::Parse(text, Description::Type::Offer)) << text;
}

TEST(Description, GeneratedTextReadsBack)
{
    Description local;
    local.iceUfrag = "ufrag";
    local.icePassword = "passwordpasswordpassword";
    local.fingerprintAlgorithm = "sha-256";
    local.fingerprint = "01:02";
    local.setup = "active";
    local.candidates = {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host"};
    local.endOfCandidates = true;
    local.maxMessageSize = 1024;
    // The true marks this section as rejected, which the checks below rely on.
    local.media.push_back({"video", "UDP/TLS/RTP/SAVPF", "96", "v", true, {}});
    local.media.push_back({"application", "UDP/DTLS/SCTP", "webrtc-datachannel", "d", false, {}});
    const std::string text = local.Generate(42);
    // The rejected section v stays out of the bundle group, leaving d alone.
    EXPECT_NE(text.find("a=group:BUNDLE d\r\n"), std::string::npos);
    // Port 0 is how SDP rejects a section; the line itself stays, so both sections are read back
    // in order.
    EXPECT_NE(text.find("m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"), std::string::npos);

    auto read = Description::Parse(text, Description::Type::Answer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->iceUfrag, local.iceUfrag);
    EXPECT_EQ(read->fingerprint, local.fingerprint);
    EXPECT_EQ(read->setup, "active");
    EXPECT_EQ(read->candidates, local.candidates);
    EXPECT_TRUE(read->endOfCandidates);
    EXPECT_EQ(read->maxMessageSize, 1024u);
    ASSERT_EQ(read->media.size(), 2u);
    EXPECT_TRUE(read->media[0].rejected);
    EXPECT_EQ(read->Application()->mid, "d");
}

}
