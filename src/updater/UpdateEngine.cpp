/*
 * Runs the update loop: a wait, one check, then a delay chosen by that check. A check compares the
 * installed version with a signed manifest, puts a verified package in the packages folder and
 * passes it to the install step, which holds back while a console is open and installs from a
 * private copy. m_ready and m_manifestValidUntil let later checks go straight to installation,
 * while m_failedVersion and m_failedAttempts limit retries. Those two are stored with the
 * published status, so it must be read before the first publication overwrites them.
 */
#include "UpdateEngine.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "contracts/Updates/AgentUpdate.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "updater/PackageFolder.h"
#include "updater/UpdaterFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <typeinfo>
#include <unistd.h>

namespace Ostrel::App::Updater {

namespace {

using Contracts::Agent::AgentUpdate;
using Contracts::Agent::VersionNumber;
using Contracts::App::ConsoleMsiUpdate;
using Contracts::App::ConsoleUpdate;
using Contracts::App::ConsoleUpdateManifest;
using namespace std::chrono_literals;

const QString Error = QStringLiteral("Error");

// A time far in the past: deadlines that start with it have expired, and the first log line or
// check request is not held back.
QDateTime MinimumDate()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime Plus(const QDateTime& time, UpdateEngine::Duration duration)
{
    return time.addMSecs(duration.count());
}

QString Message(std::exception_ptr failure)
{
    return ExceptionText(failure);
}

// The type and the message: C++ keeps no stack to add.
QString FullText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
        QString type = QString::fromLatin1(status == 0 && name ? name.get() : typeid(error).name());
        return type + QStringLiteral(": ") + QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

bool IsAccessFailure(const std::system_error& error)
{
    return error.code() == std::errc::permission_denied || error.code() == std::errc::operation_not_permitted;
}

// The failures a transfer step turns into an "Error" state; anything else is
// unexpected. Time limits cancel, so a cancellation counts while the service
// token is not cancelled.
bool IsTransferFailure(std::exception_ptr failure, bool accessCounts)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure&) {
        return true;
    } catch (const IoFailure&) {
        return true;
    } catch (const OperationCanceled&) {
        return true;
    } catch (const std::system_error& error) {
        // With accessCounts set, each system_error counts, FolderRefused included. The manifest
        // download leaves it off, so a refused permission there is unexpected; the folder and
        // package steps set it.
        return accessCounts || !IsAccessFailure(error);
    } catch (...) {
        return false;
    }
}

// Waits until the token is cancelled, on the current thread's event loop.
QCoro::Task<void> UntilCancelled(CancellationToken token)
{
    auto completion = std::make_unique<Detail::Completion>();
    auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
    // A completion that is already done has no later signal to wait for, so awaiting it could
    // hang.
    if (!completion->IsDone())
        co_await qCoro(completion.get(), &Detail::Completion::completed);
}

// The folder checked as the service's own, made when missing.
PackageFolder OpenPackages(const QString& path, bool create)
{
    return PackageFolder::Open(path, ::geteuid(), create);
}

QString Decimal(long long number)
{
    return QString::number(number);
}

} // namespace

UpdateEngine::UpdateEngine(IUpdaterSystem& system, QStringList trustedKeys, const TimeSource& clock,
                           std::function<double()> random)
    : m_system(system)
    , m_keys(std::move(trustedKeys))
    , m_clock(clock)
    , m_random(std::move(random))
    , m_manifestValidUntil(MinimumDate())
    , m_lastLoggedAt(MinimumDate())
    , m_lastForcedCheck(MinimumDate())
    , m_fastPollUntil(MinimumDate())
{
    if (!m_random) {
        auto generator = std::make_shared<std::mt19937_64>(std::random_device {}());
        m_random = [generator] { return std::uniform_real_distribution<double>(0.0, 1.0)(*generator); };
    }
}

QDateTime UpdateEngine::Now() const
{
    return m_clock.UtcNow().toUTC();
}

// An unexpected failure of one check is logged and published, and the loop goes on after an hour.
// Running out of memory during a check leaves the loop; a cancelled service token ends it
// normally.
QCoro::Task<void> UpdateEngine::RunAsync(CancellationToken token)
{
    try {
        co_await WaitAsync(FirstWait, token);
        while (!token.IsCancellationRequested()) {
            Duration delay = FailureRecheck;
            std::exception_ptr failure;
            try {
                delay = co_await RunOnceAsync(token);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (token.IsCancellationRequested())
                    std::rethrow_exception(failure);
                m_system.Log(QStringLiteral("Erreur imprévue : ") + FullText(failure));
                Publish(Error, std::nullopt, Message(failure));
                delay = FailureRecheck;
            }
            // Spreads the normal delay alone: a draw of 0.5 adds 15 minutes to the 6 hours. The
            // clamp keeps the fraction below 1, so a draw of 1.0 adds 1,799,999 ms, not the full
            // 30 minutes.
            if (delay == NormalRecheck) {
                double fraction = std::clamp(m_random(), 0.0, std::nextafter(1.0, 0.0));
                delay += Duration(static_cast<int64_t>(std::floor(fraction * static_cast<double>(Spread.count()))));
            }
            co_await WaitAsync(delay, token);
        }
    } catch (const OperationCanceled&) {
        if (!token.IsCancellationRequested())
            throw;
    }
}

