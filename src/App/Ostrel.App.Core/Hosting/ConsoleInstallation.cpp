/*
 * Tells whether the running program is the machine-wide install, and reads what the machine's
 * updater has recorded about itself. Both come from a registry store whose root and owner
 * Environment supplies, with defaults filled in on first use. IsMachineWide compares the recorded
 * install folder with the program's own and keeps the answer until UseEnvironment replaces the
 * environment. Classify reduces a status from ReadUpdaterStatus to a number; a store that cannot
 * be read gives an empty result, not an error.
 */
#include "ConsoleInstallation.h"

#include "contracts/Updates/AgentUpdate.h"
#include "platform/CheckRequestEvent.h"
#include "platform/MachineRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace Ostrel::App::Core {

namespace {

// Guards the two values below. It must not be held while Detect runs: Detect calls Environment,
// which takes it again, and one thread cannot lock a std::mutex twice.
std::mutex g_mutex;
std::optional<InstallEnvironment> g_environment;
std::optional<bool> g_isMachineWide;

// "/opt/x/ " and "/opt/x" both give "/opt/x". The root "/" becomes empty, so a caller can append a
// separator without doubling it.
QString TrimFolder(const QString& folder)
{
    QString trimmed = folder.trimmed();
    qsizetype end = trimmed.size();
    while (end > 0 && (trimmed[end - 1] == u'\\' || trimmed[end - 1] == u'/'))
        --end;
    return trimmed.left(end);
}

bool IsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

std::optional<QString> InstallFolder()
{
    const auto& environment = ConsoleInstallation::Environment();
    try {
        Platform::MachineRegistry registry(environment.RegistryRoot, environment.Owner);
        return registry.ReadString(ConsoleInstallation::ConsoleKey, QStringLiteral("InstallFolder"));
    } catch (...) {
        return std::nullopt;
    }
}

bool IsNewer(const std::optional<QString>& version, const QString& ownVersion)
{
    return Contracts::Agent::AgentUpdate::IsNewer(version, ownVersion);
}

} // namespace

InstallEnvironment InstallEnvironment::Default()
{
    InstallEnvironment environment;
    environment.RegistryRoot = Platform::MachineRegistry::DefaultRoot();
    environment.Owner = 0;
    environment.CheckSocketPath = Platform::CheckRequestEvent::DefaultPath();
    return environment;
}

// The reference outlives the lock, so UseEnvironment must not run while another thread is still
// reading through it.
const InstallEnvironment& ConsoleInstallation::Environment()
{
    std::lock_guard lock(g_mutex);
    if (!g_environment)
        g_environment = InstallEnvironment::Default();
    return *g_environment;
}

void ConsoleInstallation::UseEnvironment(InstallEnvironment environment)
{
    std::lock_guard lock(g_mutex);
    g_environment = std::move(environment);
    // The remembered answer was worked out from the old environment and has to be found again.
    g_isMachineWide.reset();
}

QString ConsoleInstallation::ApplicationFolder()
{
    const auto& environment = Environment();
    if (environment.ApplicationFolder)
        return *environment.ApplicationFolder;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // applicationDirPath needs an application object; before there is one, the kernel's link to
    // the running program gives the folder.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool ConsoleInstallation::IsMachineWide()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_isMachineWide)
            return *g_isMachineWide;
    }
    // Two threads may detect at the same time; the first to store its answer wins, and both return
    // that one.
    const bool detected = Detect();
    std::lock_guard lock(g_mutex);
    if (!g_isMachineWide)
        g_isMachineWide = detected;
    return *g_isMachineWide;
}

bool ConsoleInstallation::Detect()
{
    const auto folder = InstallFolder();
    return folder && IsSameFolder(*folder, ApplicationFolder());
}

std::optional<QString> ConsoleInstallation::MachineWideExecutable()
{
    const auto folder = InstallFolder();
    if (!folder || IsBlank(*folder))
        return std::nullopt;
    const QString trimmed = folder->trimmed();
    // Only an absolute folder names a place; a relative one would follow the working folder.
    if (trimmed.contains(QChar(0)) || !trimmed.startsWith(u'/'))
        return std::nullopt;
    const QString path = TrimFolder(trimmed) + u'/' + ExecutableName;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return path;
}

