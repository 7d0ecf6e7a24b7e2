/*
 * Checks the layer between the Qt code and the C interface of libdatachannel: the thin Rtc calls
 * and the RtcPeer base class, reached through TestPeer. A test scripts a return code or fires a
 * library callback in the shim, then compares what the shim recorded or what the peer signalled.
 * The shim's state is shared, so the fixture resets it before a peer is built. Asynchronous offers
 * are run to their end by OstrelTest::Run. The library loader is tested last, in child processes,
 * because it needs a process where nothing is loaded.
 */
#include "TestPeer.h"
#include "shim/RtcShim.h"


#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

using namespace Ostrel::Transport;
using OstrelTest::TestPeer;

namespace {

// Peers are locals of their tests, so they are gone before the next reset wipes the shim's
// records.
class RtcBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        rtcShimReset();
    }
};

// Gives the message, or a marker when nothing was thrown, so one comparison covers both outcomes.
// Exceptions of unrelated types pass through.
QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Ostrel::InvalidOperation& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(RtcBinding, CheckPassesResultsAndNamesFailures)
{
    // Zero and positive results are passed on, because many calls return an id or a size that way.
    // Only negative ones are errors.
    EXPECT_EQ(Rtc::Check(0, "rtcAddTrackEx"), 0);
    EXPECT_EQ(Rtc::Check(17, "rtcAddTrackEx"), 17);
    EXPECT_EQ(ErrorOf([] { Rtc::Check(-1, "rtcAddTrackEx"); }),
        QStringLiteral("rtcAddTrackEx a échoué (code libdatachannel -1)."));

    // Through a real call: the entry point's own name and code.
    RtcShim::Script("rtcSetLocalDescription", -1);
    // Built outside ErrorOf although the failure is already scripted: construction must not trip
    // over it, only the offer.
    TestPeer peer;
    EXPECT_EQ(ErrorOf([&] { OstrelTest::Run(peer.CreateOfferAsync()); }),
        QStringLiteral("rtcSetLocalDescription a échoué (code libdatachannel -1)."));
}

TEST_F(RtcBinding, ConfigurationCarriesTheServersAndNothingElse)
{
    {
        // The escape %40 must reach the library as written; decoding it would put a second @ into
        // the URL. The order of the servers is kept.
        TestPeer peer(QStringList { QStringLiteral("stun:198.18.0.1:3478"), QStringLiteral("turn:u%40x:p@198.18.0.1:3478?transport=udp") });
        auto& state = RtcShim::Get();
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.iceServers, (std::vector<std::string> { "stun:198.18.0.1:3478", "turn:u%40x:p@198.18.0.1:3478?transport=udp" }));
        EXPECT_TRUE(state.config.disableAutoNegotiation);
        // The remaining fields stay at zero or null, which leaves the choice to the library.
        EXPECT_EQ(state.config.iceTransportPolicy, RTC_TRANSPORT_POLICY_ALL);
        EXPECT_EQ(state.config.bindAddress, nullptr);
        EXPECT_EQ(state.config.proxyServer, nullptr);
        EXPECT_FALSE(state.config.enableIceTcp);
        EXPECT_EQ(state.config.mtu, 0);
        EXPECT_EQ(state.config.maxMessageSize, 0);
        EXPECT_EQ(state.config.portRangeBegin, 0);
    }
    TestPeer empty;
    // No servers means a null pointer, not a pointer to an empty array. Leaving the list out
    // altogether, as below, is an argument error.
    EXPECT_TRUE(RtcShim::Get().iceServersNull);
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { TestPeer peer(std::nullopt); }), QStringLiteral("iceServers"));
}

