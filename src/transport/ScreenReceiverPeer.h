#pragma once

#include "IScreenPeer.h"
#include "ReceivedFrame.h"
#include "RtcPeer.h"

#include <rtc/rtc.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>

#include <cstdint>
#include <optional>

namespace Ostrel::Transport {

// The console's peer of one screen session: four receive-only H.264 screens,
// the remote computer's sound, and the session's seven data channels.
//
// FrameReceived and AudioReceived are emitted on the library's threads, one
// frame at a time per track but possibly for several tracks at once: connect
// with Qt::DirectConnection and return quickly.
class ScreenReceiverPeer : public RtcPeer, public IScreenPeer {
    Q_OBJECT
public:
    static constexpr int ScreenCount = 4;

    // A null list is an argument error naming "iceServers"; a failing library
    // call throws InvalidOperation.
    explicit ScreenReceiverPeer(const std::optional<QStringList>& iceServers, QObject* parent = nullptr);
    ~ScreenReceiverPeer() override;

    // The native ids of the two input channels, for Send.
    int InputReliableChannel() const override { return m_inputReliable; }
    int InputMotionChannel() const override { return m_inputMotion; }

    // The UTF-8 bytes of the text on a channel by its id; false after Dispose
    // or while the channel is not open. A null text is an argument error.
    bool Send(int channelId, const QString& text) override;

    // Bytes waiting in the "input-motion" channel's queue; 0 after Dispose.
    std::int32_t MotionBuffered() const override;

    // A key frame of that screen (0 to 3); anything else is ignored.
    void RequestKeyFrame(int screen) override;

    // Asks the agent to send the pointer's shape again.
    bool RequestPointerRefresh() override;

    // Screen video received, all screens together, sound excluded.
    std::int64_t ReceivedBytes() const override { return m_receivedBytes.load(std::memory_order_relaxed); }
    std::int64_t ReceivedFrames() const override { return m_receivedFrames.load(std::memory_order_relaxed); }

    // The session's view of this peer (IScreenPeer), over RtcPeer's own calls.
    void Subscribe(ScreenPeerHandlers handlers) override;
    QCoro::Task<QString> CreateOfferAsync(CancellationToken cancellation = {}) override
    {
        return RtcPeer::CreateOfferAsync(std::move(cancellation));
    }
    void ApplyAnswer(const QString& sdp) override { RtcPeer::ApplyAnswer(sdp); }
    bool SendOnChannel(const QString& label, const QString& message) override
    {
        return RtcPeer::SendOnChannel(label, message);
    }
    bool HasScreenTracks() const override;
    bool IsRelayed() const override { return RtcPeer::IsRelayed(); }
    std::shared_ptr<IFileChannel> FileChannel() override;
    void Dispose() override { RtcPeer::Dispose(); }
    bool IsDisposed() const override { return RtcPeer::IsDisposed(); }

    // The native track of a screen, or -1 (tests and diagnostics).
    int ScreenTrack(int screen) const;
    int SoundTrack() const { return m_soundTrack; }

signals:
    void FrameReceived(const Ostrel::Transport::ReceivedFrame& frame);
    void AudioReceived(const Ostrel::Transport::ReceivedFrame& frame);

private:
    static void FrameCallback(int track, const char* data, int size, const rtcFrameInfo* info, void* pointer);
    void OnFrame(int track, const char* data, int size, const rtcFrameInfo* info);

    // Written during construction only, then read without a lock.
    std::array<int, ScreenCount> m_screenTracks { -1, -1, -1, -1 };
    QHash<int, int> m_screenByTrack;
    int m_soundTrack = -1;
    int m_inputReliable = -1;
    int m_inputMotion = -1;

    std::atomic<std::int64_t> m_receivedBytes { 0 };
    std::atomic<std::int64_t> m_receivedFrames { 0 };
};

} // namespace Ostrel::Transport
