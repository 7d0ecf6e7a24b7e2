#pragma once

#include "FileLinkPeer.h"

#include "media/Audio/AudioEndpoints.h"
#include "media/Camera/CameraCall.h"
#include "media/DecodedImage.h"
#include "media/Voice/DeviceSwitch.h"
#include "media/Voice/VoiceCall.h"

#include "common/TimeSource.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <memory>
#include <mutex>

namespace Ostrel::Transport {

// The voice link's devices and codecs; what is left empty is the system's.
struct VoiceLinkDevices {
    std::shared_ptr<Media::Audio::IAudioEndpoints> AudioEndpoints;
    Media::CameraCall::CameraOpener OpenCamera;
    Media::CameraCall::EncoderFactory CreateEncoder;
    Media::CameraCall::DecoderFactory CreateDecoder;
    const TimeSource* Clock = nullptr;
};

// Joins an open file link with voice to the media layer: the voice call, the
// camera call when the link has camera tracks, and a switch each for the
// microphone and the camera. The agent hears of this side's microphone and
// camera only once the device has really switched.
//
// Every event is raised on the thread that caused it (library, switch or
// media threads): handlers move to the UI thread themselves. Dispose it
// before the peer is disposed, as its devices send on the peer until then.
class VoiceLink : public QObject {
    Q_OBJECT
public:
    using Devices = VoiceLinkDevices;

    explicit VoiceLink(FileLinkPeer& peer, Devices devices = {}, QObject* parent = nullptr);
    ~VoiceLink() override;

    // SetAsync completes with the state the microphone reached.
    Media::DeviceSwitch& MicrophoneSwitch() { return *m_microphoneSwitch; }
    // Null when the link has no camera.
    Media::CameraCall* CameraCall() const { return m_cameraCall.get(); }
    // Completes with the state the camera reached; false at once without camera.
    QCoro::Task<bool> SetCameraAsync(bool on);

    // The client's states as its last messages told them; off at first.
    bool ClientMicrophoneOn() const { return m_clientMicrophone.load(); }
    bool ClientCameraOn() const { return m_clientCamera.load(); }

    // Stops the camera call, then the voice call; the peer stays.
    void Dispose();

    Media::VoiceCall& VoiceCallForTesting() const { return *m_voiceCall; }

signals:
    void ClientMicrophoneChanged(QObject* sender, bool on);
    void MicrophoneFailed(QObject* sender, const QString& text);
    void ClientCameraChanged(QObject* sender, bool on);
    void CameraFailed(QObject* sender, const QString& text);
    // This side's camera picture and the client's; each shares its buffer with the next one.
    void CameraImage(QObject* sender, const Ostrel::Media::DecodedImage& image);
    void ClientCameraImage(QObject* sender, const Ostrel::Media::DecodedImage& image);

private:
    // What the switches' apply functions reach; they may run after the link
    // is gone, so they hold this and find nothing once it is cleared.
    struct Reach {
        std::mutex Lock;
        FileLinkPeer* Peer = nullptr;
        VoiceLink* Link = nullptr;
    };

    void OnMessage(const DataChannelMessage& message);

    QPointer<FileLinkPeer> m_peer;
    std::shared_ptr<Reach> m_reach;
    std::shared_ptr<Media::VoiceCall> m_voiceCall;
    std::unique_ptr<Media::DeviceSwitch> m_microphoneSwitch;
    std::shared_ptr<Media::CameraCall> m_cameraCall;
    std::unique_ptr<Media::DeviceSwitch> m_cameraSwitch;
    std::atomic<bool> m_clientMicrophone { false };
    std::atomic<bool> m_clientCamera { false };
};

} // namespace Ostrel::Transport
