#pragma once

#include <QString>

#include <optional>

namespace Ostrel::App::ViewModels {

// The label of a save-folder word of the file link.
class DestinationLabels {
public:
    // "desktop", "downloads", "documents" and "clipboard" (exactly); anything
    // else, none included, is the unknown folder.
    static QString LabelOf(const std::optional<QString>& destination);
};

} // namespace Ostrel::App::ViewModels
