/*
 * Compares two control messages member by member, except that entry lists count as equal only when
 * both are absent or both share one storage, so no listing is walked.
 */
#include "FileControl.h"

namespace Ostrel::Contracts::Files {

bool FileControl::operator==(const FileControl& other) const
{
    if (Entries.has_value() != other.Entries.has_value())
        return false;
    // Two lists filled separately with equal entries compare unequal.
    if (Entries && !Entries->isSharedWith(*other.Entries))
        return false;
    return Type == other.Type && Id == other.Id && Name == other.Name && Size == other.Size
        && Destination == other.Destination && Hash == other.Hash && Reason == other.Reason
        && SavedAs == other.SavedAs && Folder == other.Folder && Path == other.Path && Offset == other.Offset
        && Next == other.Next && Capabilities == other.Capabilities && Overwrite == other.Overwrite
        && Permanent == other.Permanent;
}

} // namespace Ostrel::Contracts::Files
