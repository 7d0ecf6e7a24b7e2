#pragma once

#include "App/Ostrel.App.Core/Files/FileConflict.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::App::ViewModels {

// A size and, when known, the modification instant, as the conflict dialog
// shows them: "1.5 KB, 12/03/2026 14:05".
QString DescribeFile(int64_t size, const std::optional<QDateTime>& modified);

// The conflict dialog's title and its two lines, in the language of the
// moment it opens.
struct ConflictDialogTexts {
    QString Title;
    QString Text;
};
ConflictDialogTexts ConflictTexts(const Core::Files::FileConflict& conflict);

} // namespace Ostrel::App::ViewModels