TEST_F(RtcBinding, FailedConstructionLeavesNoReachablePeer)
{
    // A TURN URL's credentials never appear in the error.
    RtcShim::Script("rtcCreatePeerConnection", -2);
    const QString creation = ErrorOf([] { TestPeer peer(QStringList { QStringLiteral("turn:user:secret@198.18.0.1") }); });
    EXPECT_EQ(creation, QStringLiteral("rtcCreatePeerConnection a échoué (code libdatachannel -2)."));
    // No connection came into being, so there is none to delete.
    EXPECT_EQ(RtcShim::Calls("rtcDeletePeerConnection"), 0);

    rtcShimReset();
    // This call fails after the connection exists, so the constructor has to close and delete it
    // before the error leaves. The destructor of a half-built object does not run.
    RtcShim::Script("rtcSetDataChannelCallback", -1);
    EXPECT_EQ(ErrorOf([] { TestPeer peer; }), QStringLiteral("rtcSetDataChannelCallback a échoué (code libdatachannel -1)."));
    EXPECT_EQ(RtcShim::Calls("rtcClosePeerConnection"), 1);
    EXPECT_EQ(RtcShim::Calls("rtcDeletePeerConnection"), 1);
    // The shim still holds the pointer value that was registered, just as a late callback might.
    // It is not null, yet it must no longer lead to a peer.
    void* pointer = RtcShim::Get().userPointers.begin()->second;
    EXPECT_NE(pointer, nullptr);
    EXPECT_EQ(RtcPeer::From(pointer), nullptr);
    RtcShim::FireState(RtcShim::Get().userPointers.begin()->first, RTC_CONNECTED); // reaches nobody
}

TEST_F(RtcBinding, UserPointerDesignatesOnlyLivePeers)
{
    EXPECT_EQ(RtcPeer::From(nullptr), nullptr);
    // No peer was registered under this value. From has to look it up and not follow it as an
    // address.
    EXPECT_EQ(RtcPeer::From(reinterpret_cast<void*>(quintptr(0x7fffffff))), nullptr);
    auto peer = std::make_unique<TestPeer>();
    void* pointer = peer->UserPointer();
    EXPECT_EQ(RtcPeer::From(pointer), peer.get());
    // The same value resolves before the destruction and not after, which is what makes a late
    // callback harmless.
    peer.reset();
    EXPECT_EQ(RtcPeer::From(pointer), nullptr);
}

TEST_F(RtcBinding, StatesMapAndAThrowingHandlerIsDropped)
{
    TestPeer peer;
    std::vector<PeerState> seen;
    // The first delivery is stored and then throws. The exception must not travel into the
    // library's C code, and the next states must still arrive.
    QObject::connect(&peer, &RtcPeer::StateChanged, &peer, [&](PeerState state) {
        seen.push_back(state);
        if (seen.size() == 1)
            throw std::runtime_error("handler fault");
    }, Qt::DirectConnection);
    const int pc = peer.PeerConnectionId();
    RtcShim::FireState(pc, RTC_CONNECTING);
    RtcShim::FireState(pc, RTC_CONNECTED);
    // 9 and -1 are outside the library's states and both come out as New, hence the two New
    // entries in a row.
    RtcShim::FireState(pc, 9);
    RtcShim::FireState(pc, -1);
    RtcShim::FireState(pc, RTC_CLOSED);
    EXPECT_EQ(seen, (std::vector<PeerState> { PeerState::Connecting, PeerState::Connected, PeerState::New, PeerState::New, PeerState::Closed }));
}

TEST_F(RtcBinding, MessagesArriveAsBytesWithTheirLabel)
{
    TestPeer peer;
    const int control = peer.AddChannel(QStringLiteral("control"));
    std::vector<DataChannelMessage> received;
    QObject::connect(&peer, &RtcPeer::MessageReceived, &peer, [&](const DataChannelMessage& message) {
        // Throws after storing the first message, so the other three prove that the peer goes on
        // delivering.
        received.push_back(message);
        if (received.size() == 1)
            throw std::runtime_error("handler fault");
    }, Qt::DirectConnection);

    RtcShim::FireMessage(control, "\xC3\xA9", -3); // text "é": two bytes and the NUL
    // A positive or zero size means binary data: an empty message is still delivered, and the next
    // one keeps the zero byte in its middle.
    RtcShim::FireMessage(control, "", 0);
    RtcShim::FireMessage(control, "a\0b", 3);
    // A channel the agent opened is tracked by the data-channel callback.
    {
        // The label must be in place before the callback fires, since the peer can only learn it
        // from the library.
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().labels[77] = "agent";
    }
    RtcShim::FireDataChannel(peer.PeerConnectionId(), 77);
    // Text with its terminator again: -2 gives the single byte "x".
    RtcShim::FireMessage(77, "x", -2);

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].Label, QStringLiteral("control"));
    EXPECT_EQ(received[0].Data, QByteArray("\xC3\xA9"));
    EXPECT_TRUE(received[1].Data.isEmpty());
    EXPECT_EQ(received[2].Data, QByteArray("a\0b", 3));
    EXPECT_EQ(received[3].Label, QStringLiteral("agent"));
    EXPECT_EQ(received[3].Data, QByteArray("x"));
}

