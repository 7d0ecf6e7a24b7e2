/*
 * Runs RtcFileChannel on a TestPeer over the scripted shim library, so no network is involved. The
 * fixture points Rtc at the shim and then resets it, which gives each test a fresh record of
 * sends. The main test follows one channel object through three stages: before its label exists,
 * while it is open, and after its peer is disposed.
 */
#include "TestPeer.h"
#include "shim/RtcShim.h"

#include "transport/Files/RtcFileChannel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel::Transport;
using OstrelTest::TestPeer;

namespace {

class RtcFileChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        rtcShimReset();
    }
};

TEST_F(RtcFileChannelTest, SendsOnTheFilesChannelAndReadsItsQueue)
{
    TestPeer peer;
    peer.AddChannel(QStringLiteral("control"));
    RtcFileChannel channel(&peer);
    RtcShim::Script("rtcGetBufferedAmount", 4096);
    EXPECT_EQ(channel.BufferedAmount(), 0) << "no files channel yet";
    EXPECT_FALSE(channel.TrySend(QByteArray("\x01{}")));

    const int files = peer.AddChannel(QStringLiteral("files"));
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().open[files] = true;
    }
    EXPECT_TRUE(channel.TrySend(QByteArray("\x02" "frame")));
    EXPECT_EQ(channel.BufferedAmount(), 4096);
    // A library error code reads as an empty queue, not as a negative size.
    RtcShim::Script("rtcGetBufferedAmount", RTC_ERR_FAILURE);
    EXPECT_EQ(channel.BufferedAmount(), 0);
    // Restored so that the zero after Dispose comes from the disposal, not from the scripted
    // error.
    RtcShim::Script("rtcGetBufferedAmount", 4096);

    peer.Dispose();
    EXPECT_EQ(channel.BufferedAmount(), 0);
    EXPECT_FALSE(channel.TrySend(QByteArray("\x02late")));

    std::lock_guard lock(RtcShim::Get().mutex);
    const auto& sent = RtcShim::Get().sent;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, files);
    EXPECT_EQ(sent[0].bytes, "\x02" "frame");
}

TEST_F(RtcFileChannelTest, NullPeerIsRefused)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { RtcFileChannel channel(nullptr); }), QStringLiteral("peer"));
}

} // namespace
