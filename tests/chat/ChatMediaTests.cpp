// The chat's voice and camera side on a real voice link (over the scripted
// stand-in for the library): toggles and their answers, the link's events
// from its own threads, view counting, sharing, texts and pictures.
#include "ChatFixture.h"
#include "VoiceRig.h"

#include "App/Ostrel.App/Texts/ChatTexts.h"
#include "common/PostToUi.h"
#include "media/Audio/AudioErrors.h"
#include "media/Camera/CameraUnavailableException.h"
#include "media/Voice/DeviceSwitch.h"

#include <thread>

using namespace ChatTests;
using Ostrel::App::Texts::ChatTexts;
using Ostrel::App::ViewModels::RelayCommand;
using Ostrel::Media::CameraUnavailableException;
using Ostrel::Media::CameraUnavailableReason;
using Ostrel::Media::DeviceSwitch;

namespace {

class ChatMedia : public ChatFixture {
protected:
    // Hides the fixture's version: the technician is always Me and the argument is the question
    // asked about the microphone at start. The connections use the chat as their context, so they
    // end with it, and each slot reads the property after the change. The vectors thus hold the
    // whole sequence of states, including ones too brief for a test to poll.
    std::unique_ptr<ChatSessionViewModel> MakeChat(std::function<bool()> microphoneAtStart = {})
    {
        auto chat = std::make_unique<ChatSessionViewModel>(api, RequestId, history, std::move(microphoneAtStart), Me);
        QObject::connect(chat.get(), &ChatSessionViewModel::IsMicrophoneOnChanged, chat.get(),
            [this, c = chat.get()] { microphone.push_back(c->IsMicrophoneOn()); });
        QObject::connect(chat.get(), &ChatSessionViewModel::IsCameraOnChanged, chat.get(),
            [this, c = chat.get()] { camera.push_back(c->IsCameraOn()); });
        return chat;
    }

    // Runs the posts made so far on the UI thread (a link's events are
    // posted at the normal priority, in order).
    static void Drain(ChatSessionViewModel& chat)
    {
        // The marker is posted behind whatever is already waiting for the chat, so once it has
        // run, those posts have run too. Without it, a check that nothing changed could pass
        // merely because the event was still queued.
        bool reached = false;
        Ostrel::PostTo(&chat, [&] { reached = true; });
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return reached; }));
    }

    // A request queued on the switch after the others answers after them:
    // once it has, every earlier answer has reached the chat.
    static void Flush(Ostrel::Media::DeviceSwitch& deviceSwitch, bool on)
    {
        // This is a real request made directly on the switch, past the chat: it changes the device
        // and tells the agent, but not the chat's own toggle. Pass the state the device should end
        // in.
        OstrelTest::Run(deviceSwitch.SetAsync(on));
    }

    std::vector<bool> microphone; // IsMicrophoneOn after each change
    std::vector<bool> camera;
};

// Emits from a thread of its own, as the link's threads do.
template <typename F> void FromAnotherThread(F&& emitIt)
{
    // The join returns only after the emit is over, while the UI thread stays blocked. Work posted
    // to the chat is therefore still pending when this returns.
    std::thread other(std::forward<F>(emitIt));
    other.join();
}

} // namespace

TEST_F(ChatMedia, OnlyTheAnswerOfTheLatestMicrophoneToggleCounts)
{
    VoiceRig rig(false);
    // Declared after the rig, so the chat is destroyed first, while the link it is bound to still
    // exists. The other tests keep the same order.
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    rig.HoldVoice();

    chat->ToggleMicrophone(); // on, held while the agent is told
    // Without this wait the second toggle could come before the first request is under way, and
    // there would be no outdated answer to ignore.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.gate.Waiting() == 1; }));
    chat->ToggleMicrophone(); // off, queued behind it
    EXPECT_FALSE(chat->IsMicrophoneOn());

    // The first switch reaches "on": its answer is void.
    rig.gate.Allow(1);
    // One message was let through, so a waiting count of 1 now means the second request has
    // reached the gate and the first switch is past it.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.gate.Waiting() == 1; }));
    rig.gate.Open();
    Flush(rig.link->MicrophoneSwitch(), false);
    EXPECT_FALSE(chat->IsMicrophoneOn());
    // A third entry would mean that the late "on" had turned the toggle back on.
    EXPECT_EQ(microphone, (std::vector<bool> { true, false }));
    // The last MicOff comes from Flush, not from a toggle.
    EXPECT_EQ(rig.VoiceSent(), (std::vector<std::string> { MicOn, MicOff, MicOff }));
}

