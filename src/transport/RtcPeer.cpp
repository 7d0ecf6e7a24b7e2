/*
 * Runs one libdatachannel peer connection and turns its callbacks into signals. The constructor
 * registers the peer under a numeric handle, which the library carries as user pointer and From
 * maps back to the object. Track records channels in two maps under one mutex, which sends and
 * incoming messages consult. An offer waits for candidate gathering on a shared signal, for at
 * most 5 seconds. Dispose closes the connection, removes the handle and wakes waiting offers, and
 * the destructor waits until that has finished.
 */
#include "RtcPeer.h"

#include "common/PostToUi.h"
#include "Rtc.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <QTimer>

#include <QCoroSignal>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace Ostrel::Transport {

namespace Detail {

// Completed once by the library's gathering callback; each waiter is woken on
// its own thread, never on the library's.
struct GatheringSignal {
    std::mutex mutex;
    bool complete = false;
    std::vector<Ostrel::Detail::Completion*> waiters;

    // Later calls do nothing, so gathering and Dispose may both complete it. The mutex is held
    // while posting because a waiter takes itself off the list under the same mutex.
    void Complete()
    {
        std::lock_guard lock(mutex);
        if (complete)
            return;
        complete = true;
        for (auto* waiter : waiters)
            PostTo(waiter, [waiter] { waiter->Complete(); });
    }
};

} // namespace Detail

namespace {

constexpr auto GatheringLimit = std::chrono::seconds(5);

// The user pointer is a handle into this table, not an address: a callback
// that arrives for a peer already gone finds nothing.
std::mutex g_peersMutex;
std::unordered_map<quintptr, RtcPeer*> g_peers;
// Starts at 1 because handle 0 would be the null pointer, which From rejects.
quintptr g_nextHandle = 1;

void* PointerOf(quintptr handle)
{
    return reinterpret_cast<void*>(handle);
}

void OnStateCallback(int, rtcState state, void* pointer)
{
    RtcPeer::Guard(pointer, [state](RtcPeer& peer) { emit peer.StateChanged(PeerStateFromNative(state)); });
}

} // namespace

RtcPeer::RtcPeer(const std::optional<QStringList>& iceServers, bool offerer, QObject* parent)
    : QObject(parent)
{
    if (!iceServers)
        throw ArgumentError(QStringLiteral("iceServers"));
    m_gathering = std::make_shared<Detail::GatheringSignal>();
    {
        // Registered before the connection exists, so the callbacks installed below can find the
        // peer from the start.
        std::lock_guard lock(g_peersMutex);
        m_handle = g_nextHandle++;
        g_peers.emplace(m_handle, this);
    }
    try {
        // An offerer turns automatic negotiation off, so negotiation starts with
        // SetLocalDescription in CreateOfferAsync.
        m_pc = Rtc::CreatePeerConnection(*iceServers, offerer);
        Rtc::SetUserPointer(m_pc, UserPointer());
        Rtc::SetStateChangeCallback(m_pc, &OnStateCallback);
        Rtc::SetGatheringStateChangeCallback(m_pc, [](int, rtcGatheringState state, void* pointer) {
            Guard(pointer, [state](RtcPeer& peer) { peer.OnGathering(state); });
        });
        Rtc::SetDataChannelCallback(m_pc, [](int, int channel, void* pointer) {
            Guard(pointer, [channel](RtcPeer& peer) { peer.Track(channel); });
        });
    } catch (...) {
        // The half-built peer must never be reached by a callback.
        if (m_pc >= 0) {
            // Errors during cleanup are swallowed so that the rethrow below reports the original
            // one.
            try {
                Rtc::ClosePeerConnection(m_pc);
                Rtc::DeletePeerConnection(m_pc);
            } catch (...) {
            }
        }
        std::lock_guard lock(g_peersMutex);
        g_peers.erase(m_handle);
        throw;
    }
}

