#pragma once

#include "media/Camera/CameraFrame.h"
#include "media/Camera/CameraUnavailableException.h"

#include <QObject>

#include <exception>
#include <functional>

namespace Ostrel::Media {

// A running camera. Pictures go to the callback given at opening, on the
// camera's own thread; a camera that fails raises Faulted once, on that
// thread, and delivers nothing more. Dispose stops it.
class ICameraCapture : public QObject {
    Q_OBJECT
public:
    using FrameCallback = std::function<void(const CameraFrame&)>;

    ~ICameraCapture() override = default;
    virtual void Dispose() = 0;

signals:
    void Faulted(Ostrel::Media::ICameraCapture* sender, std::exception_ptr error);
};

} // namespace Ostrel::Media