TEST_F(ChatMedia, AMicrophoneThatCannotOpenFallsBackToOffWithItsDescribedFailure)
{
    VoiceRig rig(true);
    const Ostrel::Media::Audio::AudioError refusal(
        Ostrel::Media::Audio::AudioErrorCode::AccessDenied, QStringLiteral("accès refusé"));
    // The lambda refers to the local refusal, so it must not be called after this test's scope
    // ends.
    rig.endpoints->BeforeOpen = [&](int) { throw refusal; };
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());

    chat->ToggleMicrophone();
    EXPECT_TRUE(chat->IsMicrophoneOn()) << "on at once, before the device answers";
    const QString described = DeviceSwitch::DescribeMicrophone(std::make_exception_ptr(refusal));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->ErrorMessage() == described; }));
    EXPECT_TRUE(chat->HasError());
    // The error text may be seen before the fallback is complete, so the off state is checked only
    // after the switch has answered once more.
    Flush(rig.link->MicrophoneSwitch(), false);
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_EQ(microphone.back(), false);

    // Another microphone toggle leaves the error; the camera's clears it.
    rig.endpoints->BeforeOpen = nullptr;
    chat->ToggleMicrophone();
    EXPECT_EQ(chat->ErrorMessage(), described);
    chat->ToggleCamera();
    EXPECT_EQ(chat->ErrorMessage(), std::nullopt);
    EXPECT_FALSE(chat->HasError());
    // The toggle that cleared the error also reaches the device: one camera is opened.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.cameras.Count() == 1; }));
}

TEST_F(ChatMedia, AMicrophoneSwitchThatFailsCountsAsOffWithItsDescribedFailure)
{
    VoiceRig rig(false);
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    // Here the switch request itself fails, where the test above has the device refuse to open.
    // Both must end the same way: on at once, then off with a description.
    rig.clock.Failing = true; // the switch cannot start the capture
    chat->ToggleMicrophone();
    const QString described = DeviceSwitch::DescribeMicrophone(std::make_exception_ptr(Ostrel::Media::Audio::AudioError(
        Ostrel::Media::Audio::AudioErrorCode::NoDevice, QStringLiteral("aucun micro"))));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->ErrorMessage() == described; }));
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_EQ(microphone, (std::vector<bool> { true, false }));
    rig.clock.Failing = false;
}

TEST_F(ChatMedia, ACameraThatCannotOpenFallsBackToOffWithItsDescribedFailure)
{
    VoiceRig rig(true);
    const CameraUnavailableException refusal(CameraUnavailableReason::Busy, QStringLiteral("occupée"));
    rig.cameras.Refuse = [&] { throw refusal; };
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    chat->ToggleCamera();
    // On at once; the answer may already be there when the switch was quick.
    ASSERT_FALSE(camera.empty());
    EXPECT_TRUE(camera.front());
    const QString described = DeviceSwitch::DescribeCamera(std::make_exception_ptr(refusal));
    // Waits for the message and the off state together, so the test does not depend on which of
    // them the chat sets first.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->ErrorMessage() == described && !chat->IsCameraOn(); }));
    EXPECT_EQ(camera, (std::vector<bool> { true, false }));
}

TEST_F(ChatMedia, AnAnswerOfALinkNoLongerBoundIsVoid)
{
    VoiceRig first(true);
    VoiceRig second(true, false);
    auto chat = MakeChat();
    chat->AttachVoice(first.link.get());
    first.HoldVoice();
    first.HoldCamera();
    chat->ToggleMicrophone();
    chat->ToggleCamera();
    // Both requests must be held on the first link before the chat moves to the second; otherwise
    // their answers could arrive while that link is still bound.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return first.gate.Waiting() == 1 && first.cameraGate.Waiting() == 1; }));

    chat->AttachVoice(second.link.get());
    // Binding another link resets both toggles at once, with no wait, even though the first link's
    // requests are still unanswered.
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_FALSE(chat->IsCameraOn());
    EXPECT_EQ(chat->Voice(), second.link.get());

    // Both devices of the first link reach "on"; the chat stays with the second.
    first.cameraGate.Open();
    first.gate.Open();
    // Asks for "on" again, the state already under way, so the request only marks the point where
    // the earlier microphone answer has been given. The camera gets the same treatment through the
    // link.
    Flush(first.link->MicrophoneSwitch(), true);
    OstrelTest::Run(first.link->SetCameraAsync(true));
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_FALSE(chat->IsCameraOn());
    // The single "off" comes from the rebinding; the first link's late answers add no entry.
    EXPECT_EQ(microphone, (std::vector<bool> { true, false }));
    EXPECT_EQ(camera, (std::vector<bool> { true, false }));
}

