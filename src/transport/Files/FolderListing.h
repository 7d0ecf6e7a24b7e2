#pragma once

#include "contracts/Files/FileControl.h"
#include "contracts/Texts/CodedText.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Ostrel::Transport {

// One page of a folder's entries on the other computer, or the reason there is none.
struct FolderListing {
    std::optional<QString> Folder;
    QList<Contracts::Files::FolderEntry> Entries;
    std::optional<Contracts::Texts::CodedText> Error;
    std::optional<int64_t> Next;

    bool operator==(const FolderListing&) const = default;
};

} // namespace Ostrel::Transport
