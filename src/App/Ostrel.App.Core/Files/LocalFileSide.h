#pragma once

#include "IFileSide.h"

#include <QCoroTask>

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace Ostrel::App::Core::Files {

// The technician's own computer. Every call runs on the thread pool and
// shares nothing. Names are case-sensitive here: paths compare exactly, and
// a rename or move never replaces an entry. There is no wastebasket: a delete
// that is not permanent is refused, so that the caller can offer a permanent one.
class LocalFileSide final : public IFileSide {
public:
    // Marks a rejected name inside an operation.
    class InvalidNameException : public std::exception {
    public:
        const char* what() const noexcept override { return "invalid name"; }
    };

    // A walk that finds more entries than this fails.
    static constexpr int WalkLimit = 50000;

    // The token only stops a listing that has not started.
    QCoro::Task<Transport::FolderListing> ListAsync(std::optional<QString> path, CancellationToken cancellation) override;
    // The token also stops the walk between folders.
    QCoro::Task<Transport::FolderListing> WalkAsync(QString path, CancellationToken cancellation) override;
    // The operations run to their end: the token is not used.
    QCoro::Task<Transport::FileOperationResult> CreateFolderAsync(QString parent, QString name,
                                                                 CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> RenameAsync(QString path, QString newName,
                                                           CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> MoveAsync(QString path, QString targetFolder,
                                                         CancellationToken cancellation) override;
    QCoro::Task<Transport::FileOperationResult> DeleteAsync(QString path, bool permanent,
                                                           CancellationToken cancellation) override;

    // The bodies, synchronous.
    // Known folders, then mounted volumes without memory and pseudo file systems.
    static Transport::FolderListing Roots();
    // Folders, then files, each by name in the user's collation ignoring case.
    static Transport::FolderListing List(const QString& path);
    // Depth first, each folder's entries in the file system's order; links are
    // neither listed nor entered.
    static Transport::FolderListing Walk(const QString& path, const CancellationToken& cancellation = {});
    static Transport::FileOperationResult CreateFolder(const QString& parent, const QString& name);
    static Transport::FileOperationResult Rename(const QString& path, const QString& newName);
    static Transport::FileOperationResult Move(const QString& path, const QString& targetFolder);
    static Transport::FileOperationResult Delete(const QString& path, bool permanent);
    // Never replaces; a target that is the source itself is no conflict.
    static Transport::FileOperationResult MoveTo(const QString& source, const QString& target);
    // The trimmed name, or InvalidNameException.
    static QString CheckName(const QString& name);
    // Runs the body on the pool; a rejected name and the file system's
    // failures become failed results, anything else faults the task.
    static QCoro::Task<Transport::FileOperationResult> Run(std::function<Transport::FileOperationResult()> body);
    // The body's result, a rejected name or a file-system failure turned into its result.
    static Transport::FileOperationResult Guarded(const std::function<Transport::FileOperationResult()>& body);
    static Transport::FileOperationResult Taken();
    static Transport::FileOperationResult NotChangeable();
};

} // namespace Ostrel::App::Core::Files