TEST_F(ChatMedia, EventsOfALinkNoLongerBoundChangeNothing)
{
    VoiceRig first(true);
    VoiceRig second(true, false);
    auto chat = MakeChat();
    chat->AttachVoice(first.link.get());

    // Raised while the first link was bound, run after the second took its place.
    Ostrel::Transport::VoiceLink* old = first.link.get();
    // The four events are raised while the first link is bound, but no event loop runs before the
    // second is attached. The chat therefore has to check, when a post runs, that its link is
    // still the bound one.
    FromAnotherThread([&] {
        emit old->MicrophoneFailed(old, QStringLiteral("ancien micro"));
        emit old->CameraFailed(old, QStringLiteral("ancienne caméra"));
        first.FromAgent(MicOn);
        first.FromAgent(CamOn);
    });
    chat->AttachVoice(second.link.get());
    // Turned on so that an outdated MicrophoneFailed would show: it would switch this microphone
    // off and leave an error.
    chat->ToggleMicrophone();
    Flush(second.link->MicrophoneSwitch(), true);
    Drain(*chat);
    EXPECT_TRUE(chat->IsMicrophoneOn());
    EXPECT_FALSE(chat->HasError());
    EXPECT_FALSE(chat->IsClientMicrophoneOn());
    EXPECT_FALSE(chat->IsClientCameraOn());

    // Once let go, the first link's events are not even posted.
    first.FromAgent(MicOff);
    first.FromAgent(MicOn);
    Drain(*chat);
    EXPECT_FALSE(chat->IsClientMicrophoneOn());

    // The bound link's failure, from its own thread, turns the microphone off.
    Ostrel::Transport::VoiceLink* bound = second.link.get();
    FromAnotherThread([&] { emit bound->MicrophoneFailed(bound, QStringLiteral("micro perdu")); });
    EXPECT_TRUE(chat->IsMicrophoneOn()) << "posted, not run on the raising thread";
    Drain(*chat);
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_EQ(chat->ErrorMessage(), QStringLiteral("micro perdu"));

    // A detached link is forgotten: its events go nowhere.
    chat->DetachVoiceLink();
    EXPECT_EQ(chat->Voice(), nullptr);
    EXPECT_FALSE(chat->HasVoice());
    // The link object still exists and still hears the agent; only the chat has stopped listening.
    second.FromAgent(MicOn);
    Drain(*chat);
    EXPECT_FALSE(chat->IsClientMicrophoneOn());
}

TEST_F(ChatMedia, TheCustomersStatesAndPicturesFollowTheLink)
{
    VoiceRig rig(true);
    rig.FromAgent(MicOn); // before binding: read from the link
    rig.decoders.Behave = [](QByteArrayView, const auto& rent, const auto& onImage) {
        // The image needs 32 * 16 * 4 = 2048 bytes and the buffer has 2112, so code that took the
        // size from the buffer instead of the dimensions would go wrong.
        QByteArray bytes = rent(32 * 16 * 4 + 64); // rented buffers may be longer
        bytes.fill(char(0x40));
        onImage(Ostrel::Media::DecodedImage { 32, 16, bytes, 0 });
        return 0;
    };
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    // Checked without waiting: binding reads the state the link already has, since the event that
    // brought it was raised before the chat listened.
    EXPECT_TRUE(chat->IsClientMicrophoneOn());
    EXPECT_FALSE(chat->HasVideo());

    rig.FromAgent(CamOn);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->IsClientCameraOn(); }));
    EXPECT_TRUE(chat->HasVideo());
    EXPECT_TRUE(chat->ClientCamera()->IsActive());
    // Counted only from here, after the camera has gone active, so turning it on is not included.
    int changes = 0;
    QObject::connect(
        chat->ClientCamera(), &Ostrel::App::ViewModels::CameraPicture::Changed, chat.get(), [&] { ++changes; });
    const QByteArray unit = OstrelTest::CameraCallFakes::IdrUnit('a');
    RtcShim::FireFrame(rig.peer.CameraInTrack(), unit.constData(), static_cast<int>(unit.size()), nullptr);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->ClientCamera()->Bitmap().isNull(); }));
    EXPECT_EQ(chat->ClientCamera()->Bitmap().size(), QSize(32, 16));
    // This is the last pixel, at the end of the 2048 bytes used. All four of its bytes are 0x40,
    // yet alpha reads 0xff: the fourth byte is ignored and the picture is opaque.
    EXPECT_EQ(chat->ClientCamera()->Bitmap().pixel(31, 15), 0xff404040u);

    // The customer's camera goes off: the picture is cleared.
    rig.FromAgent(CamOff);
    rig.FromAgent(MicOff);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsClientCameraOn() && !chat->IsClientMicrophoneOn(); }));
    EXPECT_TRUE(chat->ClientCamera()->Bitmap().isNull());
    EXPECT_FALSE(chat->ClientCamera()->IsActive());
    // One change for the picture that arrived and one for its clearing.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(chat->HasVideo());
}