TEST_F(RtcBinding, MessageOnAnUntrackedChannelRaisesNothing)
{
    TestPeer peer;
    int count = 0;
    QObject::connect(&peer, &RtcPeer::MessageReceived, &peer, [&] { ++count; }, Qt::DirectConnection);
    const int tracked = peer.AddChannel(QStringLiteral("files"));
    // The library hands the peer's own callback an id the peer never tracked.
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        // Callback and user pointer are the peer's own, so the message does reach it. Only the
        // unknown id can stop it.
        RtcShim::Get().messageCallbacks[55] = RtcShim::Get().messageCallbacks[tracked];
        RtcShim::Get().userPointers[55] = peer.UserPointer();
    }
    RtcShim::FireMessage(55, "x", 1);
    EXPECT_EQ(count, 0);
    // The counterpart: the same message on a tracked id arrives, so the zero above is not due to a
    // broken connection.
    RtcShim::FireMessage(tracked, "x", 1);
    EXPECT_EQ(count, 1);
}

TEST_F(RtcBinding, SameLabelTwiceTheLaterChannelWins)
{
    TestPeer peer;
    peer.AddChannel(QStringLiteral("input"));
    // Both channels exist in the library; the label simply leads to the newer one from here on. An
    // unknown label gives -1.
    const int second = peer.AddChannel(QStringLiteral("input"));
    EXPECT_EQ(peer.ChannelId(QStringLiteral("input")), second);
    EXPECT_EQ(peer.ChannelId(QStringLiteral("other")), -1);
}

TEST_F(RtcBinding, SendsOnlyOnOpenKnownChannels)
{
    TestPeer peer;
    const int control = peer.AddChannel(QStringLiteral("control"));
    // The channel is known but not yet open.
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("closed")));
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().open[control] = true;
    }
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("Control"), QStringLiteral("label is exact")));
    EXPECT_TRUE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("é")));
    // An empty view has no data pointer and is a valid message of size 0. So is an empty string,
    // whereas a null string throws.
    EXPECT_TRUE(peer.SendBinary(QStringLiteral("control"), QByteArrayView()));
    EXPECT_TRUE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("")));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { peer.SendOnChannel(QStringLiteral("control"), QString()); }),
        QStringLiteral("message"));
    // Refusal by the library gives false, but the shim records the attempt all the same.
    RtcShim::Script("rtcSendMessage", RTC_ERR_FAILURE);
    EXPECT_FALSE(peer.SendBinary(QStringLiteral("control"), QByteArray("x")));
    RtcShim::Script("rtcSendMessage", 0);

    peer.Dispose();
    EXPECT_FALSE(peer.SendOnChannel(QStringLiteral("control"), QStringLiteral("after")));
    EXPECT_FALSE(peer.SendBinary(QStringLiteral("control"), QByteArray("after")));

    std::lock_guard lock(RtcShim::Get().mutex);
    const auto& sent = RtcShim::Get().sent;
    // The accented letter, the empty view, the empty string and the refused "x". The closed
    // channel, the wrong label, the null string and the sends after Dispose left nothing.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, "\xC3\xA9");
    EXPECT_EQ(sent[0].size, 2); // text goes out as binary bytes, never as a negative size
    EXPECT_TRUE(sent[1].dataWasNull);
    EXPECT_EQ(sent[1].size, 0);
    EXPECT_EQ(sent[2].size, 0);
}

