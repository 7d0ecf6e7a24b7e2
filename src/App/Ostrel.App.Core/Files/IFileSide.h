#pragma once

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/FolderListing.h"

#include "common/CancellationToken.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace Ostrel::App::Core::Files {

// One computer's file system. Failures of the file system or of the other
// computer come back in the result records; only cancellation, a missing
// argument or an unexpected fault end a call with an exception. A side never
// asks the user anything. Tasks may complete on pool threads.
class IFileSide {
public:
    virtual ~IFileSide() = default;

    // No path: the computer's top-level locations.
    virtual QCoro::Task<Transport::FolderListing> ListAsync(std::optional<QString> path, CancellationToken cancellation) = 0;
    // Everything below the path; names relative to it, "/"-separated.
    virtual QCoro::Task<Transport::FolderListing> WalkAsync(QString path, CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                                         CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> RenameAsync(QString path, QString newName,
                                                                   CancellationToken cancellation) = 0;
    virtual QCoro::Task<Transport::FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                                 CancellationToken cancellation) = 0;
    // Not permanent: to the wastebasket.
    virtual QCoro::Task<Transport::FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                                   CancellationToken cancellation) = 0;
};

} // namespace Ostrel::App::Core::Files