TEST_F(ChatMedia, ThisSidesCameraPreviewFollowsTheToggle)
{
    VoiceRig rig(true);
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    chat->ToggleCamera();
    // The opened camera alone is not enough: the call must also report it on before a picture is
    // delivered.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.cameras.Count() == 1 && rig.link->CameraCall()->CameraOn(); }));
    EXPECT_TRUE(chat->OwnCamera()->IsActive());
    rig.cameras.Last()->Deliver(OstrelTest::CameraCallFakes::Picture(64, 48));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->OwnCamera()->Bitmap().isNull(); }));
    EXPECT_EQ(chat->OwnCamera()->Bitmap().size(), QSize(64, 48));

    chat->ToggleCamera();
    // The preview is cleared by the toggle itself, before the device has answered, so no last
    // picture stays on screen.
    EXPECT_TRUE(chat->OwnCamera()->Bitmap().isNull());
    EXPECT_FALSE(chat->OwnCamera()->IsActive());
}

TEST_F(ChatMedia, ALinkWithoutCameraLeavesTheCameraUnavailable)
{
    VoiceRig rig(false);
    auto chat = MakeChat();
    // The commands are taken before a link is bound, to show that the same objects become
    // executable later and announce it.
    RelayCommand* microphoneCommand = chat->ToggleMicrophoneCommand();
    RelayCommand* cameraCommand = chat->ToggleCameraCommand();
    int microphoneCommandChanges = 0;
    QObject::connect(
        microphoneCommand, &RelayCommand::CanExecuteChanged, chat.get(), [&] { ++microphoneCommandChanges; });
    EXPECT_FALSE(microphoneCommand->CanExecute());
    EXPECT_FALSE(cameraCommand->CanExecute());

    chat->AttachVoice(rig.link.get());
    EXPECT_TRUE(chat->HasVoice());
    EXPECT_TRUE(microphoneCommand->CanExecute());
    EXPECT_EQ(microphoneCommandChanges, 1);
    EXPECT_FALSE(chat->HasCamera());
    EXPECT_FALSE(cameraCommand->CanExecute());
    EXPECT_EQ(chat->CameraTip(), ChatTexts::CameraUnavailable());
    // Executing despite CanExecute being false must do nothing: no state change is signalled, not
    // even a brief one.
    cameraCommand->Execute();
    EXPECT_FALSE(chat->IsCameraOn());
    EXPECT_TRUE(camera.empty());

    // Null is refused with an error naming the parameter; letting a link go is done with
    // DetachVoiceLink.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { chat->AttachVoice(nullptr); }), QStringLiteral("voice"));
}

