#pragma once

#include "IInputSession.h"
#include "LatencyReport.h"
#include "ScreenImage.h"

#include "common/CancellationToken.h"
#include "contracts/Screen/LatencyProtocol.h"
#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ResolutionProtocol.h"
#include "contracts/Screen/ScreenInfo.h"
#include "contracts/Texts/CodedText.h"
#include "transport/IScreenPeer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace Ostrel::Transport {
class FileTransferEngine;
}

namespace Ostrel::App::Core::Realtime {

// What the screen viewer view uses of one screen session, so that the view
// runs against a scripted session in tests; the screen viewer is the real
// one. Operations on the UI thread. Events come on the thread that produced
// them, each with the session first: they reach the view only through the
// UI-thread adapter (ScreenViewerOnUi).
class IScreenSession : public QObject, public IInputSession {
    Q_OBJECT

public:
    explicit IScreenSession(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual QUuid RequestId() const = 0;
    // Once; fails on a disposed session and on a second call.
    virtual QCoro::Task<void> StartAsync(CancellationToken cancellation = {}) = 0;
    // A second call returns at once; never fails because of the start-up or
    // the server.
    virtual QCoro::Task<void> DisposeAsync() = 0;
    // The screens the agent is to stream.
    virtual void Show(QList<std::int32_t> screens) = 0;
    // The session's own file engine; null while there is none.
    virtual Transport::FileTransferEngine* Files() const = 0;
    // The clipboard: what the agent's layout said it takes, whether control
    // is on as last sent, and the "clipboard" message or image chunks on
    // "input-reliable" (whether all went out).
    virtual bool SupportsClipboardFiles() const { return false; }
    virtual bool SupportsClipboardImages() const { return false; }
    virtual bool ControlEnabled() const { return false; }
    virtual bool SendClipboard(const QString& message)
    {
        Q_UNUSED(message);
        return false;
    }
    virtual bool SendClipboard(const QStringList& messages)
    {
        Q_UNUSED(messages);
        return false;
    }
    // The agent draws the technician's guide pointer.
    virtual bool SupportsGuide() const = 0;
    // The agent can show a plain desktop background while the session lasts.
    virtual bool SupportsPlainBackground() const = 0;
    // The agent's annotation support from its last layout: 0 none, 1 shown, 2 shown and captured.
    virtual std::int32_t AnnotationLevel() const { return 0; }

    // The technician's choices, given before the start and whenever they change.
    virtual void SetAudio(bool on) = 0;
    virtual void SetControl(bool on) = 0;
    virtual void SetPlainBackground(bool plain) = 0;
    virtual void SetQuality(std::int32_t mode) = 0;
    virtual void SetVolume(double level) = 0;
    // A full image of every shown screen.
    virtual void RequestFullImage() = 0;
    // Whether the wake-up went out.
    virtual bool WakeDisplay() = 0;
    // Display and end-to-end latency of a shown image.
    virtual void ImageShown(const ScreenImage& image) = 0;
    virtual bool IsRecording() const = 0;

    // What the agent and the link reported; none before they did.
    virtual std::optional<Contracts::Texts::CodedText> Unavailable() const = 0;
    virtual std::optional<Contracts::Screen::SenderRate> Rate() const = 0;
    // "direct" or "relais", and its label in the technician's language.
    virtual std::optional<QString> Route() const = 0;
    virtual std::optional<QString> RouteText() const = 0;
    virtual LatencyReport Latency() const = 0;
    virtual std::int64_t DecodeFailures() const = 0;

    // A remote screen's modes, none before the agent reported them; whether
    // a change, or the way back to the original, was sent.
    virtual std::optional<Contracts::Screen::ScreenResolutions> ResolutionsOf(std::int32_t) const { return std::nullopt; }
    virtual bool SetResolution(std::int32_t, Contracts::Screen::ScreenSize) { return false; }
    virtual bool RestoreResolution(std::int32_t) { return false; }

    // The image buffer pool, and the count of images dropped before display.
    virtual void ReturnBuffer(QByteArray buffer) = 0;
    virtual void CountSkippedFrame() = 0;

signals:
    void StateChanged(Ostrel::App::Core::Realtime::IScreenSession* viewer, Ostrel::Transport::PeerState state);
    void LayoutChanged(Ostrel::App::Core::Realtime::IScreenSession* viewer,
                       const QList<Ostrel::Contracts::Screen::ScreenInfo>& screens);
    void PointerMoved(Ostrel::App::Core::Realtime::IScreenSession* viewer,
                      const Ostrel::Contracts::Screen::PointerPosition& position);
    void PointerShapeChanged(Ostrel::App::Core::Realtime::IScreenSession* viewer,
                             const Ostrel::Contracts::Screen::PointerShape& shape);
    void ClipboardReceived(Ostrel::App::Core::Realtime::IScreenSession* viewer, const QString& text);
    void ClipboardImageReceived(Ostrel::App::Core::Realtime::IScreenSession* viewer, const QByteArray& png);
    void ClipboardFilesAnnounced(Ostrel::App::Core::Realtime::IScreenSession* viewer, const QList<QUuid>& ids);
    void ResolutionChanged(Ostrel::App::Core::Realtime::IScreenSession* viewer,
                           const Ostrel::Contracts::Screen::ResolutionResult& result);
    void ImageReady(Ostrel::App::Core::Realtime::IScreenSession* viewer,
                    const Ostrel::App::Core::Realtime::ScreenImage& image);
    void RecordingInterrupted(Ostrel::App::Core::Realtime::IScreenSession* viewer);
};

} // namespace Ostrel::App::Core::Realtime
