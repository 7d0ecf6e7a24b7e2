/*
 * Turns a save-folder word into its display text by exact, case-sensitive comparison. "Desktop"
 * with a capital matches nothing and so falls through to the unknown-folder label, as a missing
 * word does.
 */
#include "DestinationLabels.h"

#include "App/Ostrel.App/Texts/FilesTexts.h"

namespace Ostrel::App::ViewModels {

QString DestinationLabels::LabelOf(const std::optional<QString>& destination)
{
    using Texts::FilesTexts;
    if (destination) {
        const QString& word = *destination;
        if (word == QLatin1String("desktop"))
            return FilesTexts::FolderDesktop();
        if (word == QLatin1String("downloads"))
            return FilesTexts::FolderDownloads();
        if (word == QLatin1String("documents"))
            return FilesTexts::FolderDocuments();
        if (word == QLatin1String("clipboard"))
            return FilesTexts::FolderClipboard();
    }
    return FilesTexts::FolderUnknown();
}

} // namespace Ostrel::App::ViewModels
