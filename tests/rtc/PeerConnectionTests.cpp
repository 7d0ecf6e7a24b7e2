/*
 * Checks the life of a peer connection through the rtc C API: connecting over loopback, the order
 * in which descriptions are accepted, the error codes, the configurations refused and deletion
 * from inside a callback. Where two peers connect, one makes an offer and gathers its candidates
 * before its description is handed over as text, and the answer goes back the same way. Most work
 * goes through Peer, which records states for waiting; the deletion test handles a bare connection
 * because it must install callbacks of its own. Where several errors could apply, the inputs are
 * chosen to show which one is reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Peers.h"

using namespace RtcTest;

namespace {

TEST(PeerConnection, TwoPeersConnectOverLoopback)
{
    Peer offerer(true);
    Peer answerer(true);
    ASSERT_GT(offerer.id, 0);
    ASSERT_GT(answerer.id, 0);
    ASSERT_TRUE(Negotiate(offerer, answerer));

    const std::string offer = offerer.LocalDescription();
    EXPECT_NE(offer.find(" 127.0.0.1 "), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=end-of-candidates"), std::string::npos);
    // actpass leaves the DTLS role to the answerer. It takes active, so the answerer is the client
    // and the offerer the server.
    EXPECT_NE(offer.find("a=setup:actpass"), std::string::npos);
    EXPECT_NE(answerer.LocalDescription().find("a=setup:active"), std::string::npos);

    EXPECT_TRUE(offerer.WaitState(RTC_CONNECTED));
    EXPECT_TRUE(answerer.WaitState(RTC_CONNECTED));
    // The history is checked, not the present state, which has already moved on to connected.
    EXPECT_EQ(offerer.States().front(), RTC_CONNECTING);

    char local[512];
    char remote[512];
    ASSERT_GT(rtcGetSelectedCandidatePair(offerer.id, local, sizeof local, remote, sizeof remote), 0);
    EXPECT_NE(std::string(local).find("typ host"), std::string::npos) << local;
    EXPECT_NE(std::string(remote).find("127.0.0.1"), std::string::npos) << remote;
}

TEST(PeerConnection, AnswersAnOfferByItselfUnlessAutoNegotiationIsOff)
{
    Peer offerer(true);
    // False leaves automatic negotiation on: applying the offer is enough to make the answer, so
    // no local description is set for this peer.
    Peer answerer(false);
    ASSERT_EQ(rtcSetLocalDescription(offerer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(offerer.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(answerer.id, offerer.LocalDescription().c_str(), "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitGathered());
    const std::string answer = answerer.LocalDescription();
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(rtcSetRemoteDescription(offerer.id, answer.c_str(), "answer"), RTC_ERR_SUCCESS);
    EXPECT_TRUE(offerer.WaitState(RTC_CONNECTED));
    EXPECT_TRUE(answerer.WaitState(RTC_CONNECTED));

    Peer manual(true);
    ASSERT_EQ(rtcSetRemoteDescription(manual.id, offerer.LocalDescription().c_str(), "offer"), RTC_ERR_SUCCESS);
    // Too small for any description, so if an answer had been made the result would be
    // RTC_ERR_TOO_SMALL. RTC_ERR_NOT_AVAIL therefore shows that there is none.
    char buffer[8];
    EXPECT_EQ(rtcGetLocalDescription(manual.id, buffer, sizeof buffer), RTC_ERR_NOT_AVAIL);
}

TEST(PeerConnection, RefusesDescriptionsOutOfTurn)
{
    Peer peer(true);
    EXPECT_EQ(rtcSetLocalDescription(peer.id, "answer"), RTC_ERR_INVALID); // no offer to answer
    EXPECT_EQ(rtcSetLocalDescription(peer.id, "pranswer"), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetRemoteDescription(peer.id, "v=0\r\n", "offer"), RTC_ERR_INVALID);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    // A remote offer after our own offer would be glare, which is refused.
    EXPECT_EQ(rtcSetRemoteDescription(peer.id, peer.LocalDescription().c_str(), "offer"), RTC_ERR_INVALID);
    // After our own offer an answer is due, so the type is right here and only the null text can
    // be refused.
    EXPECT_EQ(rtcSetRemoteDescription(peer.id, nullptr, "answer"), RTC_ERR_INVALID);
}

TEST(PeerConnection, ErrorCodesTellInvalidIdsClosedObjectsAndSmallBuffers)
{
    // An id that was never handed out. Each call must report it as invalid, whatever its other
    // arguments are.
    const int unknown = 987654;
    char buffer[16];
    EXPECT_EQ(rtcClosePeerConnection(unknown), RTC_ERR_INVALID);
    EXPECT_EQ(rtcDeletePeerConnection(unknown), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetStateChangeCallback(unknown, nullptr), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetGatheringStateChangeCallback(unknown, nullptr), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetDataChannelCallback(unknown, nullptr), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetLocalDescription(unknown, "offer"), RTC_ERR_INVALID);
    EXPECT_EQ(rtcGetLocalDescription(unknown, buffer, sizeof buffer), RTC_ERR_INVALID);
    EXPECT_EQ(rtcSetRemoteDescription(unknown, "v=0", "answer"), RTC_ERR_INVALID);
    EXPECT_EQ(rtcGetSelectedCandidatePair(unknown, buffer, 16, buffer, 16), RTC_ERR_INVALID);
    EXPECT_EQ(rtcCreatePeerConnection(nullptr), RTC_ERR_INVALID);
    rtcSetUserPointer(unknown, buffer); // no effect, no crash

    Peer peer(true);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    EXPECT_EQ(rtcGetLocalDescription(peer.id, buffer, sizeof buffer), RTC_ERR_TOO_SMALL);
    // No remote description was applied, so no pair can have been selected. That is reported ahead
    // of the buffers' size.
    EXPECT_EQ(rtcGetSelectedCandidatePair(peer.id, buffer, 16, buffer, 16), RTC_ERR_NOT_AVAIL);

    ASSERT_EQ(rtcClosePeerConnection(peer.id), RTC_ERR_SUCCESS);
    EXPECT_TRUE(peer.WaitState(RTC_CLOSED));
    // The same 16 bytes gave RTC_ERR_TOO_SMALL a moment ago, so being closed is checked before the
    // size. In the same way the incomplete description below is not judged at all.
    EXPECT_EQ(rtcGetLocalDescription(peer.id, buffer, sizeof buffer), RTC_ERR_CLOSED);
    EXPECT_EQ(rtcSetRemoteDescription(peer.id, "v=0", "answer"), RTC_ERR_CLOSED);

    ASSERT_EQ(rtcDeletePeerConnection(peer.id), RTC_ERR_SUCCESS);
    // A closed connection keeps its id and answers with RTC_ERR_CLOSED; a deleted one has lost it,
    // and the id is as invalid as one never given.
    EXPECT_EQ(rtcClosePeerConnection(peer.id), RTC_ERR_INVALID);
    // The connection is gone, so the wrapper must not keep its old id.
    peer.id = -1;
}

TEST(PeerConnection, RefusesConfigurationsItCannotHonour)
{
    // The count is kept apart from the list so that the two can disagree. An expected value above
    // 0 means that creation succeeds, not a particular id.
    struct Case
    {
        std::vector<const char*> servers;
        int count;
        const char* proxy;
        int expected;
    };
    // A valid server stands beside the unknown scheme: one bad entry refuses the whole
    // configuration and is not just skipped.
    const Case cases[] = {
        {{"stun:127.0.0.1:3478", "turn:u:p@127.0.0.1:3478?transport=udp"}, 2, nullptr, 1},
        {{"stun:127.0.0.1:3478", "ftp://127.0.0.1"}, 2, nullptr, RTC_ERR_INVALID},
        {{nullptr}, 1, nullptr, RTC_ERR_INVALID},
        {{}, 3, nullptr, RTC_ERR_INVALID}, // count without an array
        {{}, 0, "http://127.0.0.1:8080", RTC_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        rtcConfiguration config{};
        // An empty vector's data() need not be null, so null is passed explicitly.
        config.iceServers = c.servers.empty() ? nullptr : const_cast<const char**>(c.servers.data());
        config.iceServersCount = c.count;
        config.proxyServer = c.proxy;
        config.bindAddress = "127.0.0.1";
        const int rc = rtcCreatePeerConnection(&config);
        if (c.expected > 0) {
            EXPECT_GT(rc, 0);
            rtcDeletePeerConnection(rc);
        } else {
            EXPECT_EQ(rc, c.expected);
        }
    }
}

TEST(PeerConnection, IdsAreDistinctAndPositive)
{
    Peer a(true);
    Peer b(true);
    EXPECT_GT(a.id, 0);
    EXPECT_GT(b.id, 0);
    EXPECT_NE(a.id, b.id);
}

// Deleting a peer from inside its own callback, or while its callbacks run on
// the event thread, neither crashes nor lets a callback through afterwards.
TEST(PeerConnection, DeleteInsideACallbackIsSafe)
{
    // Outlives the connection, which is deleted while the test still runs, so even a callback that
    // came too late would find valid memory and be counted. The counter is atomic because
    // callbacks run on the event thread.
    struct Context
    {
        Waiter waiter;
        int id = -1;
        bool deleted = false;
        bool gathered = false;
        std::atomic<int> lateCalls{0};
    } context;

    Peer answerer(true);
    rtcConfiguration config{};
    config.bindAddress = "127.0.0.1";
    config.disableAutoNegotiation = true;
    context.id = rtcCreatePeerConnection(&config);
    ASSERT_GT(context.id, 0);
    // Set before the callbacks, which use the pointer without checking it.
    rtcSetUserPointer(context.id, &context);
    rtcSetStateChangeCallback(context.id, [](int pc, rtcState state, void* ptr) {
        auto* self = static_cast<Context*>(ptr);
        if (self->deleted) {
            ++self->lateCalls;
            return;
        }
        if (state == RTC_CONNECTED) {
            // The connection is deleted while its own callback is on the stack. The flag is set
            // only after the delete has returned, so the test does not wake before the deletion is
            // done.
            EXPECT_EQ(rtcDeletePeerConnection(pc), RTC_ERR_SUCCESS);
            self->waiter.Change([&] { self->deleted = true; });
        }
    });
    rtcSetGatheringStateChangeCallback(context.id, [](int, rtcGatheringState state, void* ptr) {
        auto* self = static_cast<Context*>(ptr);
        // The gathering callback watches for late calls too, since the promise covers each
        // callback of the connection.
        if (self->deleted)
            ++self->lateCalls;
        else if (state == RTC_GATHERING_COMPLETE)
            self->waiter.Change([&] { self->gathered = true; });
    });

    ASSERT_EQ(rtcSetLocalDescription(context.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(context.waiter.WaitFor([&] { return context.gathered; }));
    std::vector<char> buffer(65536);
    ASSERT_GT(rtcGetLocalDescription(context.id, buffer.data(), 65536), 0);
    ASSERT_EQ(rtcSetRemoteDescription(answerer.id, buffer.data(), "offer"), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcSetLocalDescription(answerer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(answerer.WaitGathered());
    ASSERT_EQ(rtcSetRemoteDescription(context.id, answerer.LocalDescription().c_str(), "answer"), RTC_ERR_SUCCESS);

    ASSERT_TRUE(context.waiter.WaitFor([&] { return context.deleted; }));
    // Deletion takes effect for the id at once, even when it was asked for inside a callback.
    EXPECT_EQ(rtcClosePeerConnection(context.id), RTC_ERR_INVALID);
    // A late callback would come from the event thread, so it gets a moment to appear before the
    // count is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(context.lateCalls, 0);
}

}
