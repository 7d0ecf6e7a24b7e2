/*
 * Tests the two directions of CameraCall over fakes: pictures from a camera are thinned, encoded
 * and sent, and units from the other side are queued, decoded and raised as images. Rig wires one
 * call to fake cameras, encoders, decoders and a hand-moved clock, so rates and one-second limits
 * are measured without real time passing. The sending tests read results as soon as a picture is
 * delivered. The receiving tests have to wait, since decoding runs on its own thread and its log
 * is read under a lock. The lifecycle tests check what SetCamera and Dispose leave open, also when
 * they run at once.
 */
#include "cameracall/CameraCallFakes.h"

#include "client/TraceCapture.h"
#include "media/H264Fixtures.h"
#include "support/TestSupport.h"

#include "media/Camera/CameraEncoders.h"
#include "media/Camera/CameraUnavailableException.h"
#include "media/H264Bitstream.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace OstrelTest::CameraCallFakes;
using namespace std::chrono_literals;
using Ostrel::Media::CameraCall;

namespace {

// One call over the fakes, with what it sent and asked for.
struct Rig {
    // The call is given this clock's address and callbacks that capture the rig, so the call is
    // declared last: members are destroyed in reverse order, and everything it uses outlives it.
    FakeClock clock;
    CameraShelf cameras;
    EncoderLog encoders;
    DecoderLog decoders;
    std::mutex lock;
    std::vector<std::pair<QByteArray, long long>> sent;
    // Atomic because the request can come from the decode thread while the test thread polls the
    // count.
    std::atomic<int> keyFrameRequests { 0 };
    std::unique_ptr<CameraCall> call;

    // Without an argument the fake encoders are used and logged in encoders. A test that passes
    // its own factory has to count for itself, as that log then stays empty.
    explicit Rig(CameraCall::EncoderFactory encoderFactory = {})
    {
        call = std::make_unique<CameraCall>(
            [this](const QByteArray& unit, CameraCall::Ticks time) {
                std::lock_guard guard(lock);
                sent.emplace_back(unit, time.count());
            },
            [this] { ++keyFrameRequests; }, cameras.Opener(),
            encoderFactory ? std::move(encoderFactory) : encoders.Factory(), decoders.Factory(), &clock);
    }
    // Stops the call before any member goes, so no callback can reach a rig that is half
    // destroyed.
    ~Rig() { call->Dispose(); }

