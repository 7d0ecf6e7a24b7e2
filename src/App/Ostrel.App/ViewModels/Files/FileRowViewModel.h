#pragma once

#include "contracts/Files/FileControl.h"

#include <QString>

#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// One row of a file pane: a file, a folder or the ".." row. Immutable; the
// texts are made once, in the language and culture of that moment.
class FileRowViewModel {
public:
    explicit FileRowViewModel(Contracts::Files::FolderEntry entry);

    // The one ".." row, shared by every pane.
    static const std::shared_ptr<const FileRowViewModel>& Parent();

    // None for the ".." row.
    const std::optional<Contracts::Files::FolderEntry>& Entry() const { return m_entry; }
    const QString& Name() const { return m_name; }
    // "fichier", "dossier" or "dossier-parent".
    const QString& Icon() const { return m_icon; }
    const QString& SizeLabel() const { return m_sizeLabel; }
    const QString& ModifiedLabel() const { return m_modifiedLabel; }
    bool IsParent() const { return m_isParent; }
    bool IsFolder() const { return m_entry && !m_entry->IsFile; }

    // "g": the culture's short date and short time of the instant in local time.
    static QString FormatModified(const QDateTime& modified);

private:
    struct ParentTag { };
    explicit FileRowViewModel(ParentTag);

    std::optional<Contracts::Files::FolderEntry> m_entry;
    QString m_name;
    QString m_icon;
    QString m_sizeLabel;
    QString m_modifiedLabel;
    bool m_isParent = false;
};

using FileRowPtr = std::shared_ptr<const FileRowViewModel>;

} // namespace Ostrel::App::ViewModels
