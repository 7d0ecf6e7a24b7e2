// The voice link over a file-link peer on the scripted stand-in for the
// library, with fake audio endpoints, cameras and codecs.
#include "audio/FakeEndpoints.h"
#include "cameracall/CameraCallFakes.h"
#include "shim/RtcShim.h"
#include "support/TestSupport.h"

#include "transport/FileLinkPeer.h"
#include "transport/Rtc.h"
#include "transport/VoiceLink.h"

#include "media/Audio/AudioErrors.h"
#include "media/Audio/AudioDevices.h"
#include "media/Camera/CameraUnavailableException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace Ostrel::Transport;
using namespace OstrelTest::CameraCallFakes;
using namespace std::chrono_literals;
using Ostrel::Media::DeviceSwitch;

namespace {

// One link over a peer with voice (and camera when asked), its "voice"
// channel open, and everything it raised.
struct LinkRig {
    // The link gets a raw pointer to the clock and openers or factories taken from the other
    // fakes. They are declared before the link so that they outlive it.
    CameraShelf cameras;
    EncoderLog encoders;
    DecoderLog decoders;
    FakeClock clock;
    std::shared_ptr<AudioTests::FakeEndpoints> endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    FileLinkPeer peer;
    std::unique_ptr<VoiceLink> link;

    // Guards the three lists below, which the handlers may fill from another thread; read them
    // through States or Copy while the link is alive.
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> states; // client state events in order
    std::vector<QString> microphoneFailures;
    std::vector<QString> cameraFailures;

    explicit LinkRig(bool camera)
        : peer((Setup(), QStringList {}), true, true, camera)
    {
        {
            std::lock_guard guard(RtcShim::Get().mutex);
            for (const auto& [id, label] : RtcShim::Get().labels)
                if (label == "voice")
                    RtcShim::Get().open[id] = true;
            RtcShim::Get().open[peer.CameraOut().Id] = true;
            RtcShim::Get().open[peer.VoiceOut().Id] = true;
        }
        VoiceLinkDevices devices;
        devices.AudioEndpoints = endpoints;
        devices.OpenCamera = cameras.Opener();
        devices.CreateEncoder = encoders.Factory();
        devices.CreateDecoder = decoders.Factory();
        devices.Clock = &clock;
        link = std::make_unique<VoiceLink>(peer, std::move(devices));
        // Direct connections put each event into the lists before the emitting call returns, which
        // is why tests can compare them without waiting.
        QObject::connect(link.get(), &VoiceLink::ClientMicrophoneChanged, link.get(), [this](QObject* sender, bool on) {
            EXPECT_EQ(sender, link.get());
            std::lock_guard guard(lock);
            states.emplace_back("mic", on);
        }, Qt::DirectConnection);
        QObject::connect(link.get(), &VoiceLink::ClientCameraChanged, link.get(), [this](QObject*, bool on) {
            std::lock_guard guard(lock);
            states.emplace_back("cam", on);
        }, Qt::DirectConnection);
        QObject::connect(link.get(), &VoiceLink::MicrophoneFailed, link.get(), [this](QObject*, const QString& text) {
            std::lock_guard guard(lock);
            microphoneFailures.push_back(text);
        }, Qt::DirectConnection);
        QObject::connect(link.get(), &VoiceLink::CameraFailed, link.get(), [this](QObject*, const QString& text) {
            std::lock_guard guard(lock);
            cameraFailures.push_back(text);
        }, Qt::DirectConnection);
    }
    // The order matters. The lists and their mutex are declared after the link, so plain member
    // order would destroy them while the link could still raise events into them. The link also
    // works over the peer, so the peer is disposed last.
    ~LinkRig()
    {
        link->Dispose();
        link.reset();
        peer.Dispose();
    }

    // The reset starts each rig with an empty record of the library, so calls and sent messages
    // are counted from zero. The preferred audio devices are global and are cleared for the same
    // reason.
    static void Setup()
    {
        Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        rtcShimReset();
        Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
    }

