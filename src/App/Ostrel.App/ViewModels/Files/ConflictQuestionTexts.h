#pragma once

#include "App/Ostrel.App.Core/Files/FileConflict.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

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

// The buttons and texts of the commander window's questions, in the language
// of the moment each opens.
struct CommanderQuestionTexts {
    // OK, Cancel.
    static QStringList NameButtons();
    static QString Cancel();
    // Replace, Keep both, Skip, Stop the copy.
    static QStringList ConflictButtons();
    static QString CloseWithCopiesQuestion();
    static QString StopCopies();
};

} // namespace Ostrel::App::ViewModels
