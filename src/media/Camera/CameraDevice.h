#pragma once

#include <QString>

namespace Ostrel::Media {

// A video capture device as the camera list shows it.
struct CameraDevice {
    // The device's stable identifier; the stored camera choice is compared with it.
    QString Id;
    // The device's display name ("Caméra" when it has none).
    QString Name;

    bool operator==(const CameraDevice&) const = default;
};

} // namespace Ostrel::Media