RtcPeer::~RtcPeer()
{
    // Returns at once if another thread has already begun disposing, hence the wait below.
    Dispose();
    // An owner may have closed the link from a handler on the library's
    // thread; until that Dispose has unregistered us, callbacks still find us.
    std::unique_lock lock(m_disposeMutex);
    m_disposeEnded.wait(lock, [this] { return m_disposeDone; });
}

RtcPeer* RtcPeer::From(void* userPointer)
{
    if (!userPointer)
        return nullptr;
    std::lock_guard lock(g_peersMutex);
    const auto it = g_peers.find(reinterpret_cast<quintptr>(userPointer));
    return it == g_peers.end() ? nullptr : it->second;
}

void* RtcPeer::UserPointer() const
{
    return PointerOf(m_handle);
}

// The maps are filled before the message callback is installed, because OnMessage drops messages
// from a channel it cannot find.
void RtcPeer::Track(int channelId)
{
    const QString label = Rtc::GetDataChannelLabel(channelId);
    {
        std::lock_guard lock(m_channelsMutex);
        // A later channel with the same label wins in both directions.
        m_labelsById.insert(channelId, label);
        // If "files" is tracked as 5 and later as 7, sends go to 7, while messages from 5 still
        // carry the label.
        m_idsByLabel.insert(label, channelId);
    }
    Rtc::SetUserPointer(channelId, UserPointer());
    Rtc::SetMessageCallback(channelId, [](int id, const char* message, int size, void* pointer) {
        Guard(pointer, [&](RtcPeer& peer) { peer.OnMessage(id, message, size); });
    });
}

int RtcPeer::ChannelId(const QString& label) const
{
    std::lock_guard lock(m_channelsMutex);
    // -1 stands for an unknown label; senders treat it like a closed channel.
    return m_idsByLabel.value(label, -1);
}

void RtcPeer::OnGathering(int state)
{
    if (state == RTC_GATHERING_COMPLETE)
        m_gathering->Complete();
}

// The label is copied under the lock and the signal emitted after its release, so a handler can
// send on a channel, which takes the same mutex in ChannelId.
void RtcPeer::OnMessage(int channelId, const char* message, int size)
{
    QString label;
    {
        std::lock_guard lock(m_channelsMutex);
        const auto it = m_labelsById.constFind(channelId);
        if (it == m_labelsById.cend())
            return;
        label = *it;
    }
    emit MessageReceived(DataChannelMessage { label, Rtc::MessageBytes(message, size) });
}

bool RtcPeer::SendOnChannel(const QString& label, const QString& message)
{
    // Only null text is an error; empty text is sent as an empty message. Text leaves as UTF-8
    // bytes in a binary message, as in SendBinary.
    if (message.isNull())
        throw ArgumentError(QStringLiteral("message"));
    return Send(label, message.toUtf8());
}

bool RtcPeer::SendBinary(const QString& label, QByteArrayView bytes)
{
    return Send(label, bytes);
}

bool RtcPeer::Send(const QString& label, QByteArrayView bytes)
{
    if (IsDisposed())
        return false;
    const int id = ChannelId(label);
    if (id < 0)
        return false;
    try {
        // The channel can still close between this check and the send; a refusal by the library
        // then gives false too.
        if (!Rtc::IsOpen(id))
            return false;
        return Rtc::SendMessage(id, bytes);
    } catch (const RtcLibraryNotFound&) {
        return false;
    }
}

int RtcPeer::BufferedAmount(const QString& label) const
{
    if (IsDisposed())
        return 0;
    const int id = ChannelId(label);
    if (id < 0)
        return 0;
    try {
        // A negative error code counts as nothing queued.
        return std::max(0, Rtc::GetBufferedAmount(id));
    } catch (const RtcLibraryNotFound&) {
        return 0;
    }
}

