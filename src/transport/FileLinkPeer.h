#pragma once

#include "ReceivedFrame.h"
#include "RtcPeer.h"

#include <QByteArrayView>
#include <QStringList>

#include <rtc/rtc.h>

#include <cstdint>
#include <optional>

namespace Ostrel::Transport {

// The console's peer of a file link: the "files" channel and, with voice,
// the "voice" channel and the two voice tracks, and with camera as well the
// two camera tracks. The console sends on the "-tech" tracks and receives on
// the "-client" ones.
//
// VoiceReceived, CameraReceived and CameraKeyFrameRequested are emitted on
// the library's threads: connect with Qt::DirectConnection.
class FileLinkPeer : public RtcPeer {
    Q_OBJECT
public:
    // One sending track; fixed once the peer is built.
    struct SendingTrack {
        int Id = -1;
        std::uint32_t Ssrc = 0;
        std::uint32_t BaseTimestamp = 0;
    };

    // A null list is an argument error naming "iceServers". A peer that is
    // not the offerer builds no channel and no track; camera comes only with
    // voice. A failing library call throws InvalidOperation.
    FileLinkPeer(const std::optional<QStringList>& iceServers, bool offerer, bool voice, bool camera,
        QObject* parent = nullptr);
    ~FileLinkPeer() override;

    bool HasVoice() const { return m_voiceOut.Id >= 0 && m_voiceIn >= 0; }
    bool HasCamera() const { return m_cameraOut.Id >= 0 && m_cameraIn >= 0; }

    // One Opus packet at a position counted in 48 kHz samples. False, and
    // dropped, when the track is absent or not open.
    bool SendVoice(QByteArrayView packet, std::int64_t samplePosition);
    // One H.264 access unit captured at a time in 100 ns ticks.
    bool SendCamera(QByteArrayView accessUnit, std::int64_t captureTicks);

    // Asks the client for a key frame of its camera.
    void RequestCameraKeyFrame();

    bool SendMicrophoneState(bool on);
    bool SendCameraState(bool on);

    // The RTP timestamps of the next packet at a position.
    static std::uint32_t VoiceTimestamp(std::uint32_t base, std::int64_t samplePosition);
    static std::uint32_t CameraTimestamp(std::uint32_t base, std::int64_t captureTicks);

    const SendingTrack& VoiceOut() const { return m_voiceOut; }
    const SendingTrack& CameraOut() const { return m_cameraOut; }
    int VoiceInTrack() const { return m_voiceIn; }
    int CameraInTrack() const { return m_cameraIn; }

signals:
    void VoiceReceived(const Ostrel::Transport::ReceivedFrame& frame);
    void CameraReceived(const Ostrel::Transport::ReceivedFrame& frame);
    void CameraKeyFrameRequested();

private:
    static void FrameCallback(int track, const char* data, int size, const rtcFrameInfo* info, void* pointer);
    static void PliCallback(int track, void* pointer);
    void OnFrame(int track, const char* data, int size, const rtcFrameInfo* info);
    void OnPli(int track);
    bool SendOn(const SendingTrack& out, QByteArrayView bytes, std::uint32_t timestamp);
    void AddChannel(const QString& label);
    SendingTrack AddSender(const QString& label, bool video);
    int AddReceiver(const QString& label, bool video);

    // Written during construction only, then read without a lock.
    SendingTrack m_voiceOut;
    SendingTrack m_cameraOut;
    int m_voiceIn = -1;
    int m_cameraIn = -1;
};

} // namespace Ostrel::Transport
