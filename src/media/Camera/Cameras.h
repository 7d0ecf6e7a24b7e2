#pragma once

#include "media/Camera/CameraDevice.h"
#include "media/Camera/ICameraCapture.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::Media {

// The computer's cameras and the technician's preferred one, shared by the
// whole process.
class Cameras : public QObject {
    Q_OBJECT
public:
    // The cameras in the system's order; empty when they cannot be listed.
    static QList<CameraDevice> List();
    // The same over another listing of the platform's (tests). A failure is
    // traced once while it lasts: the options list the cameras every 3 s.
    static QList<CameraDevice> ListFrom(const std::function<QList<CameraDevice>()>& platformList);

    // None or an empty text means automatic (the first camera that opens).
    // PreferenceChanged is raised on this thread when the value changes.
    static void Prefer(const std::optional<QString>& id);
    static std::optional<QString> PreferredId();

    // Opens the preferred camera (or the first one that opens) and returns
    // once its first picture arrived, within 10 s.
    static std::unique_ptr<ICameraCapture> Open(ICameraCapture::FrameCallback onFrame);

    // The device matching the preferred identifier (ignoring case) alone,
    // else every device in order.
    static QList<CameraDevice> Candidates(const QList<CameraDevice>& devices, const std::optional<QString>& preferredId);

    // Runs activate on each candidate until one does not throw a
    // CameraUnavailableException; rethrows the first such error when none
    // works, or NoCamera "aucune caméra" without candidates.
    static CameraDevice ActivateFirst(const QList<CameraDevice>& candidates,
                                      const std::function<void(const CameraDevice&)>& activate);

    // The object whose PreferenceChanged signal announces a new preference.
    static Cameras& Instance();

signals:
    void PreferenceChanged();

private:
    Cameras() = default;
};

} // namespace Ostrel::Media
