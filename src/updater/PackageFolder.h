#pragma once

#include "contracts/Updates/ConsoleUpdateManifest.h"
#include "platform/TrustedFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <sys/types.h>

namespace Ostrel::App::Updater {

// A folder the service will not put packages in; the message names it and why.
class FolderRefused : public std::system_error {
public:
    explicit FolderRefused(const QString& message);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Whether the open file has exactly the manifest's size and SHA-256 (any case).
bool HasManifestBytes(int fd, const Contracts::App::ConsoleUpdateManifest& manifest);

// A verified copy of a package in a fresh 0700 folder of its own, which
// only the service could have written since the copy's bytes were hashed.
class StagedPackage {
public:
    StagedPackage(Platform::FileDescriptor packages, QByteArray folder, QString path);
    StagedPackage(StagedPackage&&) noexcept = default;
    StagedPackage& operator=(StagedPackage&&) noexcept = default;

    const QString& Path() const { return m_path; }
    // Deletes the copy and its folder.
    void Remove();

private:
    Platform::FileDescriptor m_packages;
    QByteArray m_folder;
    QString m_path;
};

// The folder of cached packages, held open once checked. dpkg installs as
// root what it finds there, so the folder and its parent (the data folder)
// must be the service's own: owned by it, no symbolic links, and writable
// neither by their group nor by others.
class PackageFolder {
public:
    // Opens and checks the folder, making it (0700) when missing and `create`
    // is set. Throws FolderRefused, or std::system_error when it cannot be
    // opened (ENOENT: missing).
    static PackageFolder Open(const QString& path, uid_t owner, bool create);

    int Fd() const { return m_fd.Get(); }
    const QString& Path() const { return m_path; }

    // Opens the package `name` once, without following a link, and copies it
    // into a fresh private folder here while hashing the bytes copied: the
    // copy when it matches the manifest, else none. Throws std::system_error
    // when the copy cannot be made.
    std::optional<StagedPackage> Stage(const QString& name,
                                       const Contracts::App::ConsoleUpdateManifest& manifest) const;
    // Removes the copies an earlier run left (stopped while dpkg ran).
    void RemoveStaged() const;
    // Deletes every entry but folders whose name `remove` picks.
    void RemoveFiles(const std::function<bool(const QString& name)>& remove) const;

private:
    PackageFolder(Platform::FileDescriptor fd, QString path, uid_t owner);

    Platform::FileDescriptor m_fd;
    QString m_path;
    uid_t m_owner;
};

} // namespace Ostrel::App::Updater