TEST_F(RtcBinding, RelayedWhenEitherSelectedCandidateIsARelay)
{
    struct Case {
        const char* local;
        const char* remote;
        int result;
        bool relayed;
    };
    // One relay on either side is enough, with or without the "a=" prefix. The match is exact, so
    // "typ Relay" and a double space do not count. In the last row the call fails, and the
    // candidate texts are ignored.
    const Case cases[] = {
        { "a=candidate:1 1 UDP 1 198.18.0.1 5000 typ host", "a=candidate:2 1 UDP 1 198.18.0.2 6000 typ relay raddr 0.0.0.0", 1, true },
        { "candidate:1 1 UDP 1 198.18.0.1 5000 typ relay", "candidate:2 1 UDP 1 198.18.0.2 6000 typ host", 1, true },
        { "candidate:1 1 UDP 1 198.18.0.1 5000 typ host", "candidate:2 1 UDP 1 198.18.0.2 6000 typ srflx", 1, false },
        { "candidate:1 1 UDP 1 198.18.0.1 5000 typ Relay", "candidate:2 1 UDP 1 198.18.0.2 6000 typ  relay", 1, false },
        { "candidate:1 1 UDP 1 198.18.0.1 5000 typ relay", "candidate:2 typ relay", RTC_ERR_NOT_AVAIL, false },
    };
    TestPeer peer;
    for (const auto& c : cases) {
        {
            // The lock ends before IsRelayed, which calls the shim itself.
            std::lock_guard lock(RtcShim::Get().mutex);
            RtcShim::Get().pairLocal = c.local;
            RtcShim::Get().pairRemote = c.remote;
            RtcShim::Get().results["rtcGetSelectedCandidatePair"] = c.result;
        }
        EXPECT_EQ(peer.IsRelayed(), c.relayed) << c.local << " / " << c.remote;
    }
    RtcShim::Script("rtcGetSelectedCandidatePair", 1);
    peer.Dispose();
    // The count must not move: a disposed peer answers without asking the library about a
    // connection that is gone.
    const int before = RtcShim::Calls("rtcGetSelectedCandidatePair");
    EXPECT_FALSE(peer.IsRelayed());
    EXPECT_EQ(RtcShim::Calls("rtcGetSelectedCandidatePair"), before);
}

TEST_F(RtcBinding, FramesAreCopiedWithTheirTimestamp)
{
    // The callback is a plain function pointer, so its lambda cannot capture and writes to
    // statics. The timestamp starts at 1 so that the 0 expected first must have been written.
    static QByteArray bytes;
    static std::uint32_t timestamp = 1;
    Rtc::SetFrameCallback(90, [](int, const char* data, int size, const rtcFrameInfo* info, void*) {
        bytes = Rtc::FrameBytes(data, size);
        timestamp = Rtc::FrameTimestamp(info);
    });
    RtcShim::FireFrame(90, "\x00\x00\x00\x01\x65", 5, nullptr);
    EXPECT_EQ(bytes, QByteArray("\x00\x00\x00\x01\x65", 5));
    EXPECT_EQ(timestamp, 0u);
    // Above 2^31 - 1, so a signed conversion would show.
    const rtcFrameInfo info { 4000000000u };
    RtcShim::FireFrame(90, "x", 0, &info);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(timestamp, 4000000000u);
    // For a frame a negative size yields no bytes; it is not read as a text length as it is for
    // messages.
    RtcShim::FireFrame(90, "x", -5, &info);
    EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(RtcBinding, AnswerIsAppliedAsAnswer)
{
    TestPeer peer;
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { peer.ApplyAnswer(QString()); }), QStringLiteral("sdp"));
    // The text goes out as UTF-8, with its line ends unchanged.
    peer.ApplyAnswer(QStringLiteral("v=0\r\nà\r\n"));
    EXPECT_EQ(RtcShim::Get().setRemoteType, "answer");
    EXPECT_EQ(RtcShim::Get().setRemoteSdp, "v=0\r\n\xC3\xA0\r\n");
    RtcShim::Script("rtcSetRemoteDescription", -2);
    EXPECT_EQ(ErrorOf([&] { peer.ApplyAnswer(QStringLiteral("v=0")); }),
        QStringLiteral("rtcSetRemoteDescription a échoué (code libdatachannel -2)."));
}

