#pragma once

#include "media/ExceptionMetaType.h"

#include <QMetaType>
#include <QString>

#include <exception>
#include <stdexcept>

namespace Ostrel::Media {

enum class CameraUnavailableReason {
    NoCamera = 0,          // no camera, or the device vanished
    AccessDenied = 1,      // the system refuses access to the camera
    Busy = 2,              // another program holds the camera, or it stopped
    FormatUnsupported = 3, // no usable picture format
    NotOnThisSystem = 4,
    Other = 5,
};

class CameraUnavailableException : public std::runtime_error {
public:
    CameraUnavailableException(CameraUnavailableReason reason, const QString& message,
                               std::exception_ptr cause = nullptr)
        : std::runtime_error(message.toStdString())
        , m_reason(reason)
        , m_cause(std::move(cause))
    {
    }
    CameraUnavailableReason Reason() const noexcept { return m_reason; }
    std::exception_ptr Cause() const noexcept { return m_cause; }

private:
    CameraUnavailableReason m_reason;
    std::exception_ptr m_cause;
};

} // namespace Ostrel::Media