    FakeCamera& On()
    {
        EXPECT_TRUE(call->SetCamera(true));
        return *cameras.Last();
    }
    // Pictures of one size, one every step.
    void Deliver(FakeCamera& camera, int count, std::chrono::nanoseconds step, int width = 64, int height = 48)
    {
        const CameraFrame frame = Picture(width, height);
        for (int i = 0; i < count; ++i) {
            camera.Deliver(frame);
            // The clock moves after each picture, also after the last one, so the first picture of
            // a following Deliver comes one full step later.
            clock.Advance(step);
        }
    }
    std::vector<std::pair<QByteArray, long long>> Sent()
    {
        // Returns a copy made under the lock, so a test can go through it while the call may still
        // be sending.
        std::lock_guard guard(lock);
        return sent;
    }
    // Waits until the decoders have taken this many units.
    bool DecodedReaches(int count) { return OstrelTest::WaitUntil([&] { return decoders.Count() >= count; }); }
};

// A thirtieth of a second rounded down to whole nanoseconds: 60 steps make 1,999,999,980 ns, just
// under two seconds.
constexpr std::chrono::nanoseconds ThirtyPerSecond(33'333'333);

// Rethrowing is the portable way to read what an exception_ptr holds. The pointer must not be
// null, and an exception not derived from std::exception passes through to the caller.
std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

TEST(CameraCallSending, FramesAreThinnedToTheRateAndSharingLowersRateAndBitrate)
{
    Rig rig;
    FakeCamera& camera = rig.On();

    rig.Deliver(camera, 60, ThirtyPerSecond);
    // At 15 a second the interval is 66.7 ms and a picture is accepted from 50 ms on. Pictures
    // come every 33.3 ms, so the one after an accepted picture is too early and the next, at 66.7
    // ms, is taken: 30 of 60.
    EXPECT_NEAR(rig.encoders.Encoded(), 30, 1);
    ASSERT_EQ(rig.encoders.Created.size(), 1u);
    EXPECT_EQ(rig.encoders.Created[0].FrameRate, 15);
    EXPECT_EQ(rig.encoders.Created[0].Bitrate, 300'000);

    rig.call->SetSharing(true);
    const int before = rig.encoders.Encoded();
    rig.Deliver(camera, 60, ThirtyPerSecond);
    // While sharing, the threshold is 75 ms: 33.3 and 66.7 ms are too early and 100 ms is enough,
    // so every third picture is taken, 20 of 60.
    EXPECT_NEAR(rig.encoders.Encoded() - before, 20, 1);
    rig.call->SetSharing(false);
    EXPECT_EQ(rig.encoders.Bitrates, (std::vector<int> { 150'000, 300'000 }));
    // Both bitrate changes went to the running encoder; sharing does not make a new one.
    EXPECT_EQ(rig.encoders.Created.size(), 1u);

    // Every unit goes out with the time it was encoded at.
    const auto sent = rig.Sent();
    ASSERT_EQ(static_cast<int>(sent.size()), rig.encoders.Encoded());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].second, rig.encoders.SampleTimes[i]);
    // Accepted pictures lie two steps apart, 66,666,666 ns. Send times count units of 100 ns,
    // which gives 666,666.
    EXPECT_EQ(sent[1].second - sent[0].second, 2 * ThirtyPerSecond.count() / 100);

    // This is the other side asking us for a key frame, so it ends at our encoder. The rig's own
    // keyFrameRequests counts the opposite direction.
    rig.call->RequestKeyFrame();
    EXPECT_EQ(rig.encoders.KeyFrameRequests, 1);
}

// Each case delivers two pictures. The first is always encoded, so a count of 2 means the second
// was accepted and 1 that it came too early.
TEST(CameraCallSending, AFrameIsAcceptedFromThreeQuartersOfTheInterval)
{
    struct Case {
        const char* Name;
        bool Sharing;
        std::chrono::nanoseconds After;
        int Encoded;
    };
    // Three quarters of 1/15 s is exactly 50 ms, and 49,999,998 ns stays below it even if the
    // interval is cut to whole nanoseconds. While sharing, 75 ms is three quarters of 100 ms.
    const Case cases[] = {
        { "50 ms at 15 a second", false, 50ms, 2 },
        { "49 ms at 15 a second", false, 49ms, 1 },
        { "just under 50 ms", false, 49'999'998ns, 1 },
        { "75 ms while sharing", true, 75ms, 2 },
        { "74 ms while sharing", true, 74ms, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig rig;
        // Set before the camera is on, so this also checks that the sharing state is kept for the
        // first encoder and picture.
        rig.call->SetSharing(c.Sharing);
        FakeCamera& camera = rig.On();
        rig.Deliver(camera, 1, c.After);
        rig.Deliver(camera, 1, 0ns);
        EXPECT_EQ(rig.encoders.Encoded(), c.Encoded);
    }
}

TEST(CameraCallSending, ANewPictureSizeGetsANewEncoderThatStartsWithAKeyFrame)
{
    // Uses the real encoders, because the test reads NAL types and the SPS out of the units that
    // were sent.
    std::atomic<int> created { 0 };
    Rig rig([&created](int width, int height, int frameRate, int bitrate) {
        ++created;
        return Ostrel::Media::CameraEncoders::Create(width, height, frameRate, bitrate);
    });
    // Asked while off: the first encoder starts with a key frame anyway.
    rig.call->RequestKeyFrame();
    FakeCamera& camera = rig.On();
    // A step of 70 ms is above the 50 ms threshold, so no picture is thinned out and six pictures
    // give six units.
    rig.Deliver(camera, 3, 70ms, 320, 240);
    rig.Deliver(camera, 3, 70ms, 640, 480);
    const auto sent = rig.Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(created.load(), 2);
    // NAL type 5 is an IDR slice. It is expected at index 0 and 3, the first picture of each size,
    // and nowhere else.
    const bool expectedIdr[] = { true, false, false, true, false, false };
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(Ostrel::Media::H264Bitstream::ContainsNal(sent[i].first, 5), expectedIdr[i]) << i;
    std::optional<Ostrel::Media::Recording::SpsSize> size;
    // The first unit after the change must carry its own SPS, or the receiver could not learn the
    // new size from it.
    ASSERT_TRUE(Ostrel::Media::H264Bitstream::TryReadSps(sent[3].first, size));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->Width, 640);
    EXPECT_EQ(size->Height, 480);
}

