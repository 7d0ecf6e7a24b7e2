/*
 * Wires a peer's voice, camera and message signals to the media calls, and the media calls'
 * packets back to the peer. Switching a device runs through a DeviceSwitch, whose apply function
 * changes the device first and then reports the state reached to the agent. Those functions can
 * outlive the link, so they share a Reach whose pointers the destructor clears under its lock. The
 * client's own states arrive as "voice" messages and are kept in atomics, as the signals are
 * handled on the thread that raised them.
 */
#include "VoiceLink.h"

#include "contracts/Files/VoiceProtocol.h"

#include "common/Trace.h"

#include <new>

namespace Ostrel::Transport {

using Contracts::Files::VoiceProtocol;
using Media::DeviceSwitch;

VoiceLink::VoiceLink(FileLinkPeer& peer, Devices devices, QObject* parent)
    : QObject(parent)
    , m_peer(&peer)
    , m_reach(std::make_shared<Reach>())
{
    m_reach->Peer = &peer;
    m_reach->Link = this;

    // Voice out.
    FileLinkPeer* sender = &peer;
    m_voiceCall = std::make_shared<Media::VoiceCall>(
        [sender](const QByteArray& packet, qint64 samplePosition) { sender->SendVoice(packet, samplePosition); },
        devices.AudioEndpoints, devices.Clock);

    // The agent learns the state the microphone really reached.
    m_microphoneSwitch = std::make_unique<DeviceSwitch>([reach = m_reach, voice = m_voiceCall](bool on) {
        // The device is switched before the lock is taken, so a slow device does not block the
        // link's destructor. The captured shared pointer keeps the voice call alive meanwhile.
        const bool reached = voice->SetMicrophone(on);
        std::lock_guard lock(reach->Lock);
        // The lock is held during the send too, so the destructor cannot clear the pointer between
        // the test and its use.
        if (reach->Peer)
            reach->Peer->SendMicrophoneState(reached);
        return reached;
    });

    // 3, 4. Voice failures.
    connect(m_voiceCall.get(), &Media::VoiceCall::Faulted, this,
            [](QObject*, std::exception_ptr error) { Trace(QStringLiteral("Discussion vocale : "), error); },
            Qt::DirectConnection);
    connect(m_voiceCall.get(), &Media::VoiceCall::MicrophoneFaulted, this,
            [this](QObject*, std::exception_ptr error) {
                // The signal depends on Fail returning true; otherwise the fault is not passed on.
                if (m_microphoneSwitch->Fail())
                    emit MicrophoneFailed(this, DeviceSwitch::DescribeMicrophone(error));
            },
            Qt::DirectConnection);

    // Voice in.
    connect(&peer, &FileLinkPeer::VoiceReceived, this,
            [voice = m_voiceCall](const ReceivedFrame& frame) { voice->Receive(frame.Data, frame.RtpTimestamp); },
            Qt::DirectConnection);

    // Without a camera, m_cameraCall and m_cameraSwitch stay null, and OnMessage, SetCameraAsync
    // and Dispose test for that.
    if (peer.HasCamera()) {
        // Camera out and the requests for the client's key frames.
        m_cameraCall = std::make_shared<Media::CameraCall>(
            [sender](const QByteArray& accessUnit, Media::CameraCall::Ticks time) {
                sender->SendCamera(accessUnit, time.count());
            },
            [sender] { sender->RequestCameraKeyFrame(); }, std::move(devices.OpenCamera),
            std::move(devices.CreateEncoder), std::move(devices.CreateDecoder), devices.Clock);

        // A camera that cannot go on is reported and the agent told "off".
        m_cameraSwitch = std::make_unique<DeviceSwitch>([reach = m_reach, camera = m_cameraCall](bool on) {
            // Stays false when SetCamera throws, so the agent is told "off" and the switch gets
            // false as its result.
            bool reached = false;
            std::exception_ptr failure;
            try {
                reached = camera->SetCamera(on);
            } catch (const std::bad_alloc&) {
                // Running out of memory is not treated as a camera failure: it leaves the function
                // with neither a signal nor a state message.
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            // Directly connected CameraFailed handlers run while this lock is held. They must not
            // destroy the link, whose destructor takes the same non-recursive mutex.
            std::lock_guard lock(reach->Lock);
            if (failure && reach->Link)
                emit reach->Link->CameraFailed(reach->Link, DeviceSwitch::DescribeCamera(failure));
            if (reach->Peer)
                reach->Peer->SendCameraState(reached);
            return reached;
        });

        // 8, 9. Camera failures and pictures.
        connect(m_cameraCall.get(), &Media::CameraCall::CameraFaulted, this,
                [this](QObject*, std::exception_ptr error) {
                    if (m_cameraSwitch->Fail())
                        emit CameraFailed(this, DeviceSwitch::DescribeCamera(error));
                },
                Qt::DirectConnection);
        connect(m_cameraCall.get(), &Media::CameraCall::LocalImage, this,
                [this](QObject*, const Media::DecodedImage& image) { emit CameraImage(this, image); },
                Qt::DirectConnection);
        connect(m_cameraCall.get(), &Media::CameraCall::RemoteImage, this,
                [this](QObject*, const Media::DecodedImage& image) { emit ClientCameraImage(this, image); },
                Qt::DirectConnection);

        // Camera in, and the client's picture-loss indications.
        connect(&peer, &FileLinkPeer::CameraReceived, this,
                [camera = m_cameraCall](const ReceivedFrame& frame) {
                    // A frame with null data is skipped; an empty but non-null one still reaches
                    // the decoder side.
                    if (!frame.Data.isNull())
                        camera->Receive(frame.Data);
                },
                Qt::DirectConnection);
        connect(&peer, &FileLinkPeer::CameraKeyFrameRequested, this,
                [camera = m_cameraCall] { camera->RequestKeyFrame(); }, Qt::DirectConnection);
    }

    // Connected last, because OnMessage reads m_cameraCall and must find it in its final state.
    connect(&peer, &RtcPeer::MessageReceived, this, [this](const DataChannelMessage& message) { OnMessage(message); },
            Qt::DirectConnection);
}

VoiceLink::~VoiceLink()
{
    // No peer handler may reach the members while they go.
    if (m_peer)
        disconnect(m_peer, nullptr, this, nullptr);
    {
        // Waits for a switch that is reporting at this moment. Once the pointers are cleared, a
        // later apply can still change its device but sends and signals nothing.
        std::lock_guard lock(m_reach->Lock);
        m_reach->Peer = nullptr;
        m_reach->Link = nullptr;
    }
    // Runs even if the owner has already called Dispose, so both media calls must accept being
    // disposed twice.
    Dispose();
}

void VoiceLink::OnMessage(const DataChannelMessage& message)
{
    if (message.Label != QStringLiteral("voice"))
        return;
    bool on = false;
    // A repeated state is ignored: with the microphone already on, another "on" raises no signal.
    // As both states start off, a first "off" is silent too.
    if (VoiceProtocol::TryParseState(message.Data, "mic", on) && on != m_clientMicrophone.load()) {
        m_clientMicrophone.store(on);
        emit ClientMicrophoneChanged(this, on);
        return;
    }
    // On a link without a camera, "cam" messages are ignored and ClientCameraOn stays false.
    if (!m_cameraCall)
        return;
    if (VoiceProtocol::TryParseState(message.Data, "cam", on) && on != m_clientCamera.load()) {
        // Stored before the signal, so a handler that reads ClientCameraOn sees the new value.
        m_clientCamera.store(on);
        // Its next pictures start a new stream: wait for a key frame.
        if (!on)
            m_cameraCall->ResetReceive();
        emit ClientCameraChanged(this, on);
    }
}

QCoro::Task<bool> VoiceLink::SetCameraAsync(bool on)
{
    // No switch means no camera: the task completes without suspending.
    if (!m_cameraSwitch)
        co_return false;
    const bool reached = co_await m_cameraSwitch->SetAsync(on);
    co_return reached;
}

void VoiceLink::Dispose()
{
    // Stops the camera before the voice; the voice call needs no test, as the constructor always
    // creates it.
    if (m_cameraCall)
        m_cameraCall->Dispose();
    m_voiceCall->Dispose();
}

} // namespace Ostrel::Transport
