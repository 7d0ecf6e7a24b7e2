#pragma once

#include "media/Camera/CameraDevice.h"
#include "media/Camera/CameraModes.h"
#include "media/Camera/ICameraCapture.h"

#include <QList>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVideoSink;

namespace Ostrel::Media {

// A camera through Qt Multimedia (QCamera, QMediaCaptureSession, QVideoSink)
// on a thread of its own: the mode with the best score, every picture scaled
// into 640 x 480 as NV12 in one reused buffer. The constructor returns once
// the first picture arrived (at most 10 s) and throws
// CameraUnavailableException for the expected failures.
class QtCamera final : public ICameraCapture {
    Q_OBJECT
public:
    QtCamera(FrameCallback onFrame, const std::optional<QString>& preferredId);

    // What feeds the pictures: called once on the camera's thread, it makes
    // its objects as children of context, sends pictures to sink and reports
    // a failure or a change of activity through the hooks.
    struct SourceHooks {
        std::function<void(const QString&)> Error;
        std::function<void(bool)> Active;
    };
    using SourceStarter = std::function<void(QObject* context, QVideoSink* sink, const SourceHooks& hooks)>;

    // The same camera on another picture source (pictures of nativeSize).
    QtCamera(FrameCallback onFrame, const CameraDevice& device, QSize nativeSize, const SourceStarter& starter,
             std::chrono::milliseconds firstPictureTimeout);
    ~QtCamera() override;

    void Dispose() override;

    int Width() const;
    int Height() const;

    // The system's cameras; throws when they cannot be listed.
    static QList<CameraDevice> List();

    // What an errno from the device node means for the technician.
    static CameraUnavailableReason ReasonForDeviceError(int errorNumber);
    // Qt's pixel format (QVideoFrameFormat::PixelFormat) as the mode score sees it.
    static CameraModes::Subtype SubtypeOf(int pixelFormat);

    struct State;

private:
    void Start(FrameCallback onFrame, const CameraDevice& device, QSize nativeSize, const SourceStarter& starter,
               std::chrono::milliseconds firstPictureTimeout);

    std::shared_ptr<State> m_state;
};

} // namespace Ostrel::Media
