/*
 * Builds the entries of an audio device list and finds the one to show as selected. Build keeps a
 * saved device that is absent from the list as an extra last entry, so that Selected, given the
 * same saved id, still finds it instead of falling back to the default.
 */
#include "App/Ostrel.App.Core/Presentation/AudioChoices.h"

#include "localization/CompositeFormat.h"
#include "localization/Texts/AudioTexts.h"

#include <algorithm>

namespace Ostrel::App::Core::Presentation {

using Texts::AudioTexts;

size_t qHash(const AudioChoice& choice, size_t seed)
{
    // Covers the same fields as the equality operator. Hashing has_value as well lets no id and an
    // empty id differ.
    return qHashMulti(seed, choice.DeviceId.has_value(), choice.DeviceId.value_or(QString()), choice.Label,
                      choice.IsUnplugged);
}

QList<AudioChoice> AudioChoices::Build(const QList<Media::Audio::AudioDevice>& devices,
                                       const std::optional<QString>& savedId,
                                       const std::optional<QString>& savedName)
{
    QList<AudioChoice> choices;
    // Room for the default entry and a possible unplugged one: 3 devices give at most 5 entries.
    choices.reserve(devices.size() + 2);
    choices.append(AudioChoice{ std::nullopt, AudioTexts::DefaultDevice(), false });
    for (const Media::Audio::AudioDevice& device : devices)
        choices.append(AudioChoice{ device.Id, device.Name, false });

    const auto listed = [&](const Media::Audio::AudioDevice& device) { return device.Id == *savedId; };
    // The lambda dereferences savedId, so the check for a value must come first.
    if (savedId && std::none_of(devices.begin(), devices.end(), listed)) {
        const QString name = savedName ? *savedName : AudioTexts::ChosenDevice();
        const QString unplugged = AudioTexts::Unplugged();
        choices.append(AudioChoice{ savedId, Localization::CompositeFormat(unplugged, { name }).value_or(unplugged),
                                    true });
    }
    return choices;
}

std::optional<AudioChoice> AudioChoices::Selected(const QList<AudioChoice>& choices,
                                                  const std::optional<QString>& savedId)
{
    for (const AudioChoice& choice : choices) {
        // With no saved id this matches the default entry, because two empty optionals compare
        // equal.
        if (choice.DeviceId == savedId)
            return choice;
    }
    if (choices.isEmpty())
        return std::nullopt;
    return choices.first();
}

} // namespace Ostrel::App::Core::Presentation
