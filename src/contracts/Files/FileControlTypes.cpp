/*
 * Answers by exact, case-sensitive comparison whether a text is one of the link's message types,
 * and hands out the save folder names.
 */
#include "FileControlTypes.h"

namespace Ostrel::Contracts::Files {

bool FileControlTypes::IsKnown(QStringView type)
{
    for (QStringView known : { Hello, Offer, Accept, Reject, Cancel, End, Done, Error, Fetch, List, Browse, Walk,
                               Folders, Mkdir, Rename, Move, Delete, Ok })
        if (type == known)
            return true;
    return false;
}

bool FileControlTypes::IsOperation(QStringView type)
{
    return type == Mkdir || type == Rename || type == Move || type == Delete;
}

const QStringList& FileDestinations::Names()
{
    // Built on the first call, then shared; the reference stays valid.
    static const QStringList names { Desktop.toString(), Downloads.toString(), Documents.toString() };
    return names;
}

} // namespace Ostrel::Contracts::Files
