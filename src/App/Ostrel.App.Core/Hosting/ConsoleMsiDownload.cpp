/*
 * Downloads an installer package in two stages: a small manifest that must parse and carry a valid
 * signature, then the package, whose length and SHA-256 must match that manifest. The manifest's
 * size also caps the package copy, so signed data bounds what reaches the disk. The file is
 * written through one descriptor, then reopened and hashed through a second, which passes into the
 * returned VerifiedMsi. A null result means no keys, a refused manifest or a mismatch; transport
 * and file failures throw.
 */
#include "ConsoleMsiDownload.h"

#include "App/Ostrel.App.Core/Hosting/DownloadFiles.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "common/TimeSource.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ostrel::App::Core {

using DownloadFiles::Descriptor;
using DownloadFiles::Measure;
using DownloadFiles::ThrowErrno;
using DownloadFiles::WriteAll;

ConsoleMsiDownload::ConsoleMsiDownload(QNetworkAccessManager& http, QUrl feedBase, QStringList keys, Limits limits)
    : m_http(http)
    , m_feedBase(std::move(feedBase))
    , m_keys(std::move(keys))
    , m_limits(limits)
{
}

QCoro::Task<std::unique_ptr<VerifiedMsi>> ConsoleMsiDownload::DownloadAsync(
    QString folder, std::function<void(int)> progress, CancellationToken token)
{
    // Without keys no signature could be accepted, so nothing is requested.
    if (m_keys.isEmpty())
        co_return std::unique_ptr<VerifiedMsi>();

    std::optional<Contracts::App::ConsoleUpdateManifest> manifest;
    {
        // One deadline spans the manifest's request and its body.
        CancellationTokenSource phase { token, TimeSource::System().CancelAfter(m_limits.ManifestPhase) };
        FeedHttp::Reply reply
            = co_await FeedHttp::GetAsync(m_http, m_feedBase.resolved(QUrl(ManifestName)), UserAgent, phase.Token());
        QByteArray body;
        co_await FeedHttp::CopyLimitedAsync(
            reply.get(), [&body](const QByteArray& chunk) { body += chunk; }, ManifestLimit, {}, phase.Token(),
            m_limits.Read);
        if (!Contracts::App::ConsoleUpdate::TryParse(body, manifest)
            || !Contracts::App::ConsoleMsiUpdate::HasValidSignature(manifest, m_keys))
            co_return std::unique_ptr<VerifiedMsi>();
    }

    // The folder holds what an administrator's installer will read: the
    // user's own, closed to everyone else.
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // The leaf folder is private from its creation. Missing parents are made only after a first
    // failure; an entry that already exists is judged by the checks below.
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
            ThrowErrno("mkdir");
    }
    struct stat folderInfo { };
    // lstat looks at a symbolic link itself, which then fails the directory test.
    if (::lstat(nativeFolder.constData(), &folderInfo) != 0)
        ThrowErrno("stat");
    // Mode 0700 passes; 0750 does not, since 0750 & 077 leaves 050.
    if (!S_ISDIR(folderInfo.st_mode) || folderInfo.st_uid != ::geteuid() || (folderInfo.st_mode & 077) != 0)
        throw DownloadIoError(QStringLiteral("dossier de téléchargement non privé : ") + folder);

    const QString path = QDir(folder).filePath(QStringLiteral("TavrinConsole-") + manifest->Version + QStringLiteral(".msi"));
    const QByteArray nativePath = QFile::encodeName(path);
    const qint64 size = manifest->Size;
    {
        FeedHttp::Reply reply(nullptr);
        {
            // This deadline covers the headers alone, so a large package may take longer as long
            // as each read stays within m_limits.Read.
            CancellationTokenSource headers { token, TimeSource::System().CancelAfter(m_limits.Headers) };
            reply = co_await FeedHttp::GetAsync(
                m_http, m_feedBase.resolved(QUrl(PackageName)), UserAgent, headers.Token());
        }
        ::unlink(nativePath.constData());
        // O_EXCL makes the open fail if something takes the name again after the unlink.
        Descriptor out(::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.Get() < 0)
            ThrowErrno("open");
        const int fd = out.Get();
        co_await FeedHttp::CopyLimitedAsync(
            reply.get(), [fd](const QByteArray& chunk) { WriteAll(fd, chunk); }, size,
            [&progress, size](qint64 total) {
                // With a size of 2000, a total of 500 reports 25.
                if (progress)
                    progress(static_cast<int>(total * 100 / size));
            },
            token, m_limits.Read);
        if (::fsync(fd) != 0)
            ThrowErrno("fsync");
    }

    Descriptor in(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.Get() < 0)
        ThrowErrno("open");
    const auto [length, sha256] = Measure(in.Get());
    if (length == size && sha256.compare(manifest->Sha256, Qt::CaseInsensitive) == 0)
        co_return std::make_unique<VerifiedMsi>(in.Release(), manifest->Version, path);
    ::close(in.Release());
    QFile::remove(path);
    co_return std::unique_ptr<VerifiedMsi>();
}

} // namespace Ostrel::App::Core