bool ConsoleInstallation::IsSameFolder(const QString& a, const QString& b)
{
    if (IsBlank(a) || IsBlank(b))
        return false;
    return QString::compare(TrimFolder(a), TrimFolder(b), Qt::CaseInsensitive) == 0;
}

bool ConsoleInstallation::IsInFolder(const QString& path, const QString& folder)
{
    if (IsBlank(path) || IsBlank(folder))
        return false;
    const QString trimmedPath = path.trimmed();
    const QString trimmedFolder = TrimFolder(folder);
    if (trimmedPath.size() <= trimmedFolder.size() || !trimmedPath.startsWith(trimmedFolder, Qt::CaseInsensitive))
        return false;
    // A common beginning is not enough: for the folder "/opt/app", "/opt/app/bin" lies inside, but
    // "/opt/application" has an "l" here and does not. The folder is not inside itself either.
    const QChar next = trimmedPath[trimmedFolder.size()];
    return next == u'\\' || next == u'/';
}

std::optional<ManagedUpdateStatus> ConsoleInstallation::ReadUpdaterStatus()
{
    if (!IsMachineWide())
        return std::nullopt;
    const auto& environment = Environment();
    try {
        Platform::MachineRegistry registry(environment.RegistryRoot, environment.Owner);
        const auto key = registry.OpenKey(UpdaterKey);
        if (!key)
            return std::nullopt;
        // The state is the one value a status cannot do without; a missing version stays empty and
        // a missing time becomes ZeroDateTime.
        const auto state = key->String(QStringLiteral("State"));
        if (!state)
            return std::nullopt;
        return ManagedUpdateStatus { *state, key->String(QStringLiteral("Version")),
            ParseCheckedAt(key->String(QStringLiteral("CheckedAt"))) };
    } catch (...) {
        return std::nullopt;
    }
}

// Installing is judged by its age alone, before any version is compared. The other states count
// only for a version newer than ownVersion, and an unknown state gives 0.
int ConsoleInstallation::Classify(
    const std::optional<ManagedUpdateStatus>& status, const QString& ownVersion, const QDateTime& now)
{
    if (!status)
        return 0;
    if (status->State == u"Installing") {
        // A time in the future counts as fresh.
        const auto age = std::chrono::milliseconds(status->CheckedAt.toMSecsSinceEpoch() - now.toMSecsSinceEpoch());
        // Age is negative for the past: a check ten seconds ago gives -10000 ms, so 10000 ms are
        // compared with the window. An unreadable time is in the year 1 and counts as long past.
        return -age < InstallingWindow ? 4 : 0;
    }
    if (!IsNewer(status->Version, ownVersion))
        return 0;
    if (status->State == u"Ready")
        return 1;
    if (status->State == u"Disabled")
        return 2;
    if (status->State == u"Failed")
        return 3;
    return 0;
}

QDateTime ConsoleInstallation::ZeroDateTime()
{
    // A valid date rather than a null one, so that Classify can still subtract it.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 0);
}

QDateTime ConsoleInstallation::ParseCheckedAt(const std::optional<QString>& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,7}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    if (!text)
        return ZeroDateTime();
    const auto match = pattern.match(text->trimmed());
    if (!match.hasMatch())
        return ZeroDateTime();
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QString fraction = match.captured(7);
    // Padded, then cut to three digits without rounding: "5" gives 500 ms and "1234567" gives 123
    // ms.
    const int milliseconds = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    int offset = 0;
    if (match.captured(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 14 || minutes > 59)
            return ZeroDateTime();
        // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800 seconds; with "Z" the offset stays 0.
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == u"-" ? -1 : 1);
    }
    // The pattern checks only for digits, so a month 13 or an hour 25 is caught here.
    if (!date.isValid() || !time.isValid())
        return ZeroDateTime();
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace Ostrel::App::Core
