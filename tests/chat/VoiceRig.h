#pragma once

// A real voice link over a file-link peer on the transport tests' scripted
// stand-in for the library, with fake audio endpoints, cameras and codecs;
// a gate holds what the link sends on its "voice" channel until the test
// lets it through.
#include "audio/FakeEndpoints.h"
#include "cameracall/CameraCallFakes.h"
#include "shim/RtcShim.h"

#include "media/Audio/AudioDevices.h"
#include "transport/FileLinkPeer.h"
#include "transport/Rtc.h"
#include "transport/VoiceLink.h"

#include "media/Audio/AudioErrors.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ChatTests {

// Lets through as many held calls as the test allows; open lets all through.
class Gate {
public:
    void Pass()
    {
        std::unique_lock lock(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open || m_allowed > 0; });
        --m_waiting;
        if (!m_open)
            --m_allowed;
    }
    void Allow(int count = 1)
    {
        std::lock_guard lock(m_lock);
        m_allowed += count;
        m_changed.notify_all();
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int Waiting()
    {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_allowed = 0;
    int m_waiting = 0;
    bool m_open = false;
};

// The rig's clock; while Failing is set, reading it fails as a microphone
// that is not there does, on whichever thread reads it (the switch's, when
// it starts a capture).
class RigClock : public OstrelTest::StepClock {
public:
    std::chrono::steady_clock::time_point Now() const override
    {
        if (Failing.load())
            throw Ostrel::Media::Audio::AudioError(
                Ostrel::Media::Audio::AudioErrorCode::NoDevice, QStringLiteral("aucun micro"));
        return StepClock::Now();
    }
    std::atomic<bool> Failing { false };
};

struct VoiceRig {
    // First, so that they outlive every thread the link ran.
    Gate gate;
    Gate cameraGate;
    OstrelTest::CameraCallFakes::CameraShelf cameras;
    OstrelTest::CameraCallFakes::EncoderLog encoders;
    OstrelTest::CameraCallFakes::DecoderLog decoders;
    RigClock clock;
    std::shared_ptr<AudioTests::FakeEndpoints> endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    Ostrel::Transport::FileLinkPeer peer;
    int voiceChannel = -1;
    std::unique_ptr<Ostrel::Transport::VoiceLink> link;

    // The first rig of a test resets the stand-in; later ones join it.
    explicit VoiceRig(bool camera, bool first = true)
        : peer((Setup(first), QStringList {}), true, true, camera)
    {
        {
            std::lock_guard guard(RtcShim::Get().mutex);
            for (const auto& [id, label] : RtcShim::Get().labels)
                if (label == "voice" && id > voiceChannel)
                    voiceChannel = id;
            RtcShim::Get().open[voiceChannel] = true;
            RtcShim::Get().open[peer.CameraOut().Id] = true;
            RtcShim::Get().open[peer.VoiceOut().Id] = true;
        }
        Ostrel::Transport::VoiceLinkDevices devices;
        devices.AudioEndpoints = endpoints;
        devices.OpenCamera = cameras.Opener();
        devices.CreateEncoder = encoders.Factory();
        devices.CreateDecoder = decoders.Factory();
        devices.Clock = &clock;
        link = std::make_unique<Ostrel::Transport::VoiceLink>(peer, std::move(devices));
    }
    ~VoiceRig()
    {
        {
            std::lock_guard guard(RtcShim::Get().mutex);
            RtcShim::Get().beforeSend = nullptr;
        }
        gate.Open();
        cameraGate.Open();
        link->Dispose();
        link.reset();
        peer.Dispose();
    }

    static void Setup(bool first)
    {
        Ostrel::Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
        if (first)
            rtcShimReset();
        Ostrel::Media::Audio::AudioDevices::Prefer(std::nullopt, std::nullopt);
    }

    // Holds every state this link sends its agent until the gate lets it by:
    // the microphone switch answers only then.
    void HoldVoice()
    {
        const int channel = voiceChannel;
        std::lock_guard guard(RtcShim::Get().mutex);
        RtcShim::Get().beforeSend = [this, channel](int id, const char*, int) {
            if (id == channel)
                gate.Pass();
        };
    }
    // The camera opens only when the camera gate lets it.
    void HoldCamera()
    {
        cameras.Refuse = [this] { cameraGate.Pass(); };
    }

    // What went out on this link's "voice" channel, in order.
    std::vector<std::string> VoiceSent() const
    {
        std::lock_guard guard(RtcShim::Get().mutex);
        std::vector<std::string> texts;
        for (const auto& sent : RtcShim::Get().sent)
            if (sent.id == voiceChannel)
                texts.push_back(sent.bytes);
        return texts;
    }
    // The agent's message on this link's "voice" channel, as the library's
    // thread would deliver it.
    void FromAgent(const std::string& text) const
    {
        RtcShim::FireMessage(voiceChannel, text.data(), static_cast<int>(text.size()));
    }
};

inline const std::string MicOn = R"({"v":1,"t":"mic","on":1})";
inline const std::string MicOff = R"({"v":1,"t":"mic","on":0})";
inline const std::string CamOn = R"({"v":1,"t":"cam","on":1})";
inline const std::string CamOff = R"({"v":1,"t":"cam","on":0})";

} // namespace ChatTests