TEST_F(ChatMedia, TipsIconsAndLabelsFollowTheStates)
{
    // One row holds everything shown for both devices, so each step checks the parts that must
    // stay the same as well as those that change. Name only labels a failure.
    struct Expected {
        const char* Name;
        QString MicrophoneIcon, MicrophoneLabel, MicrophoneTip, CameraIcon, CameraLabel, CameraTip;
    };
    VoiceRig rig(true);
    auto chat = MakeChat();
    QStringList changed;
    // Records the property names in the order they are raised; the comparisons below are exact, so
    // an extra, missing or reordered notification fails.
    QObject::connect(chat.get(), &ChatSessionViewModel::PropertyChanged, chat.get(),
        [&](const QString& name) { changed.append(name); });
    const auto check = [&](const Expected& e) {
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(chat->MicrophoneIcon(), e.MicrophoneIcon);
        EXPECT_EQ(chat->MicrophoneLabel(), e.MicrophoneLabel);
        EXPECT_EQ(chat->MicrophoneTip(), e.MicrophoneTip);
        EXPECT_EQ(chat->CameraIcon(), e.CameraIcon);
        EXPECT_EQ(chat->CameraLabel(), e.CameraLabel);
        EXPECT_EQ(chat->CameraTip(), e.CameraTip);
    };
    const QString mic = QStringLiteral("micro");
    const QString micOff = QStringLiteral("micro-coupe");
    const QString cam = QStringLiteral("camera");
    const QString camOff = QStringLiteral("camera-coupee");

    // Without a link the icons and labels are those of a device that is off; only the tips tell
    // the two cases apart.
    check({ "no link", micOff, ChatTexts::Microphone(), ChatTexts::VoiceUnavailable(), camOff, ChatTexts::Camera(),
        ChatTexts::CameraUnavailable() });

    chat->AttachVoice(rig.link.get());
    check({ "bound, both off", micOff, ChatTexts::Microphone(), ChatTexts::UnmuteMicrophone(), camOff,
        ChatTexts::Camera(), ChatTexts::TurnOnCamera() });
    // Binding leaves both devices off, so no icon or label is announced, only availability and the
    // tips that depend on it.
    EXPECT_EQ(changed, (QStringList { "HasVoice", "MicrophoneTip", "HasCamera", "CameraTip" }));

    changed.clear();
    chat->ToggleMicrophone();
    chat->ToggleCamera();
    check({ "both on", mic, ChatTexts::MicrophoneOn(), ChatTexts::MuteMicrophone(), cam, ChatTexts::CameraOn(),
        ChatTexts::TurnOffCamera() });
    EXPECT_EQ(changed,
        (QStringList { "IsMicrophoneOn", "MicrophoneTip", "MicrophoneIcon", "MicrophoneLabel", "IsCameraOn",
            "CameraTip", "CameraIcon", "CameraLabel", "HasVideo" }));
    // Lets both devices really reach "on" before detaching, so the checks that follow start from a
    // settled state and not from pending requests.
    Flush(rig.link->MicrophoneSwitch(), true);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.link->CameraCall()->CameraOn(); }));

    // Detaching also resets the toggles: both were on, and the icons and labels return to off with
    // no further toggle.
    chat->DetachVoiceLink();
    check({ "detached", micOff, ChatTexts::Microphone(), ChatTexts::VoiceUnavailable(), camOff, ChatTexts::Camera(),
        ChatTexts::CameraUnavailable() });
    EXPECT_FALSE(chat->HasVideo());
}

// Two separate counts keep the devices on: open chat windows (ViewOpened, ViewClosed) and places
// showing the microphone (MicrophoneShown, MicrophoneHidden). Switching off needs both at zero,
// whichever reaches it last.
TEST_F(ChatMedia, TheDevicesStayOnWhileAnyViewShowsTheChat)
{
    VoiceRig rig(true);
    auto chat = MakeChat();
    chat->AttachVoice(rig.link.get());
    chat->ViewOpened(); // the chat window
    chat->MicrophoneShown(); // the viewer
    chat->ToggleMicrophone();
    chat->ToggleCamera();
    Flush(rig.link->MicrophoneSwitch(), true);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.link->CameraCall()->CameraOn(); }));

    // The last chat window goes; the viewer still shows the microphone.
    chat->ViewClosed();
    EXPECT_TRUE(chat->IsMicrophoneOn());
    EXPECT_TRUE(chat->IsCameraOn());

    // The viewer goes too: both switch off, and the agent hears of it.
    chat->MicrophoneHidden();
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_FALSE(chat->IsCameraOn());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !rig.link->CameraCall()->CameraOn(); }));
    // Finds the newest message of one kind by searching from the end, because microphone and
    // camera messages share one list and their relative order is not fixed. Returns an empty
    // string while none has been sent, which matches neither expected message, so the wait goes
    // on.
    const auto last = [&](const std::string& kind) {
        const auto sent = rig.VoiceSent();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->find("\"" + kind + "\"") != std::string::npos)
                return *it;
        return std::string();
    };
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return last("mic") == MicOff && last("cam") == CamOff; }));
    EXPECT_FALSE(rig.link->VoiceCallForTesting().MicrophoneOn());

    // Counts never go below zero: a stray close leaves the next open counted.
    chat->ViewClosed();
    chat->MicrophoneHidden();
    EXPECT_EQ(chat->OpenViews(), 0);
    EXPECT_EQ(chat->ShownCount(), 0);
    chat->ViewOpened();
    chat->ToggleMicrophone();
    // Had the stray close left the count at -1, the open above would only have brought it to 0,
    // and this call would switch the microphone off.
    chat->CloseMicrophoneIfUnseen();
    EXPECT_TRUE(chat->IsMicrophoneOn());

    // The chat window was the last view: closing it switches off.
    chat->ViewClosed();
    EXPECT_FALSE(chat->IsMicrophoneOn());
}

