#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::App::Core::Files {

// An item being copied meets an entry of the same name in the target folder.
struct FileConflict {
    QString Name;         // last segment of the item's relative path
    QString TargetFolder; // full path on the target side
    bool ToClient = false;
    int64_t SourceSize = 0;
    std::optional<QDateTime> SourceModified;
    std::optional<int64_t> TargetSize; // none when the existing entry is a folder
    std::optional<QDateTime> TargetModified;

    bool operator==(const FileConflict&) const = default;
};

} // namespace Ostrel::App::Core::Files
