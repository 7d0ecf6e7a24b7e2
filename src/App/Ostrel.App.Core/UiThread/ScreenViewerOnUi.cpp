#include "ScreenViewerOnUi.h"

#include <QMetaMethod>

namespace Ostrel::App::Core {

using Realtime::ScreenViewer;

ScreenViewerOnUi::ScreenViewerOnUi(ScreenViewer* viewer, QObject* parent)
    : QObject(parent)
    , m_viewer(UiRelay::Required(viewer, "viewer"))
    , m_relay(this, viewer, UiRelay::OwnThread::Direct)
{
    m_relay.Forward(viewer, &ScreenViewer::StateChanged, this, &ScreenViewerOnUi::StateChanged);
    m_relay.Forward(viewer, &ScreenViewer::LayoutChanged, this, &ScreenViewerOnUi::LayoutChanged);
    m_relay.Forward(viewer, &ScreenViewer::PointerMoved, this, &ScreenViewerOnUi::PointerMoved);
    m_relay.Forward(viewer, &ScreenViewer::PointerShapeChanged, this, &ScreenViewerOnUi::PointerShapeChanged);
    m_relay.Forward(viewer, &ScreenViewer::ClipboardReceived, this, &ScreenViewerOnUi::ClipboardReceived);
    m_relay.Forward(viewer, &ScreenViewer::ClipboardImageReceived, this, &ScreenViewerOnUi::ClipboardImageReceived);
    m_relay.Forward(viewer, &ScreenViewer::ClipboardFilesAnnounced, this, &ScreenViewerOnUi::ClipboardFilesAnnounced);
    m_relay.Forward(viewer, &ScreenViewer::ResolutionChanged, this, &ScreenViewerOnUi::ResolutionChanged);
    auto waiting = std::make_shared<std::atomic<int>>(0);
    m_relay.ForwardIf(
        viewer, &ScreenViewer::ImageReady,
        [waiting](ScreenViewer* from, const Realtime::ScreenImage& image) {
            if (waiting->fetch_add(1) < MaxImagesOnTheirWay)
                return true;
            waiting->fetch_sub(1);
            from->CountSkippedFrame();
            from->ReturnBuffer(image.Image.Bgra);
            return false;
        },
        [this, waiting](ScreenViewer* from, const Realtime::ScreenImage& image) {
            waiting->fetch_sub(1);
            static const QMetaMethod own = QMetaMethod::fromSignal(&ScreenViewerOnUi::ImageReady);
            if (isSignalConnected(own))
                emit ImageReady(from, image);
            else
                from->ReturnBuffer(image.Image.Bgra);
        });
    m_relay.Forward(viewer, &ScreenViewer::RecordingInterrupted, this, &ScreenViewerOnUi::RecordingInterrupted);
}

ScreenViewerOnUi::~ScreenViewerOnUi()
{
    m_relay.Close();
}

} // namespace Ostrel::App::Core
