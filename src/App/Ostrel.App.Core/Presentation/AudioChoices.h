#pragma once

#include "media/Audio/AudioDevice.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::App::Core::Presentation {

// One entry of an audio device list.
struct AudioChoice {
    // None stands for the system default device.
    std::optional<QString> DeviceId{};
    QString Label{};
    // A saved device that is not plugged in.
    bool IsUnplugged = false;

    const QString& ToString() const { return Label; }
    bool operator==(const AudioChoice&) const = default;
};

size_t qHash(const AudioChoice& choice, size_t seed = 0);

// The device lists of the sound options.
class AudioChoices {
public:
    // The default device, then the listed devices in order, then the saved
    // device as unplugged when no listed device has exactly its id.
    static QList<AudioChoice> Build(const QList<Media::Audio::AudioDevice>& devices,
                                    const std::optional<QString>& savedId,
                                    const std::optional<QString>& savedName);

    // The first choice with exactly the saved id, else the first choice;
    // none only for an empty list.
    static std::optional<AudioChoice> Selected(const QList<AudioChoice>& choices,
                                               const std::optional<QString>& savedId);
};

} // namespace Ostrel::App::Core::Presentation