QCoro::Task<void> UpdateEngine::WaitAsync(Duration delay, CancellationToken token)
{
    bool requested = co_await m_system.WaitForCheckRequestAsync(delay, token);
    if (!requested)
        co_return;
    Duration wait = OnCheckRequested();
    if (wait > Duration::zero()) {
        // Cancelled by the timer or by the service token, whichever comes first. The throw below
        // tells them apart, so a stopping service does not go on to a check.
        CancellationTokenSource timed { token, m_clock.CancelAfter(wait) };
        co_await UntilCancelled(timed.Token());
        token.ThrowIfCancellationRequested();
        m_lastForcedCheck = Now();
    }
}

// Returns how long a requested check must still wait. Expiring the manifest makes that check
// download it again, and the fast polling window opens even when the check is postponed. With the
// last forced check at 12:00:00, a request at 12:00:10 is allowed from 12:00:15 and gives 5
// seconds.
UpdateEngine::Duration UpdateEngine::OnCheckRequested()
{
    QDateTime now = Now();
    m_manifestValidUntil = MinimumDate();
    m_fastPollUntil = Plus(now, FastPollWindow);
    QDateTime allowed = Plus(m_lastForcedCheck, RequestSpacing);
    if (allowed > now)
        return Duration(now.msecsTo(allowed));
    m_lastForcedCheck = now;
    return Duration::zero();
}

