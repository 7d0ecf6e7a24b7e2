#pragma once

#include "DataChannelMessage.h"
#include "PeerState.h"

#include "common/CancellationToken.h"

#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace Ostrel::Transport {

namespace Detail {
struct GatheringSignal;
}

// The common base of the console's WebRTC peers: one native connection, its
// data channels by label, and the library's callbacks turned into two signals.
//
// StateChanged and MessageReceived are emitted on the library's threads:
// connect with Qt::DirectConnection, return quickly and post anything that
// touches view state. What a handler throws is dropped.
//
// The native connection is closed and deleted (which waits for running
// callbacks) in Dispose, at the latest in the destructor; derived peers call
// Dispose in their own destructor, before their members go.
class RtcPeer : public QObject {
    Q_OBJECT
public:
    ~RtcPeer() override;
    RtcPeer(const RtcPeer&) = delete;
    RtcPeer& operator=(const RtcPeer&) = delete;

    // The live peer that the library's user pointer designates, else null.
    static RtcPeer* From(void* userPointer);

    // Runs a callback's work on the peer behind the user pointer; nothing
    // without one, and nothing that the work throws goes back to the library.
    template <typename Work>
    static void Guard(void* userPointer, Work&& work) noexcept
    {
        try {
            if (auto* peer = From(userPointer))
                work(*peer);
        } catch (...) {
        }
    }

    // The UTF-8 bytes of the text on the channel of that label. False, sending
    // nothing, after Dispose, for an unknown label or a channel not open.
    bool SendOnChannel(const QString& label, const QString& message);
    bool SendBinary(const QString& label, QByteArrayView bytes);
    // The send-queue size of the channel of that label; 0 after Dispose, for
    // an unknown label or when the library gives none.
    int BufferedAmount(const QString& label) const;

    // True when the selected pair runs through a TURN relay.
    bool IsRelayed() const;

    // One complete offer with every candidate gathered (no trickle).
    QCoro::Task<QString> CreateOfferAsync(CancellationToken cancellation = {});
    void ApplyAnswer(const QString& sdp);

    void Dispose();
    bool IsDisposed() const { return m_disposed.load(std::memory_order_acquire); }
    int PeerConnectionId() const { return m_pc; }

signals:
    void StateChanged(Ostrel::Transport::PeerState state);
    void MessageReceived(const Ostrel::Transport::DataChannelMessage& message);

protected:
    // A null list is an argument error naming "iceServers".
    RtcPeer(const std::optional<QStringList>& iceServers, bool offerer, QObject* parent = nullptr);

    // Registers a channel (created here or opened by the agent).
    void Track(int channelId);
    // The channel id of a label, or -1.
    int ChannelId(const QString& label) const;
    void* UserPointer() const;

    // Waits at most 5 s for gathering to complete, then reads the local description.
    QCoro::Task<QString> LocalDescriptionAfterGatheringAsync(CancellationToken cancellation);

private:
    void OnState(int state);
    void OnGathering(int state);
    void OnMessage(int channelId, const char* message, int size);
    bool Send(const QString& label, QByteArrayView bytes);

    quintptr m_handle = 0;
    int m_pc = -1;
    std::atomic<bool> m_disposed { false };
    // Set once Dispose has run to its end, for a destructor that must not
    // free the peer under a Dispose still running on another thread.
    std::mutex m_disposeMutex;
    std::condition_variable m_disposeEnded;
    bool m_disposeDone = false;
    std::shared_ptr<Detail::GatheringSignal> m_gathering;

    mutable std::mutex m_channelsMutex;
    QHash<int, QString> m_labelsById;
    QHash<QString, int> m_idsByLabel;
};

} // namespace Ostrel::Transport
