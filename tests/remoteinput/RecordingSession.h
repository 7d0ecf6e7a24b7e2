// A screen session that keeps what the input sends, as (channel, text), with
// a motion channel whose queued bytes the test sets.
#pragma once

#include "App/Ostrel.App.Core/Realtime/IInputSession.h"
#include "contracts/Screen/InputProtocol.h"
#include "transport/IScreenPeer.h"

#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <vector>

namespace RemoteInputTest {

// Stands in for a live screen connection so that tests can compare exactly what was sent. The
// session hands out its peer while hasPeer is set; buttons and the guide's end pass through the
// session, which calls the same Send that other callers reach through the peer. Accepted messages
// land in one list, in call order across both channels. Tests steer the outcome through hasPeer,
// failing and motionBuffered.
class RecordingPeer : public Ostrel::Transport::IScreenPeer {
public:
    static constexpr int Reliable = 3;
    static constexpr int Motion = 4;

    bool Send(int channelId, const QString& text) override
    {
        // A refused message leaves no trace in either list.
        if (failing)
            return false;
        sent.append({ channelId == Reliable ? QStringLiteral("input-reliable")
                          : channelId == Motion ? QStringLiteral("input-motion")
                                                : QStringLiteral("?"),
            text });
        // Appended together with the message, so times[k] belongs to sent[k] until a test clears
        // one list alone.
        times.push_back(std::chrono::steady_clock::now());
        return true;
    }
    int InputReliableChannel() const override { return Reliable; }
    int InputMotionChannel() const override { return Motion; }
    std::int32_t MotionBuffered() const override { return motionBuffered; }

    void Subscribe(Ostrel::Transport::ScreenPeerHandlers) override { }
    QCoro::Task<QString> CreateOfferAsync(Ostrel::CancellationToken) override { co_return QString(); }
    void ApplyAnswer(const QString&) override { }
    bool SendOnChannel(const QString&, const QString&) override { return false; }
    void RequestKeyFrame(int) override { }
    bool RequestPointerRefresh() override { return false; }
    bool HasScreenTracks() const override { return true; }
    bool IsRelayed() const override { return false; }
    std::int64_t ReceivedBytes() const override { return 0; }
    std::int64_t ReceivedFrames() const override { return 0; }
    std::shared_ptr<Ostrel::Transport::IFileChannel> FileChannel() override { return nullptr; }
    void Dispose() override { }
    bool IsDisposed() const override { return false; }

    QList<QPair<QString, QString>> sent;
    // When each was sent, on the system clock.
    std::vector<std::chrono::steady_clock::time_point> times;
    // Send neither changes this nor looks at it, so holding moves back is up to the caller.
    std::int32_t motionBuffered = 0;
    bool failing = false;
};

// Sends buttons and the guide's end as the screen viewer does.
class RecordingSession : public Ostrel::App::Core::Realtime::IInputSession {
public:
    Ostrel::Transport::IScreenPeer* Peer() const override { return hasPeer ? &peer : nullptr; }
    void SendButton(std::int32_t screen, double x, double y, std::int32_t button, bool down) override
    {
        if (!hasPeer)
            return;
        using Ostrel::Contracts::Screen::InputProtocol;
        // A button message carries no position, so the move goes first and on the same channel; a
        // click thus makes four messages.
        peer.Send(RecordingPeer::Reliable, InputProtocol::MoveMessage(x, y, screen));
        peer.Send(RecordingPeer::Reliable, InputProtocol::ButtonMessage(button, down));
    }
    void HideGuide() override
    {
        if (hasPeer)
            peer.Send(RecordingPeer::Reliable, Ostrel::Contracts::Screen::GuideProtocol::HideMessage());
    }

    // Mutable because the const Peer() hands out a non-const pointer to it; that pointer is good
    // only while the session lives.
    mutable RecordingPeer peer;
    bool hasPeer = true;
};

} // namespace RemoteInputTest
