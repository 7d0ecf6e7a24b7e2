#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "App/Ostrel.App.Core/UiThread/UiRelay.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace Ostrel::App::Core {

// A screen session's events on the UI thread (the screen viewer's, or a
// scripted session's in tests). The only receiver of the
// viewer's signals: each is raised again here, on this adapter's thread, with
// the same arguments and in the order the viewer raised them. Nothing is
// raised once the adapter or the viewer is destroyed. Created on the UI
// thread by whoever owns the viewer, which outlives nothing it is handed.
//
// Images are the one event that may come faster than the UI thread takes
// them: at most MaxImagesOnTheirWay wait for it; an image beyond that is
// skipped (counted as a skipped frame) and its buffer goes back to the
// viewer's pool, as does an image that arrives while ImageReady here has no
// receiver.
class ScreenViewerOnUi : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxImagesOnTheirWay = Realtime::ScreenViewer::PoolLimit;

    // A null viewer is an argument error naming "viewer".
    explicit ScreenViewerOnUi(Realtime::IScreenSession* viewer, QObject* parent = nullptr);
    ~ScreenViewerOnUi() override;

    Realtime::IScreenSession* Viewer() const { return m_viewer; }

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

private:
    Realtime::IScreenSession* const m_viewer;
    UiRelay m_relay;
};

} // namespace Ostrel::App::Core
