#pragma once

#include "IScreenSession.h"
#include "IScreenStreamOwner.h"
#include "LatencyReport.h"
#include "ReportTimer.h"
#include "ScreenImage.h"
#include "ScreenSound.h"
#include "SessionTiming.h"

#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "contracts/Screen/ClipboardImageProtocol.h"
#include "contracts/Screen/LatencyProtocol.h"
#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ResolutionProtocol.h"
#include "contracts/Screen/ScreenInfo.h"
#include "contracts/Texts/CodedText.h"
#include "media/H264Decoder.h"
#include "transport/IScreenPeer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Ostrel::Client {
class ApiClient;
}

namespace Ostrel::Transport {
class FileTransferEngine;
class TimerResolution;
} // namespace Ostrel::Transport

namespace Ostrel::App::Core::Realtime {

class ScreenStream;
class SessionRecorder;

// What a screen session is built from; tests replace the peer and the
// decoder. Defaults: ScreenReceiverPeer, the FFmpeg decoder, the system clock.
struct ScreenViewerParts {
    // The relay list as the server gave it (absent is an argument error of the peer).
    std::function<std::unique_ptr<Transport::IScreenPeer>(const std::optional<QStringList>& iceServers)> CreatePeer;
    std::function<std::unique_ptr<Media::IH264Decoder>()> CreateDecoder;
    // The player of the customer's sound over its playback buffer.
    ScreenSound::PlayerFactory CreatePlayer;
    const TimeSource* Time = &TimeSource::System();
};

// One live screen session with the customer's computer for one support
// request: the peer, its file engine, the recorder when the server asks for
// one, a decode stream per remote screen and the image buffer pool.
//
// Operations run on the thread that created the viewer (the UI thread).
// Events are raised on the thread that produced them (the peer's threads, a
// decode thread, the recorder's thread), each with the viewer as its first
// argument: connect with a context object on the receiving side.
class ScreenViewer : public IScreenSession, public IScreenStreamOwner {
    Q_OBJECT

public:
    static constexpr int PoolLimit = 8;
    static constexpr std::chrono::seconds StopScreenLimit { 3 };
    static constexpr std::chrono::milliseconds ReportInterval { 1000 };

    // A null api is an argument error naming "api". Connects nothing. The
    // api client and the time source outlive the viewer.
    ScreenViewer(Client::ApiClient* api, QUuid requestId, ScreenViewerParts parts = {}, QObject* parent = nullptr);
    ~ScreenViewer() override;

    // Starts the session once: relay list, peer, file engine, offer, the
    // server's answer, recorder, answer applied. Nothing waits for the
    // connection. Fails on a disposed viewer and on a second call.
    QCoro::Task<void> StartAsync(CancellationToken cancellation = {}) override;
    // Ends the session; a second call returns at once. Never fails because of
    // the start-up or the server.
    QCoro::Task<void> DisposeAsync() override;

    // The technician's choices, sent to the agent.
    void Show(QList<std::int32_t> screens) override;
    void RequestFullImage() override;
    void SetControl(bool on) override;
    void SetQuality(std::int32_t mode) override;
    void SetPlainBackground(bool plain) override;
    void SetAudio(bool on) override;
    void SetVolume(double level) override;

    // Input on "input-reliable".
    void SendButton(std::int32_t screen, double x, double y, std::int32_t button, bool down) override;
    void HideGuide() override;
    bool WakeDisplay() override;
    bool SendClipboard(const QString& message) override;
    bool SendClipboard(const QStringList& messages) override;

    // Resolutions.
    std::optional<Contracts::Screen::ScreenResolutions> ResolutionsOf(std::int32_t screen) const override;
    bool SetResolution(std::int32_t screen, Contracts::Screen::ScreenSize size) override;
    bool RestoreResolution(std::int32_t screen) override;

    // Throttled through the screen's stream when it has one, else straight to the peer.
    void RequestKeyFrame(int screen);

    // Latency and receiver reports. ImageShown: the view drew the image (UI thread).
    LatencyReport Latency() const override { return m_timing.Latency(); }
    void ImageShown(const ScreenImage& image) override;
    // Clamped to 200 ms .. 1 s; the report timer follows in place.
    void SetReportInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds CurrentReportInterval() const { return m_timing.ReportInterval(); }
    // The report timer's tick: the receiver report, a ping at most once a
    // second, and the pointer shape asked for until one came.
    void SendReport();