TEST_F(RtcBinding, TrackAndPacketizerValuesReachTheLibrary)
{
    TrackInit track;
    track.Direction = TrackDirection::SendOnly;
    track.Codec = TrackCodec::Opus;
    track.PayloadType = 111;
    track.Ssrc = 42;
    track.Mid = QStringLiteral("voice");
    // Set but empty, so it must arrive as "". Msid and TrackId are never set and arrive as null
    // pointers, which the shim writes as "<null>".
    track.Name = QStringLiteral("");
    track.Profile = QStringLiteral("minptime=10;useinbandfec=1");
    EXPECT_GT(Rtc::AddTrackEx(1, track), 0);
    PacketizerInit packetizer;
    packetizer.Ssrc = 42;
    packetizer.Cname = QStringLiteral("console");
    packetizer.PayloadType = 96;
    packetizer.ClockRate = 90000;
    // This value and the next are the largest that RtcRandom is allowed to draw, so they must pass
    // without being cut.
    packetizer.SequenceNumber = 65534;
    packetizer.Timestamp = 2147483646u;
    packetizer.MaxFragmentSize = 1200;
    packetizer.Separator = NalSeparator::LongStartSequence;
    Rtc::SetH264Packetizer(5, packetizer);
    // Unlike the pacing call below, this one is checked and turns the code into an error.
    RtcShim::Script("rtcChainRtcpSrReporter", -5);
    EXPECT_EQ(ErrorOf([] { Rtc::ChainRtcpSrReporter(5); }), QStringLiteral("rtcChainRtcpSrReporter a échoué (code libdatachannel -5)."));
    RtcShim::Script("rtcChainPacingHandler", -1);
    Rtc::ChainPacingHandler(5); // unchecked: never throws

    std::lock_guard lock(RtcShim::Get().mutex);
    ASSERT_EQ(RtcShim::Get().tracks.size(), 1u);
    const auto& t = RtcShim::Get().tracks[0];
    EXPECT_EQ(t.direction, RTC_DIRECTION_SENDONLY);
    EXPECT_EQ(t.codec, RTC_CODEC_OPUS);
    EXPECT_EQ(t.payloadType, 111);
    EXPECT_EQ(t.ssrc, 42u);
    EXPECT_EQ(t.mid, "voice");
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.msid, "<null>");
    EXPECT_EQ(t.trackId, "<null>");
    EXPECT_EQ(t.profile, "minptime=10;useinbandfec=1");
    ASSERT_EQ(RtcShim::Get().packetizers.size(), 1u);
    const auto& p = RtcShim::Get().packetizers[0];
    EXPECT_EQ(p.cname, "console");
    EXPECT_EQ(p.init.ssrc, 42u);
    EXPECT_EQ(p.init.payloadType, 96);
    EXPECT_EQ(p.init.clockRate, 90000u);
    EXPECT_EQ(p.init.sequenceNumber, 65534);
    EXPECT_EQ(p.init.timestamp, 2147483646u);
    EXPECT_EQ(p.init.maxFragmentSize, 1200);
    EXPECT_EQ(p.init.nalSeparator, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
}

TEST_F(RtcBinding, DisposeClosesAndDeletesOnce)
{
    // Disposed twice and then destroyed: three occasions, one close and one delete.
    auto peer = std::make_unique<TestPeer>();
    peer->Dispose();
    peer->Dispose();
    peer.reset();
    EXPECT_EQ(RtcShim::Calls("rtcClosePeerConnection"), 1);
    EXPECT_EQ(RtcShim::Calls("rtcDeletePeerConnection"), 1);
}

// Nobody fires the end of gathering here, so the wait runs out and the description is returned as
// it stands. The bounds leave room for an early timer and a slow machine.
TEST_F(RtcBinding, OfferWaitsForGatheringAtMostFiveSeconds)
{
    TestPeer peer;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(OstrelTest::Run(peer.CreateOfferAsync()), QStringLiteral("v=0\r\n"));
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(RtcShim::Get().setLocalType, "offer");
}

TEST_F(RtcBinding, OfferReturnsWhenGatheringCompletesAndResumesOffTheLibraryThread)
{
    TestPeer peer;
    const int pc = peer.PeerConnectionId();
    // Plays the library's own thread. The end is reported twice, and the second report must not
    // complete the wait again.
    std::thread library([pc] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        RtcShim::FireGathering(pc, RTC_GATHERING_INPROGRESS);
        RtcShim::FireGathering(pc, RTC_GATHERING_COMPLETE);
        RtcShim::FireGathering(pc, RTC_GATHERING_COMPLETE);
    });
    QThread* resumedOn = nullptr;
    // The coroutine reaches peer and resumedOn through this lambda object, so the lambda has to be
    // a named local that outlives the run.
    auto offer = [&]() -> QCoro::Task<QString> {
        auto sdp = co_await peer.CreateOfferAsync();
        resumedOn = QThread::currentThread();
        co_return sdp;
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(OstrelTest::Run(offer()), QStringLiteral("v=0\r\n"));
    library.join();
    // The thread started sleeping before the clock did, so a little under a second is allowed. The
    // upper bound lies below the five-second limit and proves that the signal ended the wait.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 4000);
    // Code after the await runs on the application's thread, not on the one that reported the end.
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());

    // Once complete, a later read does not wait at all.
    clock.restart();
    OstrelTest::Run(peer.LocalDescriptionAfterGatheringAsync({}));
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(RtcBinding, OfferEndsAsCancelledWithTheCallersToken)
{
    TestPeer peer;
    Ostrel::CancellationTokenSource source;
    // Long before the five-second limit, so only the token can end the wait.
    source.CancelAfter(std::chrono::milliseconds(200));
    EXPECT_THROW(OstrelTest::Run(peer.CreateOfferAsync(source.Token())), Ostrel::OperationCanceled);
}

