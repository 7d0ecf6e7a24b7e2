/*
 * Lists, walks and changes folders on the computer it runs on, keeping the blocking system calls
 * on the global thread pool. Each Async method packs copies of its arguments into a job for a
 * synchronous worker, and its coroutine awaits the job's outcome. Listings report failures in
 * their record, while the changing workers may also throw, which Guarded turns into a failed
 * result. Paths are made absolute and clean by FullPath before they are used, and relative ones
 * are refused. Cancellation is looked at before a listing and before each folder of a walk; a
 * change that was asked for runs to its end.
 */
#include "LocalFileSide.h"

#include "FileSideErrors.h"
#include "SidePaths.h"

#include "common/Errors.h"
#include "transport/Files/OneShot.h"

#include <QCollator>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::App::Core::Files {

using Contracts::Files::FolderEntry;
using Transport::FileOperationResult;
using Transport::FolderListing;

namespace {

using Transport::Outcome;

// Starts the body on the pool; the caller awaits the outcome. A plain
// function, so that no temporary argument lives in a coroutine's frame.
template <typename T>
std::shared_ptr<Transport::OneShot<Outcome<T>>> OnPool(std::function<T()> body)
{
    // Shared between the job and the waiting caller, so it stays valid whichever of them lets go
    // first.
    auto outcome = std::make_shared<Transport::OneShot<Outcome<T>>>();
    QThreadPool::globalInstance()->start([outcome, body = std::move(body)] {
        Outcome<T> done;
        try {
            done.Value.emplace(body());
        } catch (...) {
            // An exception must not leave a pool job; it travels to the awaiting side inside the
            // outcome instead.
            done.Error = std::current_exception();
        }
        outcome->TrySet(std::move(done));
    });
    return outcome;
}

// Keep the returned bytes alive for as long as a constData() pointer into them is in use.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QDateTime LocalTime(const struct timespec& time)
{
    // Parts below a millisecond are cut off: 2 s and 345678901 ns give 2345 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::LocalTime);
}

// Trailing "/" removed, the root itself kept.
QString Trimmed(QString path)
{
    // "/a/b//" becomes "/a/b" and "///" becomes "/"; an empty path stays empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An absolute path, cleaned and trimmed; empty for an empty or relative one,
// which must never mean the working directory.
QString FullPath(const QString& path)
{
    // A NUL character would end the C string early and make the system call act on a shorter,
    // different path.
    if (!path.startsWith(u'/') || path.contains(QChar(0)))
        return {};
    // The cleaning works on the text alone, without following links: "/a/./b/../c/" becomes
    // "/a/c".
    return Trimmed(QDir::cleanPath(path));
}

QString Join(const QString& folder, const QString& name)
{
    // The root already ends in "/", so "/" and "x" give "/x", not "//x". An empty name gives the
    // folder with a closing "/", which Move uses as a prefix.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString LastSegment(const QString& path)
{
    const QString trimmed = Trimmed(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // "/a/b/" gives "b", while the root, having no name of its own, gives "/".
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

FolderListing Unreadable(const QString& path)
{
    return FolderListing { path, {}, FileSideErrors::FolderUnreadable(), std::nullopt };
}

// Takes an errno value; save it before any other call that may overwrite it.
std::system_error SystemError(int error)
{
    return std::system_error(error, std::generic_category());
}

// Memory and pseudo file systems are no drives to browse.
bool IsPseudoFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> pseudo {
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs", "efivarfs",
        "fusectl", "fuse.gvfsd-fuse", "fuse.portal", "hugetlbfs", "mqueue", "nsfs", "proc", "pstore", "ramfs",
        "rootfs", "rpc_pipefs", "securityfs", "selinuxfs", "sysfs", "tmpfs", "tracefs", "nfsd",
    };
    return pseudo.contains(type);
}

// Closes the folder on every return path; unique_ptr does not call it for a null handle.
struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool Exists(const QString& path)
{
    struct stat info;
    // lstat looks at the link itself, so a dangling link still counts as an occupied name. A path
    // that cannot be examined for whatever reason counts as absent.
    return lstat(Native(path).constData(), &info) == 0;
}

} // namespace

FolderListing LocalFileSide::Roots()
{
    QList<FolderEntry> entries;
    QSet<QString> listed;
    const auto add = [&](const QString& path, const QString& name) {
        // The first entry for a path wins. A home folder that is also a mount point is therefore
        // listed once, under its short name, since the volumes come last.
        if (path.isEmpty() || listed.contains(path) || !QFileInfo(path).isDir())
            return;
        listed.insert(path);
        entries.append(FolderEntry { name, path, false, 0, std::nullopt });
    };
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    for (const auto location : { QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation }) {
        const QString path = QStandardPaths::writableLocation(location);
        add(path, LastSegment(path));
    }
    if (!home.isEmpty())
        add(Join(home, QStringLiteral("Downloads")), QStringLiteral("Downloads"));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || IsPseudoFileSystem(volume.fileSystemType()))
            continue;
        const QString root = volume.rootPath();
        // Volumes are named by their full mount path, which keeps two mounts with the same last
        // segment apart.
        add(root, root);
    }
    return FolderListing { std::nullopt, entries, std::nullopt, std::nullopt };
}

FolderListing LocalFileSide::List(const QString& path)
{
    const QString folder = FullPath(path);
    if (folder.isEmpty())
        return Unreadable(path);
    const DirHandle dir(opendir(Native(folder).constData()));
    if (!dir)
        return Unreadable(path);
    // The descriptor still belongs to dir and is closed with it; closing it here as well would
    // close it twice.
    const int descriptor = dirfd(dir.get());
    QList<FolderEntry> folders;
    QList<FolderEntry> files;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It has to be cleared before each call, as the fstatat calls below may leave a value in
        // it.
        errno = 0;
        const dirent* item = readdir(dir.get());
        if (!item) {
            if (errno != 0)
                return Unreadable(path);
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        // A link shows as what it points at; a dangling one as an empty file.
        struct stat info;
        bool dangling = false;
        if (fstatat(descriptor, item->d_name, &info, 0) != 0) {
            // The first call follows links and this one does not. If only this one works, the
            // entry is a link whose target is missing or out of reach.
            if (fstatat(descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone, or out of reach
            dangling = true;
        }
        const QString name = QFile::decodeName(item->d_name);
        FolderEntry entry { name, Join(folder, name), !S_ISDIR(info.st_mode), 0, LocalTime(info.st_mtim) };
        if (entry.IsFile) {
            // For a dangling link st_size is the length of the target's path, not a file size, so
            // 0 is shown.
            entry.Size = dangling ? 0 : static_cast<int64_t>(info.st_size);
            files.append(std::move(entry));
        } else {
            folders.append(std::move(entry));
        }
    }
    QCollator collator { QLocale() };
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const FolderEntry& a, const FolderEntry& b) {
        const int order = collator.compare(a.Name, b.Name);
        // "A.txt" and "a.txt" are equal to the collator; the plain comparison then settles their
        // order. Without it their order could change between listings, because std::sort is not
        // stable.
        return order != 0 ? order < 0 : a.Name < b.Name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // Folders come before files, each group sorted by itself.
    folders.append(files);
    return FolderListing { folder, folders, std::nullopt, std::nullopt };
}

FolderListing LocalFileSide::Walk(const QString& path, const CancellationToken& cancellation)
{
    const QString root = FullPath(path);
    if (root.isEmpty())
        return Unreadable(path);
    struct Pending {
        QString Full;
        QString Relative;
    };
    QList<FolderEntry> entries;
    // Folders still to be read wait here instead of in recursive calls, so a deep tree cannot
    // exhaust the thread's stack.
    std::vector<Pending> stack { Pending { root, QString() } };
    std::vector<Pending> subfolders;
    bool first = true;
    while (!stack.empty()) {
        // Checked once for each folder; cancelling ends the walk with an exception, not with a
        // partial listing.
        cancellation.ThrowIfCancellationRequested();
        const Pending folder = std::move(stack.back());
        stack.pop_back();
        // Below the root a folder is opened only as itself, never through a
        // link put in its place since it was listed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
        const int opened = open(Native(folder.Full).constData(), flags);
        if (opened < 0) {
            // Only the starting folder has to open. ELOOP or ENOTDIR means that a folder listed a
            // moment ago is now a link or a file.
            if (!first && (errno == EACCES || errno == EPERM || errno == ENOENT || errno == ELOOP || errno == ENOTDIR))
                continue; // out of reach or gone: skipped like an entry that cannot be accessed
            return Unreadable(path);
        }
        first = false;
        const DirHandle dir(fdopendir(opened));
        // On success the handle takes over the descriptor and closes it; on failure it is still
        // ours to close.
        if (!dir) {
            close(opened);
            return Unreadable(path);
        }
        const int descriptor = dirfd(dir.get());
        subfolders.clear();
        for (;;) {
            errno = 0;
            const dirent* item = readdir(dir.get());
            if (!item) {
                if (errno != 0)
                    return Unreadable(path);
                break;
            }
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
                continue;
            // Some file systems report DT_UNKNOWN here, so anything that is not plainly a link or
            // a folder is settled by fstatat below.
            unsigned char type = item->d_type;
            struct stat info;
            bool haveInfo = false;
            if (type == DT_LNK)
                continue;
            if (type != DT_DIR) {
                if (fstatat(descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT || errno == EACCES || errno == EPERM)
                        continue;
                    // Any other error fails the whole walk, so that a listing with an unexplained
                    // gap is not taken for a full one.
                    return Unreadable(path);
                }
                haveInfo = true;
                if (S_ISLNK(info.st_mode))
                    continue;
                if (S_ISDIR(info.st_mode))
                    type = DT_DIR;
                else if (!S_ISREG(info.st_mode))
                    continue; // pipes, sockets and devices are nothing to copy
            }
            const QString name = QFile::decodeName(item->d_name);
            // Within the subfolder "a", the file "b" gets the relative name "a/b"; directly below
            // the root it is just "b".
            const QString relative = folder.Relative.isEmpty() ? name : folder.Relative + u'/' + name;
            const QString full = Join(root, relative);
            if (type == DT_DIR) {
                // Appended before its contents are read, so a folder always stands ahead of
                // everything inside it, and a reader can create folders in list order.
                entries.append(FolderEntry { relative, full, false, 0, std::nullopt });
                subfolders.push_back(Pending { full, relative });
            } else {
                Q_ASSERT(haveInfo);
                entries.append(FolderEntry { relative, full, true, static_cast<int64_t>(info.st_size), LocalTime(info.st_mtim) });
            }
            // Folders count as well as files. Exactly WalkLimit entries pass; the next one drops
            // the list gathered so far and returns the error alone.
            if (entries.size() > WalkLimit)
                return FolderListing { path, {}, FileSideErrors::FolderTooLarge(WalkLimit), std::nullopt };
        }
        // The stack gives back the last one pushed, so pushing in reverse keeps the reading order:
        // with "a" and "b" found, "a" and all below it are walked before "b".
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return FolderListing { root, entries, std::nullopt, std::nullopt };
}

QString LocalFileSide::CheckName(const QString& name)
{
    // Callers must go on with the returned name, not their own: " a " is checked and used as "a",
    // and a name of spaces alone is refused as empty.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == u"." || trimmed == u".." || trimmed.contains(u'/') || trimmed.contains(u'\\')
        || trimmed.contains(QChar(0)))
        throw InvalidNameException();
    return trimmed;
}

FileOperationResult LocalFileSide::Taken()
{
    return FileOperationResult::Failed(FileSideErrors::FileNameTaken());
}

FileOperationResult LocalFileSide::NotChangeable()
{
    return FileOperationResult::Failed(FileSideErrors::EntryNotChangeable());
}

FileOperationResult LocalFileSide::CreateFolder(const QString& parent, const QString& name)
{
    const QString checked = CheckName(name);
    const QString folder = FullPath(parent);
    if (folder.isEmpty())
        throw SystemError(EINVAL);
    const QString target = Join(folder, checked);
    if (Exists(target))
        return Taken();
    // The mode is narrowed by the process's umask. Only one level is created, so a missing parent
    // is an error; an entry that appears after the check above still ends as a taken name.
    if (mkdir(Native(target).constData(), 0777) != 0) {
        if (errno == EEXIST)
            return Taken();
        throw SystemError(errno);
    }
    return FileOperationResult { target, std::nullopt };
}

FileOperationResult LocalFileSide::Rename(const QString& path, const QString& newName)
{
    const QString checked = CheckName(newName);
    const QString source = Trimmed(path);
    const qsizetype slash = source.lastIndexOf(u'/');
    // "/x/a" renamed to "b" gives "/x/b", and "/a" gives "/b". A bare "a" has no folder and gives
    // "b", which MoveTo then refuses as relative.
    const QString folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : source.left(slash);
    const QString target = folder.isEmpty() ? checked : Join(folder, checked);
    return MoveTo(source, target);
}

FileOperationResult LocalFileSide::Move(const QString& path, const QString& targetFolder)
{
    const QString source = FullPath(path);
    const QString folder = FullPath(targetFolder);
    if (source.isEmpty() || folder.isEmpty())
        throw SystemError(EINVAL);
    struct stat info;
    const bool isFolder = stat(Native(source).constData(), &info) == 0 && S_ISDIR(info.st_mode);
    // The prefix carries a closing "/": moving "/a" into "/a/b" is refused, while "/ab" is not
    // mistaken for something inside "/a".
    if (isFolder && (folder == source || folder.startsWith(Join(source, QString()))))
        return FileOperationResult::Failed(FileSideErrors::MoveIntoItself());
    return MoveTo(source, Join(folder, LastSegment(source)));
}

FileOperationResult LocalFileSide::MoveTo(const QString& source, const QString& target)
{
    const QString from = FullPath(source);
    const QString to = FullPath(target);
    if (from.isEmpty() || to.isEmpty())
        throw SystemError(EINVAL);
    // The target is checked before the source, so a taken name is reported even if the source is
    // gone as well. A move onto itself skips this check and succeeds below without a rename,
    // provided the entry exists.
    if (from != to && Exists(to))
        return Taken();
    if (!Exists(from))
        return NotChangeable();
    if (from == to)
        return FileOperationResult { to, std::nullopt };
    // Kept in variables because both rename attempts below use pointers into them.
    const QByteArray fromName = Native(from);
    const QByteArray toName = Native(to);
    // The flag lets the kernel refuse a target that appeared after the check above, where a plain
    // rename would replace it.
    if (renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        // EINVAL can also mean a folder moved below itself; the plain rename then fails with the
        // same error, which is thrown below.
        if (error == EINVAL && !Exists(to)) {
            // A file system without the no-replace flag: the check above is all there is.
            error = rename(fromName.constData(), toName.constData()) == 0 ? 0 : errno;
        }
        if (error == EEXIST || error == ENOTEMPTY)
            return Taken();
        if (error == ENOENT && !Exists(from))
            return NotChangeable();
        // This includes EXDEV: a move to another file system fails here, as nothing falls back to
        // copying and deleting.
        if (error != 0)
            throw SystemError(error);
    }
    return FileOperationResult { to, std::nullopt };
}

FileOperationResult LocalFileSide::Delete(const QString& path, bool permanent)
{
    if (!permanent)
        return FileOperationResult::Failed(FileSideErrors::TrashUnavailable());
    const QString full = FullPath(path);
    if (full.isEmpty())
        throw SystemError(EINVAL);
    const QByteArray name = Native(full);
    struct stat info;
    // The entry itself is examined, so a link to a folder is not taken for a folder and goes to
    // unlink, which removes only the link.
    if (lstat(name.constData(), &info) != 0)
        return NotChangeable();
    if (S_ISDIR(info.st_mode)) {
        // Links inside go as links: nothing behind them is touched.
        std::error_code error;
        // This overload reports through error instead of throwing. Whatever was removed before a
        // failure stays removed.
        std::filesystem::remove_all(std::filesystem::path(name.toStdString()), error);
        if (error)
            throw std::system_error(error);
    } else if (unlink(name.constData()) != 0) {
        if (errno == ENOENT)
            return NotChangeable();
        throw SystemError(errno);
    }
    return FileOperationResult { path, std::nullopt };
}

// Turns the exceptions that the changing workers use for refusals into results. Other types pass
// through to OnPool, which stores them in the outcome.
FileOperationResult LocalFileSide::Guarded(const std::function<FileOperationResult()>& body)
{
    try {
        return body();
    } catch (const InvalidNameException&) {
        return FileOperationResult::Failed(FileSideErrors::FileNameInvalid());
    } catch (const std::system_error& error) {
        // Only the system's own message is taken from the code, without the extra text that what()
        // may add.
        return FileOperationResult::Failed(FileSideErrors::OperationFailed(QString::fromStdString(error.code().message())));
    } catch (const ArgumentError& error) {
        return FileOperationResult::Failed(FileSideErrors::OperationFailed(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<FileOperationResult> LocalFileSide::Run(std::function<FileOperationResult()> body)
{
    const auto outcome = OnPool<FileOperationResult>([body = std::move(body)] { return Guarded(body); });
    // The wait gets a token of its own, so the method finishes with the job and its real result.
    const CancellationToken untilDone;
    co_return (co_await outcome->WaitAsync(untilDone)).Take();
}

QCoro::Task<FolderListing> LocalFileSide::ListAsync(std::optional<QString> path, CancellationToken cancellation)
{
    // The job captures copies, so it does not depend on the coroutine's frame while it runs.
    const auto outcome = OnPool<FolderListing>([path, cancellation] {
        // Looked at when a pool thread takes up the job, so a request cancelled while queued costs
        // no disk access; a listing already begun is finished.
        cancellation.ThrowIfCancellationRequested();
        return path ? List(*path) : Roots();
    });
    const CancellationToken untilDone;
    co_return (co_await outcome->WaitAsync(untilDone)).Take();
}

QCoro::Task<FolderListing> LocalFileSide::WalkAsync(QString path, CancellationToken cancellation)
{
    const auto outcome = OnPool<FolderListing>([path, cancellation] { return Walk(path, cancellation); });
    const CancellationToken untilDone;
    co_return (co_await outcome->WaitAsync(untilDone)).Take();
}

QCoro::Task<FileOperationResult> LocalFileSide::CreateFolderAsync(QString parent, QString name, CancellationToken)
{
    // Built as a named variable for the reason given at OnPool: no temporary argument is left in
    // the coroutine's frame.
    const std::function<FileOperationResult()> body = [parent, name] { return CreateFolder(parent, name); };
    co_return co_await Run(body);
}

QCoro::Task<FileOperationResult> LocalFileSide::RenameAsync(QString path, QString newName, CancellationToken)
{
    const std::function<FileOperationResult()> body = [path, newName] { return Rename(path, newName); };
    co_return co_await Run(body);
}

QCoro::Task<FileOperationResult> LocalFileSide::MoveAsync(QString path, QString targetFolder, CancellationToken)
{
    // Pool jobs have no fixed order among themselves, so a move into a new folder must wait until
    // the task that creates the folder has completed.
    const std::function<FileOperationResult()> body = [path, targetFolder] { return Move(path, targetFolder); };
    co_return co_await Run(body);
}

QCoro::Task<FileOperationResult> LocalFileSide::DeleteAsync(QString path, bool permanent, CancellationToken)
{
    const std::function<FileOperationResult()> body = [path, permanent] { return Delete(path, permanent); };
    co_return co_await Run(body);
}

} // namespace Ostrel::App::Core::Files