    // The image buffer pool: at most PoolLimit buffers kept.
    QByteArray Rent(qsizetype size) override;
    void ReturnBuffer(QByteArray buffer) override;

    // Identity and links.
    QUuid RequestId() const override { return m_requestId; }
    std::optional<QUuid> SessionId() const;
    Transport::IScreenPeer* Peer() const override { return m_peer.load(std::memory_order_acquire); }
    Transport::FileTransferEngine* Files() const override { return m_files.load(std::memory_order_acquire); }
    bool IsRecording() const override { return m_recorder.load(std::memory_order_acquire) != nullptr; }

    // The agent's layout.
    QList<Contracts::Screen::ScreenInfo> Screens() const;
    bool SupportsGuide() const override { return m_supportsGuide.load(); }
    bool SupportsPlainBackground() const override { return m_supportsPlainBackground.load(); }
    bool SupportsClipboardFiles() const override { return m_supportsClipboardFiles.load(); }
    bool SupportsClipboardImages() const override { return m_supportsClipboardImages.load(); }
    bool SupportsResolution() const { return m_supportsResolution.load(); }
    std::int32_t AnnotationLevel() const override { return m_annotationLevel.load(); }

    // The agent's reports.
    std::optional<Contracts::Texts::CodedText> Unavailable() const override;
    std::optional<Contracts::Screen::SenderRate> Rate() const override;
    std::optional<QString> Route() const override;
    std::optional<QString> RouteText() const override;

    // The technician's choices.
    QList<std::int32_t> ShownScreens() const;
    bool ControlEnabled() const override { return m_controlEnabled.load(); }
    std::int32_t Quality() const { return m_quality.load(); }
    bool PlainBackground() const { return m_plainBackground.load(); }
    bool AudioEnabled() const { return m_sound.Enabled(); }
    float Volume() const { return m_sound.Volume(); }

    std::int64_t DecodedImages() const { return m_decodedImages.load(); }
    std::int64_t DecodeFailures() const override { return m_decodeFailures.load(); }
    std::int64_t SkippedFrames() const { return m_skippedFrames.load(); }
    bool PointerShapeReceived() const { return m_pointerShapeReceived.load(); }
    bool IsDisposed() const { return m_disposed.load() != 0; }

    // IScreenStreamOwner: what the decode streams use of the session.
    const TimeSource& Clock() const override { return *m_time; }
    std::chrono::steady_clock::time_point SessionOrigin() const override { return m_origin; }
    CancellationToken ClosingToken() const override { return m_closing.Token(); }
    std::unique_ptr<Media::IH264Decoder> CreateDecoder() override;
    QueueDelayEstimate CreateQueueDelayEstimator() override;
    void NoteQueueDelay(int milliseconds) override;
    std::optional<SessionTime> CaptureTime(int screen, std::uint32_t rtpTimestamp) override;
    void AddLatency(Ring ring, double milliseconds) override;
    void CountSkippedFrame() override { m_skippedFrames.fetch_add(1); }
    void CountDecodeFailure() override { m_decodeFailures.fetch_add(1); }
    void CountDecodedImage() override { m_decodedImages.fetch_add(1); }
    void RequestPeerKeyFrame(int screen) override;
    bool DeliverImage(const ScreenImage& image) override;

private:
    struct StartState;

    QCoro::Task<void> RunStartupAsync(CancellationToken cancellation);
    QCoro::Task<void> AwaitStartAsync(std::shared_ptr<StartState> state);

    // Peer callbacks (the library's threads).
    void OnFrame(const Transport::ReceivedFrame& frame);
    void OnAudio(const Transport::ReceivedFrame& frame);
    void OnState(Transport::PeerState state);
    void OnMessage(const Transport::DataChannelMessage& message);
    void OnScreenFeedback(const QByteArray& bytes);
    void OnInput(const QByteArray& bytes);
    void OnLayout(QList<Contracts::Screen::ScreenInfo> screens, bool guide, bool clipboardFiles, bool clipboardImages,
                  bool plain, bool resolution, std::int32_t annotations);
    void OnPointerPosition(const Contracts::Screen::PointerPosition& position);
    void OnPong(std::int32_t id, const QList<Contracts::Screen::ScreenClock>& clocks,
                std::optional<std::int32_t> reportIntervalMilliseconds);
    void StopAudio();