TEST(CameraCallSending, ThePreviewReusesItsBufferAndFailuresKeepTheCameraOn)
{
    Rig rig;
    std::vector<Ostrel::Media::DecodedImage> previews;
    QObject::connect(rig.call.get(), &CameraCall::LocalImage, rig.call.get(),
                     [&](QObject* sender, const Ostrel::Media::DecodedImage& image) {
                         EXPECT_EQ(sender, rig.call.get());
                         previews.push_back(image);
                     }, Qt::DirectConnection);
    std::vector<std::string> faults;
    QObject::connect(rig.call.get(), &CameraCall::CameraFaulted, rig.call.get(),
                     [&](QObject*, std::exception_ptr error) { faults.push_back(MessageOf(error)); },
                     Qt::DirectConnection);

    FakeCamera& camera = rig.On();
    rig.Deliver(camera, 2, 70ms);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].Width, 64);
    EXPECT_EQ(previews[0].Height, 48);
    EXPECT_EQ(previews[0].Bgra.size(), 64 * 48 * 4);
    // The second picture was written into the storage the first image still refers to. A listener
    // that wants to keep a picture must copy its bytes.
    EXPECT_EQ(previews[0].Bgra.constData(), previews[1].Bgra.constData());

    // An encoder that cannot be made: traced, reported, the camera stays on.
    TraceCapture trace;
    rig.encoders.FailCreate = [] { throw Ostrel::InvalidOperation(QStringLiteral("pas d'encodeur")); };
    // The new size matters: at 64 x 48 the existing encoder would go on and the failing factory
    // would not be called.
    rig.Deliver(camera, 1, 70ms, 32, 24);
    EXPECT_EQ(faults, (std::vector<std::string> { "pas d'encodeur" }));
    EXPECT_TRUE(trace.Lines().contains(QStringLiteral("Caméra : pas d'encodeur")))
        << trace.Lines().join('\n').toStdString();
    EXPECT_TRUE(rig.call->CameraOn());

    // The camera's own fault is passed on.
    camera.Fail(std::make_exception_ptr(Ostrel::Media::CameraUnavailableException(
        Ostrel::Media::CameraUnavailableReason::Busy, QStringLiteral("la caméra s'est arrêtée"))));
    EXPECT_EQ(faults.back(), "la caméra s'est arrêtée");
}

