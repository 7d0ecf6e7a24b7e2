/*
 * Encodes a steady tone into Opus packets and builds players on fake endpoints, so the sound path
 * can be tested without an audio device. Packets go into the code under test, PlayerOn supplies
 * the factory that joins its playback buffer to the endpoints, and the last helpers read back what
 * the endpoints recorded.
 */
#pragma once

#include "audio/FakeEndpoints.h"

#include "App/Ostrel.App.Core/Realtime/ScreenSound.h"

#include "media/Audio/AudioErrors.h"
#include "media/Audio/AudioStreams.h"
#include "media/Audio/OpusAudioCodec.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <memory>
#include <vector>

namespace ClockSyncTests {

// 960 samples for each of two interleaved channels, which is 20 ms at 48 kHz.
constexpr int FrameFloats = 1920;

// A continuous 440 Hz tone as real Opus packets, 20 ms each.
inline QList<QByteArray> TonePackets(int count)
{
    Ostrel::Media::Audio::OpusAudioEncoder encoder(64000, 2049);
    QList<QByteArray> packets;
    std::vector<float> frame(FrameFloats);
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < 960; ++i) {
            // Time runs on across packets, so the wave has no jump at a border: packet 1 starts at
            // 960 / 48000 = 0.02 s.
            const double t = (p * 960 + i) / 48000.0;
            frame[2 * i] = frame[2 * i + 1] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440.0 * t));
        }
        packets.append(encoder.Encode(frame));
    }
    return packets;
}

inline QByteArray TonePacket()
{
    // Encoded on the first call only; later calls return the same packet.
    static const QByteArray packet = TonePackets(1).front();
    return packet;
}

// Endpoints that refuse every open: the player never drains the buffer, so
// what the sound path wrote stays countable.
inline std::shared_ptr<AudioTests::FakeEndpoints> SilentEndpoints()
{
    auto endpoints = std::make_shared<AudioTests::FakeEndpoints>();
    endpoints->BeforeOpen = [](int) {
        throw Ostrel::Media::Audio::AudioError(Ostrel::Media::Audio::AudioErrorCode::NoDevice, QStringLiteral("aucun"));
    };
    return endpoints;
}

inline Ostrel::App::Core::Realtime::ScreenSound::PlayerFactory PlayerOn(
    std::shared_ptr<AudioTests::FakeEndpoints> endpoints, int* created = nullptr)
{
    // The counter is held by pointer, so it must outlive the factory. It goes up before the player
    // is created.
    return [endpoints, created](std::shared_ptr<Ostrel::Media::Audio::PlaybackBuffer> buffer) {
        if (created)
            ++*created;
        return Ostrel::Media::Audio::AudioPlayers::Create(std::move(buffer), endpoints);
    };
}

// The left channel of what the player wrote, silence left out.
inline std::vector<float> PlayedLeft(const AudioTests::FakeEndpoints& endpoints)
{
    std::vector<float> left;
    for (const auto& write : endpoints.Writes()) {
        if (write.Silent)
            continue;
        for (int i = 0; i < write.Frames; ++i)
            left.push_back(write.Samples[2 * i]);
    }
    return left;
}

inline int ZeroCrossings(const std::vector<float>& samples)
{
    int crossings = 0;
    // A zero sample counts as positive. A sine changes sign twice a cycle, so 300 ms of 440 Hz
    // gives about 264.
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings;
}

} // namespace ClockSyncTests