    // Finds the id the peer's channel got in the library from its label, or -1 if there is none.
    static int Channel(const std::string& label)
    {
        std::lock_guard guard(RtcShim::Get().mutex);
        for (const auto& [id, name] : RtcShim::Get().labels)
            if (name == label)
                return id;
        return -1;
    }
    // What went out on the "voice" channel, in order.
    static std::vector<std::string> VoiceSent()
    {
        // Channel takes the library's mutex itself, so the id is looked up before this function
        // locks it.
        const int id = Channel("voice");
        std::lock_guard guard(RtcShim::Get().mutex);
        std::vector<std::string> texts;
        for (const auto& sent : RtcShim::Get().sent)
            if (sent.id == id)
                texts.push_back(sent.bytes);
        return texts;
    }
    // The library keeps one list for channels and tracks together; only the id tells a media frame
    // from a text message.
    int SentOnTrack(int track)
    {
        std::lock_guard guard(RtcShim::Get().mutex);
        int count = 0;
        for (const auto& sent : RtcShim::Get().sent)
            count += sent.id == track ? 1 : 0;
        return count;
    }
    // Plays the other side: the text arrives as if the client had sent it on that channel.
    static void Message(const std::string& label, const std::string& text)
    {
        RtcShim::FireMessage(Channel(label), text.data(), static_cast<int>(text.size()));
    }
    std::vector<std::pair<std::string, bool>> States()
    {
        std::lock_guard guard(lock);
        return states;
    }
    // The list comes in by reference so that the copying happens under the lock; passed by value,
    // it would be copied before the lock was taken.
    template <typename T> std::vector<T> Copy(const std::vector<T>& list)
    {
        std::lock_guard guard(lock);
        return list;
    }
};

// The same texts serve both ways, as what the client sends in and as what the link must send out.
// Outgoing ones are compared whole, so key order and spacing count.
const std::string MicOn = R"({"v":1,"t":"mic","on":1})";
const std::string MicOff = R"({"v":1,"t":"mic","on":0})";
const std::string CamOn = R"({"v":1,"t":"cam","on":1})";
const std::string CamOff = R"({"v":1,"t":"cam","on":0})";

} // namespace

TEST(VoiceLinkStates, TheAgentHearsTheMicrophoneStateReached)
{
    LinkRig rig(false);
    EXPECT_EQ(rig.link->CameraCall(), nullptr);
    EXPECT_TRUE(OstrelTest::Run(rig.link->MicrophoneSwitch().SetAsync(true)));
    EXPECT_TRUE(rig.link->VoiceCallForTesting().MicrophoneOn());
    EXPECT_FALSE(OstrelTest::Run(rig.link->MicrophoneSwitch().SetAsync(false)));
    // After Dispose the microphone cannot go on, and the agent hears "off".
    rig.link->Dispose();
    EXPECT_FALSE(OstrelTest::Run(rig.link->MicrophoneSwitch().SetAsync(true)));
    // Three requests, three messages, and each names the state reached. The last request was for
    // "on", but a disposed link cannot fulfil it and so says off.
    EXPECT_EQ(LinkRig::VoiceSent(), (std::vector<std::string> { MicOn, MicOff, MicOff }));
}

