#pragma once

#include "contracts/Texts/CodedText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Ostrel::Contracts::Files {

// One item of a folder listing. Names and paths are the peer's, as read: not
// checked as paths here.
struct FolderEntry {
    QString Name;
    QString Path;
    bool IsFile = false;
    int64_t Size = 0;
    std::optional<QDateTime> Modified;

    bool operator==(const FolderEntry&) const = default;
};

// One control message of the file link. Names, folders and paths are kept as
// read; whoever touches the disk makes them safe.
struct FileControl {
    QString Type;
    QUuid Id;
    std::optional<QString> Name;
    int64_t Size = 0;
    std::optional<QString> Destination;
    std::optional<QString> Hash;
    std::optional<Texts::CodedText> Reason;
    std::optional<QString> SavedAs;
    std::optional<QString> Folder;
    std::optional<QList<FolderEntry>> Entries;
    std::optional<QString> Path;
    int64_t Offset = 0;
    std::optional<int64_t> Next;
    int32_t Capabilities = 0;
    bool Overwrite = false;
    bool Permanent = false;

    // The entry lists compare by identity.
    bool operator==(const FileControl& other) const;
};

} // namespace Ostrel::Contracts::Files
