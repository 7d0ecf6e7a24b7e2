#pragma once

#include "DataChannelMessage.h"
#include "PeerState.h"
#include "ReceivedFrame.h"

#include "common/CancellationToken.h"
#include "transport/Files/IFileChannel.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ostrel::Transport {

// What a screen session's peer reports, each on the library's threads, one
// call at a time per track or channel. Handlers must return quickly.
struct ScreenPeerHandlers {
    std::function<void(const ReceivedFrame&)> Frame;
    std::function<void(const ReceivedFrame&)> Audio;
    std::function<void(PeerState)> State;
    std::function<void(const DataChannelMessage&)> Message;
};

// The screen session's view of its peer, so that a session can run on a
// scripted peer in tests. ScreenReceiverPeer is the real one.
class IScreenPeer {
public:
    virtual ~IScreenPeer() = default;

    // Connects the handlers in the order frames, sound, state, messages.
    virtual void Subscribe(ScreenPeerHandlers handlers) = 0;

    virtual QCoro::Task<QString> CreateOfferAsync(CancellationToken cancellation = {}) = 0;
    virtual void ApplyAnswer(const QString& sdp) = 0;

    // False, sending nothing, after Dispose or while the channel is not open.
    virtual bool SendOnChannel(const QString& label, const QString& message) = 0;
    virtual bool Send(int channelId, const QString& text) = 0;
    virtual int InputReliableChannel() const = 0;
    virtual int InputMotionChannel() const = 0;
    virtual std::int32_t MotionBuffered() const = 0;

    // A key frame of that screen (0 to 3); anything else is ignored.
    virtual void RequestKeyFrame(int screen) = 0;
    virtual bool RequestPointerRefresh() = 0;
    virtual bool HasScreenTracks() const = 0;
    virtual bool IsRelayed() const = 0;

    virtual std::int64_t ReceivedBytes() const = 0;
    virtual std::int64_t ReceivedFrames() const = 0;

    // The binary "files" channel, for a file transfer engine.
    virtual std::shared_ptr<IFileChannel> FileChannel() = 0;

    // Closes the connection and waits for running callbacks.
    virtual void Dispose() = 0;
    virtual bool IsDisposed() const = 0;
};

} // namespace Ostrel::Transport