TEST_F(ChatMedia, TheMicrophoneAtStartWishIsAppliedOnceWithALinkAndAShownToggle)
{
    // Wish is what the callback answers, Asked how often it must have been called, and On the
    // state expected after the steps. Asked shows whether an "off" comes from a refusal or from a
    // question never put.
    struct Case {
        const char* Name;
        bool Wish;
        std::function<void(ChatSessionViewModel&, Ostrel::Transport::VoiceLink*)> Steps;
        int Asked;
        bool On;
    };
    const Case cases[] = {
        { "link, then shown", true,
            [](ChatSessionViewModel& chat, auto* link) {
                chat.AttachVoice(link);
                chat.MicrophoneShown();
            },
            1, true },
        { "shown, then link", true,
            [](ChatSessionViewModel& chat, auto* link) {
                chat.MicrophoneShown();
                chat.AttachVoice(link);
            },
            1, true },
        { "link without a shown toggle", true, [](ChatSessionViewModel& chat, auto* link) { chat.AttachVoice(link); },
            0, false },
        { "shown without a link", true, [](ChatSessionViewModel& chat, auto*) { chat.MicrophoneShown(); }, 0, false },
        { "closed and shown again", true,
            [](ChatSessionViewModel& chat, auto* link) {
                chat.AttachVoice(link);
                chat.MicrophoneShown();
                chat.MicrophoneHidden();
                chat.MicrophoneShown();
                chat.AttachVoice(link);
            },
            1, false },
        { "the option off", false,
            [](ChatSessionViewModel& chat, auto* link) {
                chat.MicrophoneShown();
                chat.AttachVoice(link);
                chat.MicrophoneShown();
            },
            1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VoiceRig rig(false);
        int asked = 0;
        // The chat keeps this callback, so the counter it refers to is declared before the chat
        // and outlives it. The wish is copied.
        auto chat = MakeChat([&asked, wish = c.Wish] {
            ++asked;
            return wish;
        });
        c.Steps(*chat, rig.link.get());
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(chat->IsMicrophoneOn(), c.On);
        // Asks for the expected state, so the request does not work against the chat's own; the
        // second check then shows that the switch's answer changed nothing.
        Flush(rig.link->MicrophoneSwitch(), c.On);
        EXPECT_EQ(chat->IsMicrophoneOn(), c.On);
    }
}

TEST_F(ChatMedia, ScreenViewsMoveTheCameraCallsSharing)
{
    VoiceRig rig(true);
    auto chat = MakeChat();
    // The count is kept without a link. The encoder created later starts at SharingBitrate, which
    // shows that binding passed it on.
    chat->ScreenShown(true); // before binding: told at binding
    chat->AttachVoice(rig.link.get());
    chat->ToggleCamera();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.link->CameraCall()->CameraOn(); }));
    rig.cameras.Last()->Deliver(OstrelTest::CameraCallFakes::Picture(64, 48));
    {
        // The inner scope releases the lock before the ScreenShown calls, which make the encoders
        // record new bitrates.
        std::lock_guard lock(rig.encoders.Lock);
        ASSERT_EQ(rig.encoders.Created.size(), 1u);
        EXPECT_EQ(rig.encoders.Created[0].Bitrate, Ostrel::Media::CameraCall::SharingBitrate);
    }
    chat->ScreenShown(true); // a second screen view
    chat->ScreenShown(false); // one left
    chat->ScreenShown(false); // none
    chat->ScreenShown(false); // never below zero
    chat->ScreenShown(true);
    std::lock_guard lock(rig.encoders.Lock);
    // The count starts at 1 and goes 2, 1, 0, 0, 1, giving sharing, sharing, normal, normal,
    // sharing. Each of the five calls sets the bitrate, even when it stays the same. If the fourth
    // call had taken the count to -1, the last would reach only 0 and not return to sharing.
    EXPECT_EQ(rig.encoders.Bitrates,
        (std::vector<int> { Ostrel::Media::CameraCall::SharingBitrate, Ostrel::Media::CameraCall::SharingBitrate,
            Ostrel::Media::CameraCall::Bitrate, Ostrel::Media::CameraCall::Bitrate,
            Ostrel::Media::CameraCall::SharingBitrate }));
}
