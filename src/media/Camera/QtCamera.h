#pragma once

#include "media/Camera/CameraDevice.h"
#include "media/Camera/CameraModes.h"
#include "media/Camera/ICameraCapture.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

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
    std::shared_ptr<State> m_state;
};

} // namespace Ostrel::Media