QCoro::Task<UpdateEngine::Duration> UpdateEngine::RunOnceAsync(CancellationToken token)
{
    LoadStatus();

    std::optional<QString> installed = m_system.InstalledVersion();
    VersionNumber installedNumber;
    if (!installed || !AgentUpdate::TryParse(installed, installedNumber)) {
        Publish(Error, std::nullopt, QStringLiteral("version installée illisible (HKLM\\SOFTWARE\\Tavrin\\Console)"));
        co_return NormalRecheck;
    }

    // While the manifest is valid, a waiting package needs no new download, so repeated polls for
    // a closed console stay cheap. If the installed version has caught up in the meantime, the
    // check goes on with a fresh manifest.
    if (m_ready && Now() < m_manifestValidUntil) {
        if (AgentUpdate::IsNewer(m_ready->Manifest.Version, installed))
            co_return co_await InstallWhenFreeAsync(*m_ready, token);
        m_ready.reset();
    }

    if (m_keys.isEmpty()) {
        Publish(Error, std::nullopt, QStringLiteral("aucune clé de mise à jour compilée : rien n'est installé"));
        co_return NormalRecheck;
    }

    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await m_system.DownloadManifestAsync(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (token.IsCancellationRequested() || !IsTransferFailure(failure, false))
            std::rethrow_exception(failure);
        Publish(Error, std::nullopt,
                QStringLiteral("dossier de distribution injoignable (") + Message(failure) + u')');
        co_return FailureRecheck;
    }

    std::optional<ConsoleUpdateManifest> manifest;
    if (!bytes || !ConsoleUpdate::TryParse(*bytes, manifest) || !manifest
        || !ConsoleMsiUpdate::HasValidSignature(manifest, m_keys)) {
        Publish(Error, std::nullopt, QStringLiteral("manifeste du MSI illisible ou mal signé : refusé"));
        co_return FailureRecheck;
    }
    m_manifestValidUntil = Plus(Now(), ManifestReuse);

    const QString version = manifest->Version;
    if (!AgentUpdate::IsNewer(version, installed)) {
        m_ready.reset();
        RemovePackagesExcept(*installed);
        Publish(QStringLiteral("UpToDate"), installed, std::nullopt);
        co_return NormalRecheck;
    }
    if (m_system.AutoUpdateDisabled()) {
        m_ready.reset();
        Publish(QStringLiteral("Disabled"), version, QStringLiteral("stratégie AutoUpdate = 0"));
        co_return NormalRecheck;
    }
    // The count belongs to one version: another version in the manifest starts again from zero.
    // After 3 failures the same version is neither downloaded nor installed.
    if (m_failedVersion == version) {
        if (m_failedAttempts >= MaxFailedAttempts) {
            Publish(QStringLiteral("Failed"), version,
                    Decimal(m_failedAttempts)
                        + QStringLiteral(" échecs d'installation : plus d'essai avant la version suivante"));
            co_return NormalRecheck;
        }
    } else {
        m_failedVersion.reset();
        m_failedAttempts = 0;
    }

    // Neither a cached package nor a download in a folder another user
    // could change: dpkg would install their file as root.
    std::optional<PackageFolder> folder;
    try {
        folder = OpenPackages(m_system.PackagesFolder(), true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!IsTransferFailure(failure, true))
            std::rethrow_exception(failure);
        Publish(Error, version, QStringLiteral("téléchargement du MSI impossible (") + Message(failure) + u')');
        co_return FailureRecheck;
    }

    const QString package = PackagePath(version);
    // A matching package from an earlier run is reused. A new one is written under a .part name
    // and renamed after its size and hash match, so an interrupted download does not pass for a
    // finished package.
    if (!IsExactly(package, *manifest)) {
        Publish(QStringLiteral("Downloading"), version, std::nullopt);
        const QString part = package + QStringLiteral(".part");
        bool differs = false;
        try {
            co_await m_system.DownloadPackageAsync(part, manifest->Size, token);
            if (IsExactly(part, *manifest)) {
                const QByteArray from = QFile::encodeName(QFileInfo(part).fileName());
                const QByteArray to = QFile::encodeName(QFileInfo(package).fileName());
                // Both names are relative to the descriptor of the folder already checked, so its
                // path is not looked up again here. A file already under the final name is
                // replaced in one step.
                if (::renameat(folder->Fd(), from.constData(), folder->Fd(), to.constData()) != 0)
                    throw std::system_error(errno, std::generic_category(), "rename");
            } else {
                differs = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (token.IsCancellationRequested() || !IsTransferFailure(failure, true))
                std::rethrow_exception(failure);
            DeleteQuietly(part);
            Publish(Error, version,
                    QStringLiteral("téléchargement du MSI impossible (") + Message(failure) + u')');
            co_return FailureRecheck;
        }
        if (differs) {
            DeleteQuietly(part);
            Publish(Error, version,
                    QStringLiteral("MSI téléchargé différent du manifeste (taille ou empreinte) : refusé"));
            co_return FailureRecheck;
        }
    }

    m_ready = Ready { *manifest, package };
    co_return co_await InstallWhenFreeAsync(*m_ready, token);
}

// `ready` is taken by value because the method clears m_ready while it still needs the package
// path.
QCoro::Task<UpdateEngine::Duration> UpdateEngine::InstallWhenFreeAsync(Ready ready, CancellationToken token)
{
    const QString version = ready.Manifest.Version;
    // Checked again because a package that was already waiting comes here without passing the
    // check in RunOnceAsync.
    if (m_system.AutoUpdateDisabled()) {
        m_ready.reset();
        Publish(QStringLiteral("Disabled"), version, QStringLiteral("stratégie AutoUpdate = 0"));
        co_return NormalRecheck;
    }
    // m_ready stays set, so the next poll comes back here: after 2 seconds within 2 minutes of a
    // check request, after 30 seconds otherwise.
    if (m_system.IsConsoleRunning()) {
        Publish(QStringLiteral("Ready"), version, std::nullopt);
        co_return Now() < m_fastPollUntil ? ConsoleOpenFast : ConsoleOpenSlow;
    }
    // dpkg opens its package by name, more than once: it gets a copy that
    // only the service can reach, made from the bytes just hashed.
    QFileInfo packageInfo(ready.Package);
    std::optional<StagedPackage> staged;
    bool refused = false;
    try {
        PackageFolder folder = OpenPackages(packageInfo.path(), false);
        // Old copies go before the new one is made; the other way round would delete the copy
        // about to be installed.
        folder.RemoveStaged();
        staged = folder.Stage(packageInfo.fileName(), ready.Manifest);
    } catch (const FolderRefused&) {
        refused = true;
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory)
            throw;
    }
    // Empty when the folder is refused, the package or its folder is gone, or the bytes no longer
    // match. Clearing m_ready sends the next check back through the manifest.
    if (!staged) {
        m_ready.reset();
        // Its next download tells why the folder is refused.
        if (!refused)
            DeleteQuietly(ready.Package);
        Publish(Error, version, QStringLiteral("MSI prêt modifié depuis sa vérification : retéléchargé"));
        co_return ChangedPackageRecheck;
    }

    Publish(QStringLiteral("Installing"), version, std::nullopt);
    const QString log = packageInfo.dir().filePath(packageInfo.completeBaseName() + QStringLiteral(".log"));
    int32_t code = 0;
    try {
        code = co_await m_system.InstallAsync(staged->Path(), log, token);
    } catch (const OperationCanceled&) {
        // dpkg may still be reading the copy: the next run removes it.
        throw;
    } catch (...) {
        // An exception, unlike an exit code, is not counted as a failed attempt and leaves m_ready
        // set, so the same package can be tried again.
        staged->Remove();
        throw;
    }
    staged->Remove();

    switch (code) {
    case 0:
        m_ready.reset();
        Publish(QStringLiteral("UpToDate"), version, std::nullopt);
        co_return NormalRecheck;
    case 1641:
    case 3010:
        m_ready.reset();
        Publish(QStringLiteral("UpToDate"), version,
                QStringLiteral("redémarrage du PC demandé par Windows Installer"));
        co_return NormalRecheck;
    case 1618:
        // Not a failed attempt: m_ready and the count stay as they are, so the next check can
        // retry the same package.
        Publish(QStringLiteral("Ready"), version,
                QStringLiteral("une autre installation est en cours : nouvel essai dans 5 min"));
        co_return OtherInstallRecheck;
    default:
        break;
    }
    // Without a ready package the next check has to pass the attempt limit in RunOnceAsync. The
    // count is raised before publishing so that the stored status includes this failure: the first
    // two give Error, the third gives Failed.
    m_ready.reset();
    m_failedVersion = version;
    m_failedAttempts += 1;
    QString detail = QStringLiteral("msiexec a échoué (code ") + Decimal(code) + QStringLiteral(", essai ")
        + Decimal(m_failedAttempts) + QStringLiteral(" sur ") + Decimal(MaxFailedAttempts)
        + QStringLiteral(") ; journal : ") + log;
    Publish(m_failedAttempts >= MaxFailedAttempts ? QStringLiteral("Failed") : Error, version, detail);
    co_return FailureRecheck;
}

