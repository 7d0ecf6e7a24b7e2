/*
 * Builds the display texts of a row once, from a folder entry or for the shared ".." row, so the
 * view reads finished strings.
 */
#include "FileRowViewModel.h"

#include "localization/CurrentLanguage.h"
#include "localization/DateTimeFormat.h"
#include "localization/Plural.h"

namespace Ostrel::App::ViewModels {

FileRowViewModel::FileRowViewModel(Contracts::Files::FolderEntry entry)
    : m_name(entry.Name)
    , m_icon(entry.IsFile ? QStringLiteral("fichier") : QStringLiteral("dossier"))
    , m_sizeLabel(entry.IsFile ? Localization::FileSize::Format(entry.Size) : QString())
    , m_modifiedLabel(entry.Modified ? FormatModified(*entry.Modified) : QString())
{
    // The entry is moved last because the initializers above still read its fields; m_entry is
    // declared first, so moving it there would leave them a moved-from entry.
    m_entry.emplace(std::move(entry));
}

FileRowViewModel::FileRowViewModel(ParentTag)
    : m_name(QStringLiteral(".."))
    , m_icon(QStringLiteral("dossier-parent"))
    , m_isParent(true)
{
}

const std::shared_ptr<const FileRowViewModel>& FileRowViewModel::Parent()
{
    static const std::shared_ptr<const FileRowViewModel> parent(new FileRowViewModel(ParentTag {}));
    return parent;
}

QString FileRowViewModel::FormatModified(const QDateTime& modified)
{
    // An invalid time gives an empty label, as a missing one does in the constructor.
    if (!modified.isValid())
        return {};
    const QDateTime local = modified.toLocalTime();
    const Localization::Culture culture = Localization::CurrentLanguage::FormattingCulture();
    return Localization::ShortDate(local.date(), culture) + u' ' + Localization::ShortTime(local.time(), culture);
}

} // namespace Ostrel::App::ViewModels