TEST(CameraCallLifecycle, OnOffAndDispose)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { CameraCall call(nullptr, [] {}); }), QStringLiteral("send"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { CameraCall call([](const QByteArray&, CameraCall::Ticks) {}, nullptr); }),
              QStringLiteral("requestKeyFrame"));

    Rig rig;
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { rig.call->Receive(QByteArray()); }), QStringLiteral("accessUnit"));
    EXPECT_FALSE(rig.call->CameraOn());
    EXPECT_TRUE(rig.call->SetCamera(true));
    // Asking for the state the camera is already in succeeds without opening a second one. The
    // return value is the state reached, so switching off returns false.
    EXPECT_TRUE(rig.call->SetCamera(true));
    EXPECT_EQ(rig.cameras.Count(), 1);
    EXPECT_TRUE(rig.call->CameraOn());
    rig.Deliver(*rig.cameras.Last(), 1, 70ms);
    EXPECT_FALSE(rig.call->SetCamera(false));
    EXPECT_FALSE(rig.call->CameraOn());
    EXPECT_EQ(rig.cameras.Disposals.load(), 1);
    EXPECT_EQ(rig.encoders.Disposals, 1);

    // The opener's error reaches the caller.
    rig.cameras.Refuse = [] {
        throw Ostrel::Media::CameraUnavailableException(Ostrel::Media::CameraUnavailableReason::NoCamera,
                                                        QStringLiteral("aucune caméra"));
    };
    // A refused opening leaves the call off and usable: the next SetCamera(true) works once the
    // refusal is lifted.
    EXPECT_THROW(rig.call->SetCamera(true), Ostrel::Media::CameraUnavailableException);
    EXPECT_FALSE(rig.call->CameraOn());
    rig.cameras.Refuse = nullptr;

    EXPECT_TRUE(rig.call->SetCamera(true));
    rig.call->Dispose();
    EXPECT_EQ(rig.cameras.Disposals.load(), 2);
    EXPECT_FALSE(rig.call->CameraOn());
    EXPECT_FALSE(rig.call->SetCamera(true));
    // Two cameras in all: the first and the one opened after the refusal. Neither the refused
    // attempt nor the one after Dispose counts.
    EXPECT_EQ(rig.cameras.Count(), 2);
    rig.call->Dispose();
    rig.call->Receive(IdrUnit('a'));
    // The condition is never true, so this is a plain 100 ms wait that gives a wrongly started
    // decoder time to show up.
    OstrelTest::WaitUntil([] { return false; }, 100ms);
    EXPECT_EQ(rig.decoders.Created, 0);
}

// A switch runs on a pool thread; Dispose on another must not return while
// that switch still holds a camera that delivers pictures into the call.
TEST(CameraCallLifecycle, DisposeWaitsForASwitchStillHoldingACamera)
{
    struct Case {
        const char* name;
        bool on; // the switch in flight: on (held while opening) or off (held while stopping)
    };
    for (const Case& c : { Case { "switching off", false }, Case { "switching on", true } }) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (!c.on)
            rig.On();
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> held { false };
        // Only the first caller is held. A hook that ran again would otherwise set the promise
        // twice, which throws.
        auto hold = [&] {
            if (held.exchange(true))
                return;
            entered.set_value();
            released.wait();
        };
        (c.on ? rig.cameras.Refuse : rig.cameras.Stopping) = hold;

        std::thread switching([&] { rig.call->SetCamera(c.on); });
        // Dispose may start only once the switch is inside the hook. If it came first, switching
        // on would open no camera and the test would prove nothing.
        entered.get_future().wait();
        std::atomic<bool> returned { false };
        int openAtReturn = -1;
        int stoppedAtReturn = -1;
        std::thread disposing([&] {
            rig.call->Dispose();
            // Read on the disposing thread right after Dispose returns, before the switch can
            // change the counts further. The test thread reads both values after join, so plain
            // ints are enough.
            openAtReturn = rig.cameras.Count();
            stoppedAtReturn = rig.cameras.Disposals.load();
            returned = true;
        });
        // A Dispose that does not wait returns meanwhile.
        OstrelTest::WaitUntil([&] { return returned.load(); }, 300ms);
        // With a Dispose that waits, the 300 ms above always run out, and only this release lets
        // both threads finish.
        release.set_value();
        switching.join();
        disposing.join();
        // every camera opened is stopped by the time Dispose returns
        EXPECT_EQ(openAtReturn, 1);
        EXPECT_EQ(stoppedAtReturn, 1);
        // The hooks refer to locals of this loop pass that are destroyed before the rig, so they
        // are removed first.
        rig.cameras.Refuse = nullptr;
        rig.cameras.Stopping = nullptr;
    }
}

