#pragma once

#include "media/Camera/ICameraCapture.h"
#include "media/Camera/ICameraEncoder.h"
#include "media/DecodedImage.h"
#include "media/H264Decoder.h"

#include "common/TimeSource.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Ostrel::Media {

// The two-way camera of a support session: this side's camera, thinned and
// encoded, goes to the send function; the other side's access units are
// decoded on a thread of their own. Both directions drop rather than delay,
// and a doubtful received stream waits for its next IDR picture while a key
// frame is asked for, at most once a second.
//
// Lock order: the switch lock before the gate lock. The gate lock is never
// held while a camera opens or stops, nor while send or an event runs.
class CameraCall : public QObject {
    Q_OBJECT
public:
    // 100-nanosecond units.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    using SendFunction = std::function<void(const QByteArray& accessUnit, Ticks timestamp)>;
    using KeyFrameRequestFunction = std::function<void()>;
    using CameraOpener = std::function<std::unique_ptr<ICameraCapture>(ICameraCapture::FrameCallback onFrame)>;
    using EncoderFactory
        = std::function<std::unique_ptr<ICameraEncoder>(int width, int height, int frameRate, int bitrate)>;
    using DecoderFactory = std::function<std::unique_ptr<IH264Decoder>()>;

    static constexpr int FrameRate = 15;
    static constexpr int SharingFrameRate = 10;
    static constexpr int Bitrate = 300'000;
    static constexpr int SharingBitrate = 150'000;
    static constexpr int ReceiveQueueCapacity = 30;
    static constexpr int MaxRemoteWidth = 1280;
    static constexpr int MaxRemoteHeight = 960;
    static constexpr qsizetype MaxRemoteBytes = 1280 * 960 * 4;

    // A missing send or requestKeyFrame is an argument error naming it. The
    // opener defaults to the preferred system camera (and the call then
    // follows preference changes), the factories to OpenH264 and FFmpeg, the
    // clock to the system's steady clock.
    CameraCall(SendFunction send, KeyFrameRequestFunction requestKeyFrame, CameraOpener openCamera = {},
               EncoderFactory createEncoder = {}, DecoderFactory createDecoder = {}, const TimeSource* clock = nullptr,
               QObject* parent = nullptr);
    ~CameraCall() override;

    // The camera state afterwards. Switching on lets the opener's errors
    // through; after Dispose it answers false.
    bool SetCamera(bool on);
    bool CameraOn() const;
    // A screen is shared at the same time: fewer frames, a lower bit rate.
    void SetSharing(bool sharing);
    // The other side asked for a key frame.
    void RequestKeyFrame();
    // Queues a received access unit for decoding; dropped when the queue is
    // full or after Dispose. A null array is an argument error naming "accessUnit".
    void Receive(const QByteArray& accessUnit);
    // The other side's camera went off: the decoder is dropped and the next
    // picture must be an IDR one.
    void ResetReceive();
    // Stops the camera and waits up to 5 s for the decode thread.
    void Dispose();

signals:
    void CameraFaulted(QObject* sender, std::exception_ptr error);
    // The images share their buffer with the next one of the same kind: copy what you keep.
    void LocalImage(QObject* sender, const Ostrel::Media::DecodedImage& image);
    void RemoteImage(QObject* sender, const Ostrel::Media::DecodedImage& image);

private:
    void OnFrame(const CameraFrame& frame);
    std::shared_ptr<ICameraCapture> Open();
    void SwitchCamera();
    void ReportUnobservedSwitch(std::exception_ptr error);
    void DropEncoder();
    std::int64_t Now() const;

    void DecodeLoop();
    void RequestKeyFrameThrottled(std::optional<std::int64_t>& lastRequest);

    SendFunction m_send;
    KeyFrameRequestFunction m_requestKeyFrame;
    CameraOpener m_openCamera;
    EncoderFactory m_createEncoder;
    DecoderFactory m_createDecoder;
    const TimeSource* m_clock;
    const bool m_followsPreference;

    mutable std::mutex m_gate;
    std::mutex m_switch;
    std::shared_ptr<ICameraCapture> m_camera;
    std::unique_ptr<ICameraEncoder> m_encoder;
    int m_encoderWidth = 0;
    int m_encoderHeight = 0;
    bool m_disposed = false;

    std::atomic<bool> m_sharing { false };
    std::atomic<std::int64_t> m_lastFrame;
    QByteArray m_preview;

    std::mutex m_switchesLock;
    QFuture<void> m_switches;
    bool m_switchesClosed = false;
    QMetaObject::Connection m_preferenceConnection;

    // The receive queue: an empty entry resets the receive side.
    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::deque<std::optional<QByteArray>> m_queue;
    bool m_queueCompleted = false;
    std::atomic<bool> m_dropped { false };
    std::thread m_decodeThread;
    std::future<std::exception_ptr> m_decodeDone;
};

} // namespace Ostrel::Media
