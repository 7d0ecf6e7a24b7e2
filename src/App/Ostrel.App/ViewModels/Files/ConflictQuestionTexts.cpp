/*
 * Builds the wording of the file questions from localized patterns. ConflictTexts fills a title
 * and a body from a conflict record, with DescribeFile for each side that is a file, and the other
 * functions return ready strings. Texts are fetched at each call and not kept here.
 */
#include "ConflictQuestionTexts.h"

#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "App/Ostrel.App/ViewModels/Files/FileRowViewModel.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

namespace Ostrel::App::ViewModels {

QString DescribeFile(int64_t size, const std::optional<QDateTime>& modified)
{
    QString text = Localization::FileSize::Format(size);
    // An absent or invalid date leaves the size alone, without the comma.
    if (modified && modified->isValid())
        text += QStringLiteral(", ") + FileRowViewModel::FormatModified(*modified);
    return text;
}

ConflictDialogTexts ConflictTexts(const Core::Files::FileConflict& conflict)
{
    using Texts::FilesTexts;
    // A pattern that cannot be filled is shown as it stands, so the dialog still has a text.
    const auto format = [](const QString& pattern, const QStringList& args) {
        return Localization::CompositeFormat(pattern, args).value_or(pattern);
    };
    // A target without a size is described as a folder, and its date is then not shown.
    const QString existing = conflict.TargetSize ? DescribeFile(*conflict.TargetSize, conflict.TargetModified)
                                                 : FilesTexts::ConflictFolder();
    return {
        format(FilesTexts::ConflictTitle(), {conflict.Name, conflict.TargetFolder}),
        format(FilesTexts::ConflictCopied(), {DescribeFile(conflict.SourceSize, conflict.SourceModified)})
            + QStringLiteral("\r\n") + format(FilesTexts::ConflictExisting(), {existing}),
    };
}

QStringList CommanderQuestionTexts::NameButtons()
{
    return { Texts::FilesTexts::Ok(), Texts::FilesTexts::Cancel() };
}

QString CommanderQuestionTexts::Cancel()
{
    return Texts::FilesTexts::Cancel();
}

QStringList CommanderQuestionTexts::ConflictButtons()
{
    return { Texts::FilesTexts::Replace(), Texts::FilesTexts::KeepBoth(), Texts::FilesTexts::Skip(), Texts::FilesTexts::StopCopy() };
}

QString CommanderQuestionTexts::CloseWithCopiesQuestion()
{
    return Texts::FilesTexts::CloseWithCopiesQuestion();
}

QString CommanderQuestionTexts::StopCopies()
{
    return Texts::FilesTexts::StopCopies();
}

} // namespace Ostrel::App::ViewModels