TEST(CameraCallReceiving, TheThirtyFirstUnitBehindAStuckDecoderIsDroppedAndDecodingWaitsForAnIdr)
{
    Rig rig;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    rig.decoders.Behave = [&](QByteArrayView, const auto&, const auto&) {
        // A plain bool will do, as only the decode thread touches it.
        if (first) {
            first = false;
            entered.set_value();
            released.wait();
        }
        return 0;
    };
    rig.call->Receive(IdrUnit(0));
    // The decoder must have taken the first unit off the queue before the others arrive; 30 units
    // then fill the queue and the 31st is one too many.
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    for (int i = 1; i <= 31; ++i)
        rig.call->Receive(PUnit(char(i)));
    release.set_value();

    // The drop is seen at the first queued unit: one request, then quiet within the second.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.keyFrameRequests.load() == 1; }));
    // Requests are at least a second apart on this clock. Units 32 and 33 together add one
    // request, whether the decode thread handles 32 before or after the next advance, so the total
    // is 2.
    rig.clock.Advance(1s);
    rig.call->Receive(PUnit(32));
    rig.clock.Advance(500ms);
    rig.call->Receive(PUnit(33));
    rig.call->Receive(IdrUnit(34));
    rig.call->Receive(PUnit(35));
    rig.call->Receive(IdrUnit(36));
    ASSERT_TRUE(rig.DecodedReaches(4));
    std::vector<QByteArray> decoded;
    {
        std::lock_guard lock(rig.decoders.Lock);
        decoded = rig.decoders.Decoded;
    }
    // The P units queued before the drop are skipped too. Decoding resumes at IDR 34, with the
    // same decoder.
    EXPECT_EQ(decoded, (std::vector<QByteArray> { IdrUnit(0), IdrUnit(34), PUnit(35), IdrUnit(36) }));
    EXPECT_EQ(rig.keyFrameRequests.load(), 2);
    EXPECT_EQ(rig.decoders.Created, 1);
}

TEST(CameraCallReceiving, AnnouncedSizesAboveTheLimitAreRefusedWithoutRequests)
{
    using namespace OstrelTest::Media;
    const auto unitOf = [](int widthMbs, int heightMbs, int cropBottom, int type, std::uint32_t frameNum) {
        SpsFields sps;
        sps.WidthMbsMinus1 = widthMbs - 1;
        sps.HeightMapUnitsMinus1 = heightMbs - 1;
        // Sizes are in macroblocks of 16: 120 x 68 gives 1920 x 1088, and a bottom crop of 4 units
        // of 2 rows takes off 8, leaving 1080.
        sps.CropBottom = cropBottom;
        QList<QByteArray> nals;
        if (type == 5)
            nals << MakeSps(sps) << MakeNal(3, 8, BitWriter().Ue(0).Ue(0).Bits(0, 1).Trailing().Bytes());
        nals << MakeSlice(type, 3, 0, frameNum, 4);
        return AnnexB(nals);
    };
    const QByteArray large = unitOf(120, 68, 4, 5, 0);   // 1920 x 1080
    const QByteArray largeP = unitOf(120, 68, 4, 1, 1);  // no SPS: still refused
    const QByteArray hd = unitOf(80, 45, 0, 5, 0);       // 1280 x 720
    const QByteArray hdP = unitOf(80, 45, 0, 1, 1);

    Rig rig;
    TraceCapture trace;
    rig.call->Receive(large);
    rig.call->Receive(largeP);
    rig.call->Receive(large);
    rig.call->Receive(hd);
    rig.call->Receive(hdP);
    ASSERT_TRUE(rig.DecodedReaches(2));
    {
        std::lock_guard lock(rig.decoders.Lock);
        EXPECT_EQ(rig.decoders.Decoded, (std::vector<QByteArray> { hd, hdP }));
    }
    // A refused size is not a decoding failure, so no key frame is asked for. Three units were
    // refused but only the two that announce a size are traced.
    EXPECT_EQ(rig.keyFrameRequests.load(), 0);
    const QStringList refused = trace.Lines().filter(QStringLiteral("Image de la caméra de l'autre côté écartée"));
    EXPECT_EQ(refused,
              QStringList(2, QStringLiteral("Image de la caméra de l'autre côté écartée : taille annoncée SpsSize { "
                                            "Width = 1920, Height = 1080, CodedWidth = 1920, CodedHeight = 1088 }.")));
}

