/*
 * Shared helpers for the media tests: a sink that records what a track receives, ready-made
 * settings for tracks and packetizers, and a generator of artificial H.264 access units. The
 * sink's static callbacks change its state through the waiter, on which a test can block until
 * enough frames have arrived. The generator and the packetizer settings agree on four-byte start
 * codes.
 */
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Peers.h"

namespace RtcTest {

// What one track received: its frames with their RTP timestamps, and the
// key-frame requests of its remote.
struct TrackSink
{
    struct Frame
    {
        std::vector<uint8_t> data;
        uint32_t timestamp = 0;
    };

    Waiter waiter;
    std::vector<Frame> frames;
    int keyframeRequests = 0;

    // `ptr` must be the TrackSink itself, and it must outlive the callbacks. The bytes are copied,
    // so a stored frame does not depend on the caller's buffer; without `info` the timestamp is 0.
    static void OnFrame(int, const char* data, int size, const rtcFrameInfo* info, void* ptr)
    {
        auto* self = static_cast<TrackSink*>(ptr);
        self->waiter.Change([&] {
            self->frames.push_back({std::vector<uint8_t>(data, data + size), info ? info->timestamp : 0});
        });
    }

    static void OnPli(int, void* ptr)
    {
        auto* self = static_cast<TrackSink*>(ptr);
        self->waiter.Change([&] { ++self->keyframeRequests; });
    }

    bool WaitFrames(size_t count)
    {
        return waiter.WaitFor([&] { return frames.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can inspect it while more frames arrive.
    std::vector<Frame> Frames()
    {
        std::lock_guard lock(waiter.Mutex());
        return frames;
    }
};

// The struct keeps the `mid` pointer, twice, and not the text: the string must live until the
// struct has been used. A codec other than H264 gets the audio name and the Opus-style profile.
inline rtcTrackInit TrackInit(rtcDirection direction, rtcCodec codec, int payloadType, uint32_t ssrc, const char* mid)
{
    rtcTrackInit init{};
    init.direction = direction;
    init.codec = codec;
    init.payloadType = payloadType;
    init.ssrc = ssrc;
    init.mid = mid;
    init.name = codec == RTC_CODEC_H264 ? "video" : "audio";
    init.msid = "ostrel";
    init.trackId = mid;
    init.profile = codec == RTC_CODEC_H264 ? "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"
                                           : "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";
    return init;
}

inline rtcPacketizerInit PacketizerInit(uint32_t ssrc, uint8_t payloadType, uint32_t clockRate, uint16_t sequence,
                                        uint32_t timestamp)
{
    rtcPacketizerInit init{};
    init.ssrc = ssrc;
    init.cname = "ostrel";
    init.payloadType = payloadType;
    init.clockRate = clockRate;
    init.sequenceNumber = sequence;
    init.timestamp = timestamp;
    init.nalSeparator = RTC_NAL_SEPARATOR_LONG_START_SEQUENCE;
    return init;
}

// An access unit of NAL units of the given sizes (header byte included),
// each behind 00 00 00 01; the bodies hold no zero byte, so no start code
// can appear inside.
inline std::vector<uint8_t> AccessUnit(const std::vector<std::pair<uint8_t, size_t>>& units, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    for (const auto& [type, size] : units) {
        data.insert(data.end(), {0, 0, 0, 1});
        // 0x60 sets the highest reference importance: type 5 gives 0x65, type 7 gives 0x67.
        data.push_back(static_cast<uint8_t>(0x60 | type));
        // Starts at 1 because the header byte counts towards the size: {5, 1000} adds 1004 bytes
        // with its start code.
        for (size_t i = 1; i < size; ++i)
            data.push_back(static_cast<uint8_t>(1 + random() % 255));
    }
    return data;
}

}