    ScreenStream* StreamOf(int screen);
    ScreenStream* ExistingStream(int screen) const;
    std::vector<ScreenStream*> AllStreams() const;
    bool SendFeedback(const QString& message);
    bool SendInput(const QString& message);
    void CloseFiles(const QString& code, const QString& text);

    Client::ApiClient* const m_api;
    const QUuid m_requestId;
    ScreenViewerParts m_parts;
    const TimeSource* const m_time;
    const std::chrono::steady_clock::time_point m_origin;

    mutable std::mutex m_sessionMutex;
    std::optional<QUuid> m_sessionId;

    // Owned here until the viewer goes, so that a callback already running
    // never meets a freed object; the atomics are what other threads read.
    std::unique_ptr<Transport::IScreenPeer> m_peerOwner;
    std::atomic<Transport::IScreenPeer*> m_peer { nullptr };
    std::unique_ptr<Transport::FileTransferEngine> m_filesOwner;
    std::atomic<Transport::FileTransferEngine*> m_files { nullptr };
    std::unique_ptr<SessionRecorder> m_recorderOwner;
    std::atomic<SessionRecorder*> m_recorder { nullptr };

    // Layout, published whole under the lock.
    mutable std::mutex m_layoutMutex;
    QList<Contracts::Screen::ScreenInfo> m_screens;
    QList<std::int32_t> m_shownScreens { 0 };
    std::map<int, Contracts::Screen::ScreenResolutions> m_resolutions;
    std::atomic<bool> m_supportsGuide { false };
    std::atomic<bool> m_supportsPlainBackground { false };
    std::atomic<bool> m_supportsClipboardFiles { false };
    std::atomic<bool> m_supportsClipboardImages { true };
    std::atomic<bool> m_supportsResolution { false };
    std::atomic<std::int32_t> m_annotationLevel { 0 };

    mutable std::mutex m_reportsMutex;
    std::optional<Contracts::Texts::CodedText> m_unavailable;
    std::optional<Contracts::Screen::SenderRate> m_rate;
    std::optional<QString> m_route;
    std::optional<QString> m_routeText;

    std::atomic<bool> m_controlEnabled { true };
    std::atomic<std::int32_t> m_quality { 0 };
    std::atomic<bool> m_plainBackground { true };

    // One slot per screen, filled once by the first frame of that screen.
    mutable std::mutex m_streamsMutex;
    std::array<std::atomic<ScreenStream*>, 4> m_streams {};
    std::vector<std::unique_ptr<ScreenStream>> m_streamOwners;

    std::mutex m_poolMutex;
    std::vector<QByteArray> m_pool;

    std::atomic<std::int64_t> m_decodedImages { 0 };
    std::atomic<std::int64_t> m_decodeFailures { 0 };
    std::atomic<std::int64_t> m_skippedFrames { 0 };

    std::array<std::atomic<std::int64_t>, 4> m_pointerSequences;
    std::atomic<bool> m_pointerShapeReceived { false };

    std::mutex m_clipboardMutex;
    Contracts::Screen::ClipboardImageAssembler m_clipboardImages;

    std::shared_ptr<StartState> m_start;
    CancellationTokenSource m_closing;
    std::atomic<int> m_disposed { 0 };
    std::unique_ptr<Transport::TimerResolution> m_timerResolution;

    // Clock sync, latency rings and report state; the customer's sound.
    SessionTiming m_timing { *m_time, m_origin };
    ScreenSound m_sound { m_parts.CreatePlayer, m_closing.Token() };
    // Made by the start-up; disposed (not freed) by disposal, so that a late
    // interval change meets a stopped timer.
    std::unique_ptr<ReportTimer> m_reportTimerOwner;
    std::atomic<ReportTimer*> m_reportTimer { nullptr };
};

} // namespace Ostrel::App::Core::Realtime

