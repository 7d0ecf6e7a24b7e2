/*
 * Keeps the record of one transfer: its identity is fixed at construction, while the texts that
 * change later are read and written under m_textMutex. The getters return copies, so a reader on
 * another thread never holds a reference to a text being replaced.
 */
#include "FileTransfer.h"

#include "transport/Files/Sha256.h"

#include <QFile>

namespace Ostrel::Transport {

FileTransfer::FileTransfer(const QUuid& id, const QString& name, int64_t size, bool isOutgoing,
                           std::optional<QString> destination, std::optional<QString> folder)
    : m_id(id)
    , m_name(name)
    , m_size(size)
    , m_isOutgoing(isOutgoing)
    , m_destination(std::move(destination))
    , m_folder(std::move(folder))
{
}

// Defined here because the unique_ptr members need the complete QFile and Sha256 types to delete
// them.
FileTransfer::~FileTransfer() = default;

std::optional<Contracts::Texts::CodedText> FileTransfer::Error() const
{
    std::lock_guard lock(m_textMutex);
    return m_error;
}

QString FileTransfer::LocalPath() const
{
    std::lock_guard lock(m_textMutex);
    return m_localPath;
}

std::optional<QString> FileTransfer::SavedAs() const
{
    std::lock_guard lock(m_textMutex);
    return m_savedAs;
}

void FileTransfer::SetError(std::optional<Contracts::Texts::CodedText> error)
{
    std::lock_guard lock(m_textMutex);
    m_error = std::move(error);
}

void FileTransfer::SetLocalPath(const QString& path)
{
    std::lock_guard lock(m_textMutex);
    m_localPath = path;
}

void FileTransfer::SetSavedAs(std::optional<QString> name)
{
    std::lock_guard lock(m_textMutex);
    m_savedAs = std::move(name);
}

} // namespace Ostrel::Transport