TEST(CameraCallReceiving, DecodeFailuresWaitForAnIdrAndAskForAKeyFrame)
{
    struct Case {
        const char* Name;
        DecoderLog::Behaviour Fail;
        const char* Trace; // expected line, or empty
        int Decoders;      // made once the stream came back
    };
    // The return type is spelled out because a body that only throws would be deduced as void and
    // not fit Behaviour.
    const auto throwing = [](QByteArrayView, const auto&, const auto&) -> int {
        throw Ostrel::InvalidOperation(QStringLiteral("panne"));
    };
    const auto corrupted = [](QByteArrayView, const auto&, const auto&) { return 1; };
    const auto tooLarge = [](QByteArrayView, const Ostrel::Media::IH264Decoder::RentFunction& rent, const auto&) {
        // One byte more than 1280 x 960 x 4 = 4,915,200, the largest buffer handed out. The
        // refusal leaves through the decoder, so it counts as a decoder that threw.
        rent(4'915'201);
        return 0;
    };
    const Case cases[] = {
        { "decoder throws", throwing, "Image de la caméra de l'autre côté écartée : panne", 2 },
        { "corrupted outcome", corrupted, "", 1 },
        { "picture buffer beyond the limit", tooLarge,
          "Image de la caméra de l'autre côté écartée : Image de la caméra de l'autre côté trop grande (4915201 "
          "octets).",
          2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig rig;
        TraceCapture trace;
        // Only units ending in 'f' fail, so the same behaviour serves the decoder made afterwards.
        rig.decoders.Behave = [&, fail = c.Fail](QByteArrayView unit, const auto& rent, const auto& onImage) {
            return unit.endsWith('f') ? fail(unit, rent, onImage) : 0;
        };
        rig.call->Receive(IdrUnit('a'));
        rig.call->Receive(PUnit('f'));
        rig.call->Receive(PUnit('b')); // skipped: waiting for an IDR
        rig.call->Receive(IdrUnit('c'));
        // A unit is logged after its behaviour returns. The corrupted outcome returns and is
        // logged, giving three entries; the two throwing cases give two.
        ASSERT_TRUE(rig.DecodedReaches(c.Decoders == 2 ? 2 : 3));
        std::vector<QByteArray> decoded;
        {
            std::lock_guard lock(rig.decoders.Lock);
            decoded = rig.decoders.Decoded;
        }
        // A throwing decoder records nothing for the unit it failed on.
        if (c.Decoders == 2)
            EXPECT_EQ(decoded, (std::vector<QByteArray> { IdrUnit('a'), IdrUnit('c') }));
        else
            EXPECT_EQ(decoded, (std::vector<QByteArray> { IdrUnit('a'), PUnit('f'), IdrUnit('c') }));
        EXPECT_EQ(rig.keyFrameRequests.load(), 1);
        EXPECT_EQ(rig.decoders.Created, c.Decoders);
        // The last decoder is still in use here; it goes at Dispose.
        EXPECT_EQ(rig.decoders.Disposals, c.Decoders - 1);
        if (*c.Trace) {
            EXPECT_TRUE(trace.Lines().contains(QString::fromUtf8(c.Trace))) << trace.Lines().join('\n').toStdString();
        }
    }
}

TEST(CameraCallReceiving, RemotePicturesWithinTheLimitsAreRaisedInOneBuffer)
{
    Rig rig;
    std::vector<QByteArray> rented;
    std::vector<std::pair<int, int>> raised;
    // The slot must run directly on the decode thread: a queued call would need an event loop,
    // which this test does not run.
    QObject::connect(rig.call.get(), &CameraCall::RemoteImage, rig.call.get(),
                     [&](QObject*, const Ostrel::Media::DecodedImage& image) {
                         raised.emplace_back(image.Width, image.Height);
                     }, Qt::DirectConnection);
    rig.decoders.Behave = [&](QByteArrayView unit, const auto& rent, const auto& onImage) {
        // Each side has its own limit. 1281 x 720 and 961 x 961 both have fewer pixels than 1280 x
        // 960 and fit the buffer, yet one is too wide and the other too high.
        const int width = unit.endsWith('w') ? 1281 : unit.endsWith('h') ? 961 : 1280;
        const int height = unit.endsWith('h') ? 961 : unit.endsWith('w') ? 720 : 960;
        QByteArray buffer = rent(qsizetype(1280) * 960 * 4);
        rented.push_back(buffer);
        onImage(Ostrel::Media::DecodedImage { width, height, buffer, 0 });
        return 0;
    };
    rig.call->Receive(IdrUnit('a'));
    rig.call->Receive(IdrUnit('w'));
    rig.call->Receive(IdrUnit('h'));
    rig.call->Receive(IdrUnit('b'));
    ASSERT_TRUE(rig.DecodedReaches(4));
    EXPECT_EQ(raised, (std::vector<std::pair<int, int>> { { 1280, 960 }, { 1280, 960 } }));
    ASSERT_EQ(rented.size(), 4u);
    EXPECT_EQ(rented[0].size(), 1280 * 960 * 4);
    // The same storage is handed out again after the two refused pictures.
    EXPECT_EQ(rented[0].constData(), rented[3].constData());
    EXPECT_EQ(rig.keyFrameRequests.load(), 0);
}

TEST(CameraCallReceiving, TheResetEntryDropsTheDecoderWithoutAsking)
{
    Rig rig;
    rig.call->Receive(IdrUnit('a'));
    // Waits for the first decoder to exist and finish its unit, so that the reset has one to drop.
    ASSERT_TRUE(rig.DecodedReaches(1));
    rig.call->ResetReceive();
    rig.call->Receive(IdrUnit('b'));
    ASSERT_TRUE(rig.DecodedReaches(2));
    EXPECT_EQ(rig.decoders.Created, 2);
    EXPECT_EQ(rig.decoders.Disposals, 1);
    EXPECT_EQ(rig.keyFrameRequests.load(), 0);

    rig.call->ResetReceive();
    rig.call->Receive(PUnit('c')); // the next stream must start with an IDR
    rig.call->Receive(IdrUnit('d'));
    ASSERT_TRUE(rig.DecodedReaches(3));
    // Unit 'c' is skipped and causes the one request; the reset itself asks for nothing.
    EXPECT_EQ(rig.keyFrameRequests.load(), 1);
}

TEST(CameraCallReceiving, ADecodeThreadEndedByAFailureIsTracedAtDispose)
{
    Rig rig;
    TraceCapture trace;
    // Unlike the failure in the test above, bad_alloc is not answered with a new decoder: it ends
    // the decode thread.
    rig.decoders.Behave = [](QByteArrayView, const auto&, const auto&) -> int { throw std::bad_alloc(); };
    rig.call->Receive(IdrUnit('a'));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        std::lock_guard lock(rig.decoders.Lock);
        return rig.decoders.Disposals == 1; // the decoder goes as the thread ends
    }));
    // Accepted without effect, as no thread is left to take it: Created stays at 1.
    rig.call->Receive(IdrUnit('b'));
    // Called here and not left to the rig, because the trace capture is destroyed before the rig
    // and would miss the line.
    rig.call->Dispose();
    EXPECT_EQ(trace.Lines().filter(QStringLiteral("Caméra de l'autre côté : ")),
              QStringList { QStringLiteral("Caméra de l'autre côté : std::bad_alloc") });
    EXPECT_EQ(rig.decoders.Created, 1);
}