bool UpdateEngine::IsExactly(const QString& path, const ConsoleUpdateManifest& manifest)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component, O_NONBLOCK keeps the open
    // from waiting on a pipe without a writer, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile. A file that cannot be opened counts as a mismatch.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool exact = HasManifestBytes(fd, manifest);
    ::close(fd);
    return exact;
}

QString UpdateEngine::PackagePath(const QString& version) const
{
    return QDir(m_system.PackagesFolder()).filePath(QStringLiteral("TavrinConsole-") + version + QStringLiteral(".msi"));
}

void UpdateEngine::RemovePackagesExcept(const QString& version)
{
    std::optional<PackageFolder> folder;
    try {
        folder = OpenPackages(m_system.PackagesFolder(), false);
    } catch (const std::system_error&) {
        // Missing, or not the service's own: nothing there is ours to delete.
        return;
    }
    folder->RemoveStaged();
    const QString keep = QFileInfo(PackagePath(version)).completeBaseName();
    folder->RemoveFiles([&keep](const QString& name) {
        // The stem ends at the last dot, as versions contain dots themselves. Keeping 1.2.0 spares
        // TavrinConsole-1.2.0.msi and its .log, while TavrinConsole-1.2.0.msi.part has the stem
        // TavrinConsole-1.2.0.msi and goes.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name.left(dot) : name;
        return stem.compare(keep, Qt::CaseInsensitive) != 0 || name.endsWith(QStringLiteral(".part"), Qt::CaseInsensitive);
    });
}

// Restores the failure count of an earlier process: with 2 failures stored for a version, one more
// reaches the limit. The flag is set before the read, so a read that throws is not tried again.
void UpdateEngine::LoadStatus()
{
    if (m_statusLoaded)
        return;
    m_statusLoaded = true;
    std::optional<UpdaterStatus> status = m_system.ReadStatus();
    if (status && status->FailedVersion && !status->FailedVersion->isEmpty()) {
        m_failedVersion = status->FailedVersion;
        m_failedAttempts = status->FailedAttempts;
    }
}

// Writes the status at each call, so its time stays current, but holds back the log line of an
// unchanged state for 6 hours. A console polled every 2 seconds thus does not fill the log. A
// failed status write is logged and does not stop the update.
void UpdateEngine::Publish(const QString& state, const std::optional<QString>& version,
                           const std::optional<QString>& detail)
{
    const QDateTime now = Now();
    try {
        m_system.WriteStatus(UpdaterStatus { state, version, detail, now, m_failedVersion, m_failedAttempts });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        m_system.Log(QStringLiteral("État non publié : ") + ExceptionText(error));
    }

    if (m_published && state == m_lastState && version == m_lastVersion && detail == m_lastDetail
        && m_lastLoggedAt.msecsTo(now) < LogRepeat.count())
        return;
    QString line = state + u' ' + version.value_or(QString());
    if (detail)
        line += QStringLiteral(" : ") + *detail;
    m_system.Log(line);
    m_published = true;
    m_lastState = state;
    m_lastVersion = version;
    m_lastDetail = detail;
    // Moves only when a line is logged; otherwise frequent repeats would keep pushing the next
    // line back.
    m_lastLoggedAt = now;
}

void UpdateEngine::DeleteQuietly(const QString& path)
{
    QFile::remove(path);
}

} // namespace Ostrel::App::Updater
