#include "ScreenViewerOnUi.h"

#include <QMetaMethod>

namespace Ostrel::App::Core {

using Realtime::IScreenSession;

ScreenViewerOnUi::ScreenViewerOnUi(IScreenSession* viewer, QObject* parent)
    : QObject(parent)
    , m_viewer(UiRelay::Required(viewer, "viewer"))
    , m_relay(this, viewer, UiRelay::OwnThread::Direct)
{
    m_relay.Forward(viewer, &IScreenSession::StateChanged, this, &ScreenViewerOnUi::StateChanged);
    m_relay.Forward(viewer, &IScreenSession::LayoutChanged, this, &ScreenViewerOnUi::LayoutChanged);
    m_relay.Forward(viewer, &IScreenSession::PointerMoved, this, &ScreenViewerOnUi::PointerMoved);
    m_relay.Forward(viewer, &IScreenSession::PointerShapeChanged, this, &ScreenViewerOnUi::PointerShapeChanged);
    m_relay.Forward(viewer, &IScreenSession::ClipboardReceived, this, &ScreenViewerOnUi::ClipboardReceived);
    m_relay.Forward(viewer, &IScreenSession::ClipboardImageReceived, this, &ScreenViewerOnUi::ClipboardImageReceived);
    m_relay.Forward(viewer, &IScreenSession::ClipboardFilesAnnounced, this, &ScreenViewerOnUi::ClipboardFilesAnnounced);
    m_relay.Forward(viewer, &IScreenSession::ResolutionChanged, this, &ScreenViewerOnUi::ResolutionChanged);
    auto waiting = std::make_shared<std::atomic<int>>(0);
    m_relay.ForwardIf(
        viewer, &IScreenSession::ImageReady,
        [waiting](IScreenSession* from, const Realtime::ScreenImage& image) {
            if (waiting->fetch_add(1) < MaxImagesOnTheirWay)
                return true;
            waiting->fetch_sub(1);
            from->CountSkippedFrame();
            from->ReturnBuffer(image.Image.Bgra);
            return false;
        },
        [this, waiting](IScreenSession* from, const Realtime::ScreenImage& image) {
            waiting->fetch_sub(1);
            static const QMetaMethod own = QMetaMethod::fromSignal(&ScreenViewerOnUi::ImageReady);
            if (isSignalConnected(own))
                emit ImageReady(from, image);
            else
                from->ReturnBuffer(image.Image.Bgra);
        });
    m_relay.Forward(viewer, &IScreenSession::RecordingInterrupted, this, &ScreenViewerOnUi::RecordingInterrupted);
}

ScreenViewerOnUi::~ScreenViewerOnUi()
{
    m_relay.Close();
}

} // namespace Ostrel::App::Core
