// A screen session for the annotation layers: its peer keeps what is sent,
// and the test sets the agent's annotation level.
#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "remoteinput/RecordingSession.h"

namespace SurfaceTest {

// Answers the whole session interface with fixed, inert values, apart from the peer and the
// annotation level. Code under test sends through Peer(), and Texts() then reads the texts back in
// the order the peer holds them. Nothing here clears that record, so a later check in the same
// test still sees the earlier messages.
class AnnotationSession : public Ostrel::App::Core::Realtime::IScreenSession {
public:
    Ostrel::Transport::IScreenPeer* Peer() const override { return &peer; }
    std::int32_t AnnotationLevel() const override { return level; }

    QUuid RequestId() const override { return {}; }
    void SendButton(std::int32_t, double, double, std::int32_t, bool) override { }
    void HideGuide() override { }
    // Finishes at once and ignores the token, so a caller that awaits it needs no event loop to go
    // on.
    QCoro::Task<void> StartAsync(Ostrel::CancellationToken) override { co_return; }
    QCoro::Task<void> DisposeAsync() override { co_return; }
    void Show(QList<std::int32_t>) override { }
    Ostrel::Transport::FileTransferEngine* Files() const override { return nullptr; }
    bool SupportsGuide() const override { return false; }
    bool SupportsPlainBackground() const override { return false; }
    void SetAudio(bool) override { }
    void SetControl(bool) override { }
    void SetPlainBackground(bool) override { }
    void SetQuality(std::int32_t) override { }
    void SetVolume(double) override { }
    void RequestFullImage() override { }
    bool WakeDisplay() override { return false; }
    void ImageShown(const Ostrel::App::Core::Realtime::ScreenImage&) override { }
    bool IsRecording() const override { return false; }
    std::optional<Ostrel::Contracts::Texts::CodedText> Unavailable() const override { return std::nullopt; }
    std::optional<Ostrel::Contracts::Screen::SenderRate> Rate() const override { return std::nullopt; }
    std::optional<QString> Route() const override { return std::nullopt; }
    std::optional<QString> RouteText() const override { return std::nullopt; }
    Ostrel::App::Core::Realtime::LatencyReport Latency() const override { return {}; }
    std::int64_t DecodeFailures() const override { return 0; }
    void ReturnBuffer(QByteArray) override { }
    void CountSkippedFrame() override { }

    // The messages, as (channel, text).
    QStringList Texts() const
    {
        QStringList texts;
        // Only the text half of each pair is taken; a test that cares about the channel has to
        // read peer.sent itself.
        for (const auto& sent : peer.sent)
            texts.append(sent.second);
        return texts;
    }

    // Mutable because Peer() is const and still hands out a writable pointer. That pointer leads
    // into this object, so it must not be used after the session is gone.
    mutable RemoteInputTest::RecordingPeer peer;
    // Read anew by every AnnotationLevel() call, so a test can change it in mid-session.
    std::int32_t level = 1;
};

} // namespace SurfaceTest