TEST(VoiceLinkStates, ClientStatesRaiseOnlyChanges)
{
    struct Case {
        const char* Name;
        bool Camera;
        std::vector<std::pair<std::string, std::string>> Messages; // label, text
        std::vector<std::pair<std::string, bool>> Raised;
    };
    // Both states start as off, so a first "off" raises nothing, and neither does a repeated "on".
    // The third case holds what must be passed over: the right text on another channel, another
    // version number, JSON cut short and an unknown kind. Camera messages count only when the link
    // has a camera.
    const Case cases[] = {
        { "mic on, on again, off", false,
          { { "voice", MicOn }, { "voice", MicOn }, { "voice", MicOff } },
          { { "mic", true }, { "mic", false } } },
        { "a first off is no change", false, { { "voice", MicOff } }, {} },
        { "other channels and other texts", true,
          { { "files", MicOn }, { "voice", R"({"v":2,"t":"mic","on":1})" }, { "voice", "{\"v\":1,\"t\":\"mic\"" },
            { "voice", R"({"v":1,"t":"chat","on":1})" } },
          {} },
        { "cam without camera is ignored", false, { { "voice", CamOn } }, {} },
        { "cam with camera", true, { { "voice", CamOn }, { "voice", CamOn }, { "voice", MicOn }, { "voice", CamOff } },
          { { "cam", true }, { "mic", true }, { "cam", false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LinkRig rig(c.Camera);
        for (const auto& [label, text] : c.Messages)
            LinkRig::Message(label, text);
        // Read with no wait: the events must have been raised by the time the message call
        // returns.
        EXPECT_EQ(rig.States(), c.Raised);
        bool mic = false;
        bool cam = false;
        // The last event of each kind gives the state expected at the end. For cam on, mic on, cam
        // off, that is microphone on and camera off.
        for (const auto& [kind, on] : c.Raised)
            (kind == "mic" ? mic : cam) = on;
        EXPECT_EQ(rig.link->ClientMicrophoneOn(), mic);
        EXPECT_EQ(rig.link->ClientCameraOn(), cam);
    }
}

TEST(VoiceLinkStates, TheClientCameraGoingOffResetsTheReceiveSideFirst)
{
    LinkRig rig(true);
    ASSERT_NE(rig.link->CameraCall(), nullptr);
    LinkRig::Message("voice", CamOn);
    const QByteArray first = IdrUnit('a');
    RtcShim::FireFrame(rig.peer.CameraInTrack(), first.constData(), static_cast<int>(first.size()), nullptr);
    // The first unit must be decoded before "off" arrives, or the reset could discard it and the
    // list below would lack it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.decoders.Count() == 1; }));

    // A unit queued from the handler of the "off" event comes after the reset:
    // it is not decoded, and a key frame is asked for.
    QObject::connect(rig.link.get(), &VoiceLink::ClientCameraChanged, rig.link.get(), [&](QObject*, bool on) {
        if (!on)
            rig.link->CameraCall()->Receive(PUnit('b'));
    }, Qt::DirectConnection);
    // Raises the event, whose handler hands in unit b while this call is running. With the reset
    // already done, b has no key frame before it and is dropped with a request for one; c is a key
    // frame and starts a second decoder. Had the event come before the reset, b could have gone to
    // the first decoder.
    LinkRig::Message("voice", CamOff);
    rig.link->CameraCall()->Receive(IdrUnit('c'));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.decoders.Count() == 2; }));
    {
        std::lock_guard lock(rig.decoders.Lock);
        EXPECT_EQ(rig.decoders.Decoded, (std::vector<QByteArray> { IdrUnit('a'), IdrUnit('c') }));
        EXPECT_EQ(rig.decoders.Created, 2);
    }
    // Checked after c was decoded, so b, queued before it, has been dealt with.
    EXPECT_EQ(RtcShim::Calls("rtcRequestKeyframe"), 1);
}

TEST(VoiceLinkCamera, TheCameraSwitchReportsWhatItReached)
{
    {
        LinkRig rig(false);
        auto task = rig.link->SetCameraAsync(true);
        // Without a camera there is nothing to wait for: the task is finished on return, answers
        // false and tells the agent nothing.
        EXPECT_TRUE(task.isReady());
        EXPECT_FALSE(OstrelTest::Run(std::move(task)));
        EXPECT_TRUE(LinkRig::VoiceSent().empty());
    }

    LinkRig rig(true);
    EXPECT_TRUE(OstrelTest::Run(rig.link->SetCameraAsync(true)));
    EXPECT_TRUE(rig.link->CameraCall()->CameraOn());
    EXPECT_FALSE(OstrelTest::Run(rig.link->SetCameraAsync(false)));

    // A camera that cannot open: reported, and the agent told "off".
    const Ostrel::Media::CameraUnavailableException refusal(Ostrel::Media::CameraUnavailableReason::NoCamera,
                                                            QStringLiteral("aucune caméra"));
    rig.cameras.Refuse = [&] { throw refusal; };
    // The opening error does not come out of the task, unlike an error in a bare DeviceSwitch. It
    // becomes a CameraFailed text, and the request answers false.
    EXPECT_FALSE(OstrelTest::Run(rig.link->SetCameraAsync(true)));
    EXPECT_EQ(rig.Copy(rig.cameraFailures),
              (std::vector<QString> { DeviceSwitch::DescribeCamera(std::make_exception_ptr(refusal)) }));
    // The last entry belongs to the refused "on": the agent is told the state reached even though
    // it was already off.
    EXPECT_EQ(LinkRig::VoiceSent(), (std::vector<std::string> { CamOn, CamOff, CamOff }));
}

