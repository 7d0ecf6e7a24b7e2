/*
 * Turns the callback-driven channel API into calls a test can block on. Library callbacks store
 * remote channel ids and messages through the waiter, and the Wait methods block on the same
 * waiter until those containers hold enough. A channel gets its message callback from
 * CreateChannel or, if the remote opened it, from the data channel callback, so both kinds end up
 * in one map keyed by channel id.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Peers.h"

namespace RtcTest {

struct Message
{
    std::string data;
    bool text;
};

// A peer that records the channels the remote opens and every message on
// any of its channels.
class ChannelPeer : public Peer
{
public:
    explicit ChannelPeer(bool disableAutoNegotiation = true, int maxMessageSize = 0)
        : ChannelPeer(LoopbackConfiguration(disableAutoNegotiation, maxMessageSize))
    {
    }

    explicit ChannelPeer(const rtcConfiguration& config) : Peer(config)
    {
        rtcSetDataChannelCallback(id, [](int, int dc, void* ptr) {
            auto* self = static_cast<ChannelPeer*>(ptr);
            // Listening comes before publishing the id, so a test that gets the id from
            // WaitRemoteChannel finds the message callback installed.
            self->Listen(dc);
            self->waiter.Change([&] { self->remoteChannels.push_back(dc); });
        });
    }

    void Listen(int dc)
    {
        rtcSetUserPointer(dc, this);
        rtcSetMessageCallback(dc, [](int channel, const char* data, int size, void* ptr) {
            auto* self = static_cast<ChannelPeer*>(ptr);
            // A negative size marks NUL-terminated text and encodes its length: "abc" comes as -4,
            // and the check below gets 3 back.
            Message message = size < 0 ? Message{std::string(data), true} : Message{std::string(data, size), false};
            if (size < 0) {
                EXPECT_EQ(-size - 1, static_cast<int>(message.data.size()));
            }
            self->waiter.Change([&] { self->messages[channel].push_back(std::move(message)); });
        });
    }

    int CreateChannel(const char* label, bool unreliable)
    {
        rtcDataChannelInit init{};
        init.reliability.unordered = unreliable;
        init.reliability.unreliable = unreliable;
        const int dc = rtcCreateDataChannelEx(id, label, &init);
        if (dc > 0)
            Listen(dc);
        return dc;
    }

    bool WaitOpen(int dc)
    {
        return waiter.WaitFor([&] { return rtcIsOpen(dc); });
    }

    int WaitRemoteChannel(size_t index = 0)
    {
        if (!waiter.WaitFor([&] { return remoteChannels.size() > index; }))
            return -1;
        std::lock_guard lock(waiter.Mutex());
        return remoteChannels[index];
    }

    bool WaitMessages(int dc, size_t count, std::chrono::milliseconds limit = 20s)
    {
        // The count is the channel's total since it was opened, not what came since the last wait.
        return waiter.WaitFor([&] { return messages[dc].size() >= count; }, limit);
    }

    std::vector<Message> Messages(int dc)
    {
        std::lock_guard lock(waiter.Mutex());
        return messages[dc];
    }

    std::vector<int> remoteChannels;
    std::map<int, std::vector<Message>> messages;
};

inline std::string Label(int dc)
{
    char buffer[64] = {};
    return rtcGetDataChannelLabel(dc, buffer, sizeof buffer) > 0 ? std::string(buffer) : std::string();
}

}
