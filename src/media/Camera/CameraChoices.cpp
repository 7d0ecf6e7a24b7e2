/*
 * Builds the entries of a camera picker and finds the one to show as selected. Build adds an entry
 * for a stored camera that is absent, so that Selected can still match its identifier instead of
 * falling back to the first entry.
 */
#include "media/Camera/CameraChoices.h"

#include "media/Texts/MediaTexts.h"

#include "common/Errors.h"
#include "localization/CompositeFormat.h"

namespace Ostrel::Media {

using Texts::MediaTexts;

QList<CameraChoice> CameraChoices::Build(const QList<CameraDevice>& cameras, const std::optional<QString>& preferredId,
                                         const std::optional<QString>& preferredName)
{
    QList<CameraChoice> choices;
    // Two more than the cameras: the automatic entry and a possible unplugged one.
    choices.reserve(cameras.size() + 2);
    choices.append({ std::nullopt, MediaTexts::CameraAutomatic(), false });
    bool found = false;
    for (const CameraDevice& camera : cameras) {
        choices.append({ camera.Id, camera.Name, false });
        if (preferredId && camera.Id == *preferredId)
            found = true;
    }
    if (preferredId && !found) {
        QString name = preferredName ? *preferredName : MediaTexts::CameraChosen();
        QString pattern = MediaTexts::CameraUnplugged();
        // If the name cannot be put into the pattern, the bare pattern serves as the label.
        choices.append({ *preferredId, Localization::CompositeFormat(pattern, { name }).value_or(pattern), true });
    }
    return choices;
}

CameraChoice CameraChoices::Selected(const QList<CameraChoice>& choices, const std::optional<QString>& id)
{
    if (choices.isEmpty())
        throw ArgumentError(QStringLiteral("choices"), QStringLiteral("The list holds no choice."));
    for (const CameraChoice& choice : choices) {
        // Two empty optionals compare equal, so an id of none matches the automatic entry.
        if (choice.Id == id)
            return choice;
    }
    return choices.first();
}

} // namespace Ostrel::Media
