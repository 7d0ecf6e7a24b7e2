#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "App/Ostrel.App.Core/UiThread/UiRelay.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace Ostrel::App::Core {

// A screen session's events on the UI thread (the screen viewer's, or a
// scripted session's in tests). The only receiver of the
// viewer's signals: each is raised again here, on this adapter's thread, with
// the same arguments and in the order the viewer raised them, except pointer
// positions and images, which go ahead at render priority. Nothing is
// raised once the adapter or the viewer is destroyed. Created on the UI
// thread by whoever owns the viewer, which outlives nothing it is handed.
//
// Images come faster than the UI thread may take them: each screen keeps
// only its newest one, an image it replaces goes back to the viewer's pool,
// and at most one ImageReady per screen is on its way; the receiver takes
// the newest with TakeImage. What is left at the end goes back to the pool.
class ScreenViewerOnUi : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxScreens = 4;

    // A null viewer is an argument error naming "viewer".
    explicit ScreenViewerOnUi(Realtime::IScreenSession* viewer, QObject* parent = nullptr);
    ~ScreenViewerOnUi() override;

    Realtime::IScreenSession* Viewer() const { return m_viewer; }
    // The screen's newest image, taken out of its slot; none when another
    // take had it. Whoever takes it gives its buffer back. UI thread.
    std::optional<Realtime::ScreenImage> TakeImage(int screen);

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
    // A new image of the screen waits in TakeImage.
    void ImageReady(Ostrel::App::Core::Realtime::IScreenSession* viewer, int screen);
    void RecordingInterrupted(Ostrel::App::Core::Realtime::IScreenSession* viewer);

private:
    struct Images;
    Realtime::IScreenSession* const m_viewer;
    const std::shared_ptr<Images> m_images;
    UiRelay m_relay;
};

} // namespace Ostrel::App::Core