bool RtcPeer::IsRelayed() const
{
    QString local;
    QString remote;
    if (!IsDisposed()) {
        try {
            Rtc::GetSelectedCandidatePair(m_pc, local, remote);
        } catch (const RtcLibraryNotFound&) {
        }
    }
    // One relayed side is enough. Both texts are empty after Dispose or without a selected pair,
    // which gives false.
    const QString relay = QStringLiteral("typ relay");
    return local.contains(relay) || remote.contains(relay);
}

QCoro::Task<QString> RtcPeer::CreateOfferAsync(CancellationToken cancellation)
{
    // Starts the gathering; the text is read back only after the wait, so that it includes the
    // candidates found.
    Rtc::SetLocalDescription(m_pc, "offer");
    co_return co_await LocalDescriptionAfterGatheringAsync(std::move(cancellation));
}

QCoro::Task<QString> RtcPeer::LocalDescriptionAfterGatheringAsync(CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    // Nothing of this object is touched after the wait: the peer may be gone by then.
    const int pc = m_pc;
    // A shared copy keeps the signal alive even if the peer is destroyed during the wait.
    const auto gathering = m_gathering;
    auto completion = std::make_unique<Ostrel::Detail::Completion>();
    bool waiting = false;
    {
        // Checking and enlisting under one lock leaves no gap in which Complete could run
        // unnoticed.
        std::lock_guard lock(gathering->mutex);
        if (!gathering->complete) {
            gathering->waiters.push_back(completion.get());
            waiting = true;
        }
    }
    if (waiting) {
        QTimer limit;
        limit.setSingleShot(true);
        // A coarse timer may fire 5 % early; the limit is a promise to the caller.
        limit.setTimerType(Qt::PreciseTimer);
        // Reaching the limit is not an error: the description is returned with the candidates
        // gathered by then.
        QObject::connect(&limit, &QTimer::timeout, completion.get(), [c = completion.get()] { c->Complete(); });
        limit.start(GatheringLimit);
        {
            // Cancellation may come from another thread, so the wake-up is posted to the
            // completion's own. The scope ends the registration before the waiter is removed.
            auto registration = cancellation.Register(
                [c = completion.get()] { PostTo(c, [c] { c->Complete(); }); });
            // Awaiting a signal that was already emitted would never resume.
            if (!completion->IsDone())
                co_await qCoro(completion.get(), &Ostrel::Detail::Completion::completed);
        }
        // Removed before completion is destroyed, so that a later Complete does not post to it.
        std::lock_guard lock(gathering->mutex);
        auto& waiters = gathering->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), completion.get()), waiters.end());
    }
    // Cancellation wakes the same wait as gathering and the limit; this check tells them apart.
    cancellation.ThrowIfCancellationRequested();
    co_return Rtc::GetLocalDescription(pc);
}

void RtcPeer::ApplyAnswer(const QString& sdp)
{
    if (sdp.isNull())
        throw ArgumentError(QStringLiteral("sdp"));
    Rtc::SetRemoteDescription(m_pc, sdp, "answer");
}

// Only the first call does the work; a later one returns at once, perhaps before the first has
// finished.
void RtcPeer::Dispose()
{
    if (m_disposed.exchange(true, std::memory_order_acq_rel))
        return;
    try {
        Rtc::ClosePeerConnection(m_pc);
        // Returns once no callback of this connection runs any more.
        Rtc::DeletePeerConnection(m_pc);
    } catch (...) {
    }
    {
        // Comes after the deletion, so callbacks raised while closing still reach the peer.
        std::lock_guard lock(g_peersMutex);
        g_peers.erase(m_handle);
    }
    // An offer still waiting for gathering need not sit out its 5 s.
    m_gathering->Complete();
    {
        // Set under the mutex so that the destructor's wait cannot miss the change.
        std::lock_guard lock(m_disposeMutex);
        m_disposeDone = true;
    }
    m_disposeEnded.notify_all();
}

} // namespace Ostrel::Transport
