/*
 * Guards the folder of cached packages and makes checked copies for the installer. Open walks down
 * to the folder through descriptors, checking the owner and rights of the data folder and of the
 * package folder, and the later work is done relative to the descriptor it keeps. Stage copies a
 * package into a new private subfolder while hashing it, and hands back a StagedPackage only when
 * size and SHA-256 match the manifest. Remove deletes that copy after use, and RemoveStaged clears
 * copies left behind.
 */
#include "PackageFolder.h"

#include "common/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::App::Updater {

namespace {

using Contracts::App::ConsoleUpdateManifest;
using Platform::Distrust;
using Platform::FileDescriptor;

// Stage names its folders with this prefix and RemoveStaged finds them by it, so leftovers under
// an older prefix would no longer be removed.
constexpr const char* StagedPrefix = ".install-";

[[noreturn]] void Fail(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

[[noreturn]] void Refuse(const QString& path, const QString& why)
{
    throw FolderRefused(QStringLiteral("dossier ") + path + QStringLiteral(" refusé : ") + why);
}

// Why a folder could not be opened without following a link.
[[noreturn]] void RefuseUnopened(int parent, const char* name, const QString& path, int error)
{
    struct stat info {};
    // Looks at the entry itself, not at a link's target, only to give a clearer reason.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            Refuse(path, QStringLiteral("c'est un lien symbolique"));
        if (!S_ISDIR(info.st_mode))
            Refuse(path, QStringLiteral("ce n'est pas un dossier"));
    }
    // The entry may have vanished or changed since the failed open; the first error is then
    // reported.
    Fail(error, "dossier des paquets");
}

void Check(int fd, const QString& path, uid_t owner)
{
    struct stat info {};
    switch (Platform::CheckWrittenOnlyBy(fd, owner, true)) {
    case Distrust::None:
        return;
    case Distrust::Unreadable:
        // Relies on errno as the check left it, so no other call may come in between.
        Fail(errno, "dossier des paquets");
    case Distrust::WrongKind:
        Refuse(path, QStringLiteral("ce n'est pas un dossier"));
    case Distrust::OtherOwner:
        ::fstat(fd, &info);
        Refuse(path, QStringLiteral("il appartient à l'utilisateur %1, pas au service (%2)").arg(info.st_uid).arg(owner));
    case Distrust::OthersMayWrite:
        ::fstat(fd, &info);
        // Four octal digits, as chmod takes them: a group-writable folder shows as 0775.
        Refuse(path, QStringLiteral("son groupe ou les autres peuvent y écrire (droits %1)")
                         .arg(info.st_mode & 07777, 4, 8, QChar(u'0')));
    }
    // Reached only by a verdict not listed above, so that it cannot pass as accepted.
    Fail(EACCES, "dossier des paquets");
}

// Opens the folder `name` in `parent` (or makes it with `mode`), checked.
FileDescriptor OpenChecked(int parent, const QString& name, const QString& path, uid_t owner, bool create, mode_t mode)
{
    const QByteArray native = QFile::encodeName(name);
    FileDescriptor fd(Platform::OpenFolderNoFollow(parent, native.constData()));
    if (!fd.Valid() && errno == ENOENT && create) {
        if (::mkdirat(parent, native.constData(), mode) == 0) {
            fd = FileDescriptor(Platform::OpenFolderNoFollow(parent, native.constData()));
            // Ours, just made: its mode must not depend on the umask.
            if (fd.Valid() && ::fchmod(fd.Get(), mode) != 0)
                Fail(errno, "dossier des paquets");
        } else if (errno == EEXIST) {
            // Another process made the folder after the first open failed. It is opened like an
            // existing one, and the check below judges it.
            fd = FileDescriptor(Platform::OpenFolderNoFollow(parent, native.constData()));
        } else {
            Fail(errno, "dossier des paquets");
        }
    }
    if (!fd.Valid()) {
        const int error = errno;
        // These two errors suggest a link or something other than a folder; the rest, such as a
        // denied access, are reported as they are.
        if (error == ELOOP || error == ENOTDIR)
            RefuseUnopened(parent, native.constData(), path, error);
        Fail(error, "dossier des paquets");
    }
    // The check is made on the open descriptor, so the folder checked is the very one returned,
    // whether found or just made.
    Check(fd.Get(), path, owner);
    return fd;
}

// The names in the folder, "." and ".." left out.
QList<QByteArray> Entries(int folder)
{
    QList<QByteArray> names;
    // A description of its own: reading must not move the folder's offset.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be read gives the same empty list as an empty one.
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    // From a successful fdopendir on, closedir closes the descriptor; after a failure it is still
    // ours to close.
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool IsFolder(int parent, const QByteArray& name)
{
    struct stat info {};
    // Because links are not followed, a link to a folder does not count as a folder.
    return ::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Removes a folder holding only files.
void RemoveFlatFolder(int parent, const QByteArray& name)
{
    // Errors are ignored throughout. A subfolder inside resists the plain unlink, so the final
    // removal fails and the folder stays.
    FileDescriptor folder(Platform::OpenFolderNoFollow(parent, name.constData()));
    if (folder.Valid()) {
        for (const QByteArray& entry : Entries(folder.Get()))
            ::unlinkat(folder.Get(), entry.constData(), 0);
    }
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

// Hashes the whole file from its start, copying each chunk to `copy` when it
// is open; the lower-case hex SHA-256 when exactly `size` bytes were read.
// Read failures give none; a failed write throws.
std::optional<QString> HashExactly(int fd, int64_t size, int copy)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    int64_t total = 0;
    for (;;) {
        // Reading at an explicit position leaves the descriptor's offset alone, so one descriptor
        // can be hashed again from the start. For 100000 bytes full reads return 65536, then
        // 34464, then 0.
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
        // Tested before hashing and writing, so the copy never receives more than `size` bytes,
        // even if the file grows meanwhile.
        if (total > size)
            return std::nullopt;
        hash.addData(QByteArrayView(buffer, n));
        if (copy >= 0)
            AtomicFile::WriteAll(copy, QByteArrayView(buffer, n));
    }
    // The file ended early, for instance because it was cut after its size was checked.
    if (total != size)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

bool SameHash(const std::optional<QString>& hex, const ConsoleUpdateManifest& manifest)
{
    // The manifest may spell its hash in upper case; a missing hash never matches.
    return hex && hex->compare(manifest.Sha256, Qt::CaseInsensitive) == 0;
}

bool HasSize(int fd, const ConsoleUpdateManifest& manifest)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == manifest.Size;
}

} // namespace

// The message is kept on its own as well, because system_error's what() adds the error code's text
// to it.
FolderRefused::FolderRefused(const QString& message)
    : std::system_error(std::make_error_code(std::errc::permission_denied), message.toStdString())
    , m_message(message.toStdString())
{
}

bool HasManifestBytes(int fd, const ConsoleUpdateManifest& manifest)
{
    // The size comes first, so a file of the wrong length is turned down without being read. With
    // -1 nothing is copied.
    return HasSize(fd, manifest) && SameHash(HashExactly(fd, manifest.Size, -1), manifest);
}

StagedPackage::StagedPackage(FileDescriptor packages, QByteArray folder, QString path)
    : m_packages(std::move(packages))
    , m_folder(std::move(folder))
    , m_path(std::move(path))
{
}

void StagedPackage::Remove()
{
    // The descriptor doubles as the mark that there is still something to remove, so a second call
    // does nothing.
    if (!m_packages.Valid())
        return;
    RemoveFlatFolder(m_packages.Get(), m_folder);
    m_packages.Reset();
}

PackageFolder::PackageFolder(FileDescriptor fd, QString path, uid_t owner)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
    , m_owner(owner)
{
}

PackageFolder PackageFolder::Open(const QString& path, uid_t owner, bool create)
{
    // Cleaning drops a trailing slash, which would leave the file name empty: "/a/data/packages/"
    // gives "packages", with "/a/data" as data folder and "/a" above it.
    const QFileInfo info(QDir::cleanPath(path));
    const QString dataPath = info.path();
    const QFileInfo data(dataPath);
    // Makes only the folders above the data folder, which OpenChecked creates itself to set its
    // mode. exists() is false for a dangling link, hence the separate test.
    if (create && !data.exists() && !data.isSymLink())
        QDir().mkpath(data.path());
    FileDescriptor above(::open(QFile::encodeName(data.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above.Valid())
        Fail(errno, "dossier des données");
    // The data folder may be read by others (0755), the package folder only by its owner (0700).
    // Each is opened relative to the one before.
    FileDescriptor dataFd = OpenChecked(above.Get(), data.fileName(), dataPath, owner, create, 0755);
    FileDescriptor fd = OpenChecked(dataFd.Get(), info.fileName(), info.filePath(), owner, create, 0700);
    return PackageFolder(std::move(fd), info.filePath(), owner);
}

std::optional<StagedPackage> PackageFolder::Stage(const QString& name, const ConsoleUpdateManifest& manifest) const
{
    const QByteArray nativeName = QFile::encodeName(name);
    // O_NONBLOCK keeps the open from hanging on a named pipe, which HasSize then turns down as not
    // a regular file.
    FileDescriptor package(::openat(m_fd.Get(), nativeName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!package.Valid() || !HasSize(package.Get(), manifest))
        return std::nullopt;

    // A random 64-bit name is unlikely to meet a leftover folder; if it does, mkdirat fails and
    // the folder is not reused.
    const QByteArray folder = StagedPrefix + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    if (::mkdirat(m_fd.Get(), folder.constData(), 0700) != 0)
        Fail(errno, "copie du paquet");
    // A descriptor of its own lets the staged package remove its folder even after this object is
    // gone.
    FileDescriptor packages(::dup(m_fd.Get()));
    if (!packages.Valid()) {
        // Saved first, since the cleanup call may overwrite errno.
        const int error = errno;
        ::unlinkat(m_fd.Get(), folder.constData(), AT_REMOVEDIR);
        Fail(error, "copie du paquet");
    }
    StagedPackage staged(std::move(packages), folder,
                         QDir(m_path).filePath(QString::fromLatin1(folder) + u'/' + name));
    // From here on the subfolder exists, so each way out other than success must remove it.
    try {
        FileDescriptor into(Platform::OpenFolderNoFollow(m_fd.Get(), folder.constData()));
        if (!into.Valid() || ::fchmod(into.Get(), 0700) != 0)
            Fail(errno, "copie du paquet");
        Check(into.Get(), QString::fromLatin1(folder), m_owner);
        FileDescriptor copy(::openat(into.Get(), nativeName.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.Valid())
            Fail(errno, "copie du paquet");
        // What dpkg reads is what was hashed: the bytes go through the hash on their way.
        const std::optional<QString> hex = HashExactly(package.Get(), manifest.Size, copy.Get());
        // Closed by hand because some file systems report a failed write only at close, and a
        // destructor could not pass that on.
        if (::close(copy.Release()) != 0)
            Fail(errno, "copie du paquet");
        // A wrong hash, a changed size or a failed read gives no package, while a failed write
        // throws.
        if (!SameHash(hex, manifest)) {
            staged.Remove();
            return std::nullopt;
        }
    } catch (...) {
        staged.Remove();
        throw;
    }
    return staged;
}

void PackageFolder::RemoveStaged() const
{
    for (const QByteArray& name : Entries(m_fd.Get())) {
        // Both tests must hold: a plain file or a link that bears the prefix is left alone.
        if (name.startsWith(StagedPrefix) && IsFolder(m_fd.Get(), name))
            RemoveFlatFolder(m_fd.Get(), name);
    }
}

void PackageFolder::RemoveFiles(const std::function<bool(const QString& name)>& remove) const
{
    for (const QByteArray& name : Entries(m_fd.Get())) {
        // Folders are never offered to `remove`. A link is, and unlinking it takes away the link,
        // not its target. A name that cannot be deleted is passed over silently.
        if (!IsFolder(m_fd.Get(), name) && remove(QFile::decodeName(name)))
            ::unlinkat(m_fd.Get(), name.constData(), 0);
    }
}

} // namespace Ostrel::App::Updater
