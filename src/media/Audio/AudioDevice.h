#pragma once

#include <QString>

namespace Ostrel::Media::Audio {

// One audio endpoint of a direction (capture or render) as the media layer lists it.
struct AudioDevice {
    // The endpoint's identifier; saved device ids are compared with it exactly.
    QString Id{};
    // The endpoint's display name.
    QString Name{};

    bool operator==(const AudioDevice&) const = default;
};

} // namespace Ostrel::Media::Audio