TEST(VoiceLinkFailures, ADeviceFailingTwiceIsReportedOnce)
{
    LinkRig rig(true);
    ASSERT_TRUE(OstrelTest::Run(rig.link->MicrophoneSwitch().SetAsync(true)));
    ASSERT_TRUE(OstrelTest::Run(rig.link->SetCameraAsync(true)));

    const auto micError = std::make_exception_ptr(
        Ostrel::Media::Audio::AudioError(Ostrel::Media::Audio::AudioErrorCode::AccessDenied, QStringLiteral("refusé")));
    Ostrel::Media::VoiceCall& voice = rig.link->VoiceCallForTesting();
    // The signal is raised by hand, twice in a row, to stand for a device that keeps failing. Only
    // the first may give a text, which is what DeviceSwitch::Fail allows by answering true just
    // once.
    emit voice.MicrophoneFaulted(&voice, micError);
    emit voice.MicrophoneFaulted(&voice, micError);
    const auto camError = std::make_exception_ptr(Ostrel::Media::CameraUnavailableException(
        Ostrel::Media::CameraUnavailableReason::Busy, QStringLiteral("la caméra s'est arrêtée")));
    // A camera faults once; the second fault comes from the call itself, as
    // the switch may already have let the camera go.
    rig.cameras.Last()->Fail(camError);
    Ostrel::Media::CameraCall* call = rig.link->CameraCall();
    emit call->CameraFaulted(call, camError);

    // The texts are there as soon as the signals return, while the switching off is queued and
    // needs the wait below.
    EXPECT_EQ(rig.Copy(rig.microphoneFailures), (std::vector<QString> { DeviceSwitch::DescribeMicrophone(micError) }));
    EXPECT_EQ(rig.Copy(rig.cameraFailures), (std::vector<QString> { DeviceSwitch::DescribeCamera(camError) }));
    // The switches turn both off and tell the agent.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LinkRig::VoiceSent().size() == 4; }));
    EXPECT_FALSE(voice.MicrophoneOn());
    EXPECT_FALSE(rig.link->CameraCall()->CameraOn());
    const auto sent = LinkRig::VoiceSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), MicOff), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CamOff), 1);
}

TEST(VoiceLinkMedia, FramesPicturesAndKeyFrameRequestsGoTheirWays)
{
    LinkRig rig(true);
    std::atomic<int> local { 0 };
    std::atomic<int> remote { 0 };
    QObject::connect(rig.link.get(), &VoiceLink::CameraImage, rig.link.get(),
                     [&](QObject*, const Ostrel::Media::DecodedImage&) { ++local; }, Qt::DirectConnection);
    QObject::connect(rig.link.get(), &VoiceLink::ClientCameraImage, rig.link.get(),
                     [&](QObject*, const Ostrel::Media::DecodedImage& image) {
                         EXPECT_EQ(image.Width, 32);
                         ++remote;
                     }, Qt::DirectConnection);
    // Replaces decoding with a fixed picture for any unit: 32 by 16 at four bytes a pixel, so 2048
    // bytes rented from the caller's buffers. The width of 32 is how the handler above knows the
    // picture came from here.
    rig.decoders.Behave = [](QByteArrayView, const auto& rent, const auto& onImage) {
        onImage(Ostrel::Media::DecodedImage { 32, 16, rent(32 * 16 * 4), 0 });
        return 0;
    };

    // The client's voice reaches the player's buffer.
    const rtcFrameInfo info { 48000 };
    RtcShim::FireFrame(rig.peer.VoiceInTrack(), "\xfc\xff\xfe", 3, &info);
    // The call makes this buffer on its first packet, so its presence alone shows that the frame
    // went from the track to the voice call.
    EXPECT_NE(rig.link->VoiceCallForTesting().PlaybackForTesting(), nullptr);

    // The client's camera is decoded and shown.
    const QByteArray unit = IdrUnit('a');
    RtcShim::FireFrame(rig.peer.CameraInTrack(), unit.constData(), static_cast<int>(unit.size()), nullptr);
    // Received units are decoded on another thread, hence the wait. Delivering a local picture,
    // below, previews, encodes and sends it before returning, so its counts are read at once.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return remote.load() == 1; }));

    // This side's camera is previewed and sent; the client's PLI reaches the encoder.
    ASSERT_TRUE(OstrelTest::Run(rig.link->SetCameraAsync(true)));
    rig.cameras.Last()->Deliver(Picture(64, 48));
    EXPECT_EQ(local.load(), 1);
    EXPECT_EQ(rig.SentOnTrack(rig.peer.CameraOut().Id), 1);
    // The callback and its user pointer are copied under the mutex and called after it is
    // released, since the handler may call back into the library. The pointer is what the C
    // callback uses to find its C++ object, so it has to be the one registered for this same
    // track.
    rtcPliHandlerCallbackFunc pli = nullptr;
    void* pointer = nullptr;
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        pli = RtcShim::Get().pliCallbacks[rig.peer.CameraOut().Id];
        pointer = RtcShim::Get().userPointers[rig.peer.CameraOut().Id];
    }
    ASSERT_NE(pli, nullptr);
    pli(rig.peer.CameraOut().Id, pointer);
    EXPECT_EQ(rig.encoders.KeyFrameRequests, 1);
}