TEST_F(RtcBinding, OversizedDescriptionFailsWithTheBufferCode)
{
    TestPeer peer;
    // Reported in advance, so neither offer below has to wait.
    RtcShim::FireGathering(peer.PeerConnectionId(), RTC_GATHERING_COMPLETE);
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        // With its terminating zero this makes 65,536 bytes and still fits. One character more
        // fails with -4 and is not cut short.
        RtcShim::Get().localDescription = std::string(65535, 'a');
    }
    EXPECT_EQ(OstrelTest::Run(peer.CreateOfferAsync()).size(), 65535);
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().localDescription = std::string(65536, 'a');
    }
    EXPECT_EQ(ErrorOf([&] { OstrelTest::Run(peer.CreateOfferAsync()); }),
        QStringLiteral("rtcGetLocalDescription a échoué (code libdatachannel -4)."));
}

TEST_F(RtcBinding, RandomTrackValuesStayInTheirRanges)
{
    std::set<std::uint32_t> small;
    // 300 draws from three values miss one of them with a chance below 10^-52, so the check for
    // all three does not fail by bad luck.
    for (int i = 0; i < 300; ++i) {
        const auto value = RtcRandom::Uniform(1, 3);
        ASSERT_GE(value, 1u);
        ASSERT_LE(value, 3u);
        small.insert(value);
        const auto ssrc = RtcRandom::Ssrc();
        ASSERT_GE(ssrc, 1u);
        ASSERT_LE(ssrc, 2147483646u);
        ASSERT_LE(RtcRandom::SequenceNumber(), 65534);
        ASSERT_LE(RtcRandom::BaseTimestamp(), 2147483646u);
    }
    EXPECT_EQ(small.size(), 3u);
    RtcRandom::Uniform(0, 0xFFFFFFFFu); // the full range has no rejection bound to overflow
    // A range of one value has a single possible result.
    EXPECT_EQ(RtcRandom::Uniform(7, 7), 7u);
}

// The loader runs in a fresh process, where nothing is loaded yet.
TEST(RtcLibrary, MissingFileOrEntryPointFailsTheCall)
{
    // This style runs the program afresh for each child. A plain fork would inherit the shim that
    // earlier tests loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A bare file name is refused when it is set, before any load, because it would leave the
    // choice of file to the system's search.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { Rtc::SetLibraryPath(QStringLiteral("libdatachannel.so")); }), QStringLiteral("path"));
    EXPECT_EXIT({
        // By default the file beside the program, by absolute path.
        if (Rtc::LibraryPath() != QCoreApplication::applicationDirPath() + QStringLiteral("/libdatachannel.so"))
            std::exit(3);
        Rtc::SetLibraryPath(QStringLiteral("/nonexistent/libdatachannel.so"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The load happens on the first call, and both rounds must throw: a failed attempt may
            // not pass for a loaded library. The exit codes tell the cases apart: 3 for the
            // default path, 1 for no error, 2 for an error that does not name the file.
            try {
                Rtc::IsOpen(1);
                std::exit(1);
            } catch (const RtcLibraryNotFound& error) {
                if (!QString::fromUtf8(error.what()).contains(QStringLiteral("/nonexistent/libdatachannel.so")))
                    std::exit(2);
            }
        }
        std::exit(0);
    }, ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT({
        // A library that exists but is not ours.
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_NOT_RTC_PATH));
        try {
            // The file loads but lacks the entry point, so the error must name the function and
            // not the path. Exit code 1 means that the call went through, 2 that the name is
            // missing from the message.
            Rtc::ClosePeerConnection(1);
            std::exit(1);
        } catch (const RtcLibraryNotFound& error) {
            std::exit(QString::fromUtf8(error.what()).contains(QStringLiteral("rtcClosePeerConnection")) ? 0 : 2);
        }
    }, ::testing::ExitedWithCode(0), "");
}
