#pragma once

#include "media/Camera/CameraDevice.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::Media {

// One entry of the camera picker.
struct CameraChoice {
    // None is the automatic entry.
    std::optional<QString> Id;
    QString Label;
    // The stored camera is not connected.
    bool Unplugged = false;

    QString ToString() const { return Label; }
    bool operator==(const CameraChoice&) const = default;
};

class CameraChoices {
public:
    // The automatic entry, one per camera in list order, and the stored
    // choice as an unplugged entry when no camera carries its identifier.
    static QList<CameraChoice> Build(const QList<CameraDevice>& cameras, const std::optional<QString>& preferredId,
                                     const std::optional<QString>& preferredName);
    // The entry with that identifier (none: the automatic one), else the first entry.
    static CameraChoice Selected(const QList<CameraChoice>& choices, const std::optional<QString>& id);
};

} // namespace Ostrel::Media
