/*
 * Asks the updater for a check through a local socket and translates its published status into a
 * result. Request tells only whether the signal went out; the answer arrives later as a status
 * given to Interpret, which ties it to the request by time alone.
 */
#include "ManagedUpdateCheck.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "contracts/Updates/AgentUpdate.h"
#include "platform/CheckRequestEvent.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Ostrel::App::Core {

namespace {

// Any user may create a socket of that name where they can write: only one
// that the machine's owner placed in a folder of theirs speaks for the updater.
bool IsOwnersSocket(const QString& path, uid_t owner)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    const QByteArray file = QFile::encodeName(path);
    struct stat info { };
    // Write permission for group or others would let them replace the socket: 0755 passes, 0775
    // fails.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return ::lstat(file.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

bool ManagedUpdateCheck::Request()
{
    const auto& environment = ConsoleInstallation::Environment();
    if (!IsOwnersSocket(environment.CheckSocketPath, environment.Owner))
        return false;
    return Platform::CheckRequestEvent::Signal(environment.CheckSocketPath);
}

ManagedCheck ManagedUpdateCheck::Interpret(
    const std::optional<ManagedUpdateStatus>& status, const QDateTime& requestedAt, const QString& ownVersion)
{
    // One second of tolerance: for a request at 10:00:05.000, a check at 10:00:04.000 counts and
    // one at 10:00:03.999 keeps waiting. The year 1 of an unreadable time keeps waiting too.
    if (!status || status->CheckedAt.toMSecsSinceEpoch() < requestedAt.toMSecsSinceEpoch() - 1000)
        return { ManagedCheckResult::Waiting, std::nullopt };
    const QString& state = status->State;
    // An unknown state stays Waiting. Ready counts only if the published version is newer than
    // this copy's; otherwise the copy is up to date.
    ManagedCheckResult result = ManagedCheckResult::Waiting;
    if (state == u"UpToDate")
        result = ManagedCheckResult::UpToDate;
    else if (state == u"Downloading")
        result = ManagedCheckResult::Downloading;
    else if (state == u"Ready")
        result = Contracts::Agent::AgentUpdate::IsNewer(status->Version, ownVersion) ? ManagedCheckResult::Ready
                                                                                     : ManagedCheckResult::UpToDate;
    else if (state == u"Disabled")
        result = ManagedCheckResult::ByAdministrator;
    else if (state == u"Failed")
        result = ManagedCheckResult::Failed;
    else if (state == u"Error")
        result = ManagedCheckResult::Error;
    return { result, status->Version };
}

} // namespace Ostrel::App::Core
