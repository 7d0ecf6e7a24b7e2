#pragma once

#include "AudioDevice.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::Media::Audio {

// The sound endpoints and the technician's preferred ones, for the whole
// process. The UI thread sets the preference; audio threads read the version
// and then the identifiers.
class AudioDevices {
public:
    // The endpoints of one direction, in the system's order; empty when the
    // system cannot list them.
    static QList<AudioDevice> List(bool output);

    // Stores both identifiers (an empty text as none) and bumps the version,
    // unless both equal the stored ones.
    static void Prefer(const std::optional<QString>& outputId, const std::optional<QString>& inputId);

    static std::optional<QString> PreferredOutputId();
    static std::optional<QString> PreferredInputId();
    static int PreferenceVersion();
};

} // namespace Ostrel::Media::Audio
