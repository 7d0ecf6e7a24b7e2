/*
 * Keeps a per-user installation as one folder per version under a root, with a link that names the
 * current one. A manager checks the feed, unpacks a proven package into its version folder and
 * records it in a pending file. Activation swaps the link, either at once or after the console's
 * exit through the update program, which is a link to the same executable; HandleStartup
 * recognises it by the name it was started under. An ordinary start applies a version left
 * pending. On one manager, the check must have offered a release before its download is accepted.
 */
#include "PerUserUpdateFramework.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/DownloadFiles.h"
#include "App/Ostrel.App.Core/Hosting/FeedHttp.h"
#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/Trace.h"
#include "contracts/Updates/AgentUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <QCoroProcess>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Ostrel::App::Core {

namespace {

using Contracts::Agent::AgentUpdate;
using DownloadFiles::Descriptor;
using DownloadFiles::Measure;
using DownloadFiles::ThrowErrno;
using DownloadFiles::WriteAll;
using Contracts::Agent::VersionNumber;

QString VersionFolderName(const QString& version)
{
    return PerUserUpdateFramework::VersionFolderPrefix + version;
}

// The version of the folder the program lies in, when it is one of the root's.
std::optional<QString> RunningVersion(const QString& executable, const QString& root)
{
    if (!PerUserUpdateFramework::IsInVersionFolder(executable, root))
        return std::nullopt;
    // The path is trimmed as in IsInVersionFolder, so both look at the same folder.
    return QFileInfo(QFileInfo(executable.trimmed()).path()).fileName().mid(PerUserUpdateFramework::VersionFolderPrefix.size());
}

// Replaces `link` by a symbolic link to `target` in one rename.
bool ReplaceLink(const QString& link, const QString& target)
{
    // The link is made under a unique name and renamed over the old one, so a reader finds the old
    // target or the new one, never a gap. Both names share a folder because rename works only
    // within one file system.
    const QString temporary = link + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    if (::symlink(QFile::encodeName(target).constData(), nativeTemporary.constData()) != 0)
        return false;
    if (::rename(nativeTemporary.constData(), QFile::encodeName(link).constData()) != 0) {
        ::unlink(nativeTemporary.constData());
        return false;
    }
    return true;
}

// A private folder of one download, removed with everything in it.
class DownloadFolder {
public:
    explicit DownloadFolder(const QString& root)
    {
        // mkdtemp overwrites the six X characters in place and creates the folder with mode 0700,
        // so the pattern must be writable and becomes the path.
        QByteArray pattern = QFile::encodeName(
            (root.isEmpty() ? QDir::tempPath() : root) + QStringLiteral("/TavrinConsole-update-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            ThrowErrno("mkdtemp");
        m_path = QFile::decodeName(pattern);
    }
    // Runs also when the download throws, so neither a partial nor a rejected package stays
    // behind.
    ~DownloadFolder() { QDir(m_path).removeRecursively(); }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

// Pairs a release with its file name in the feed, which later serves for both the URL and the
// local path.
struct ListedRelease {
    UpdateRelease Release;
    QString File;
};

// The releases the feed lists; entries that are not sound are skipped.
QList<ListedRelease> ParseReleases(const QByteArray& body)
{
    QList<ListedRelease> releases;
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which fails
    // the is_object test below.
    const nlohmann::json document = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!document.is_object() || !document.contains("releases") || !document["releases"].is_array())
        throw DownloadIoError(QStringLiteral("liste des versions illisible"));
    for (const nlohmann::json& entry : document["releases"]) {
        if (!entry.is_object())
            continue;
        // A missing member and one of another type both give nothing, so one bad entry is skipped
        // without losing the rest of the list.
        auto text = [&entry](const char* name) -> std::optional<QString> {
            auto found = entry.find(name);
            if (found == entry.end() || !found->is_string())
                return std::nullopt;
            return QString::fromStdString(found->get<std::string>());
        };
        const auto version = text("version");
        const auto file = text("file");
        const auto sha256 = text("sha256");
        const auto size = entry.find("size");
        if (!version || !file || !sha256 || size == entry.end() || !size->is_number_integer())
            continue;
        const qint64 bytes = size->get<qint64>();
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        // The name is joined to the feed URL and to a local folder, so it holds no slash and
        // cannot start with a dot: "../x" is refused, "a-1.2.tar.gz" passes.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
        // The version becomes part of a folder name, and the size is the divisor of the progress
        // percentage, so it must be at least 1.
        if (!PerUserUpdateFramework::IsReleaseVersion(*version) || !name.match(*file).hasMatch()
            || !hex.match(*sha256).hasMatch() || bytes < 1)
            continue;
        releases.append({ UpdateRelease { *version, sha256->toLower(), bytes }, *file });
    }
    return releases;
}

// Carries one update through check, download and activation. The file names found by the check
// live in this object, so the same manager must do the download; the two apply methods rely only
// on what lies on disk.
class PerUserUpdateManager : public IUpdateManager {
public:
    PerUserUpdateManager(const PerUserUpdateFramework& framework, QString executable, PerUserUpdateFramework::Hooks hooks,
        QString feedUrl, UpdateOptions options)
        : m_framework(framework)
        , m_root(framework.Root())
        , m_executable(std::move(executable))
        , m_hooks(std::move(hooks))
        , m_feedBase(FeedHttp::FeedBase(feedUrl))
        , m_options(options)
    {
    }

    bool IsInstalled() const override { return RunningVersion(m_executable, m_root).has_value(); }

    QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() override
    {
        const auto running = RunningVersion(m_executable, m_root);
        if (!running)
            throw InvalidOperation(QStringLiteral("Cette copie n'a pas été installée par le programme de mise à jour."));
        // The result of TryParse needs no test here: RunningVersion gives a value only if the same
        // text has already parsed.
        VersionNumber current;
        AgentUpdate::TryParse(*running, current);
        QNetworkAccessManager http;
        QByteArray body;
        {
            FeedHttp::Reply reply = co_await FeedHttp::GetAsync(
                http, QUrl(m_feedBase + PerUserUpdateFramework::ReleasesFileName), UserAgent(), {});
            co_await FeedHttp::CopyLimitedAsync(
                reply.get(), [&body](const QByteArray& chunk) { body += chunk; },
                PerUserUpdateFramework::ReleasesLimit, {}, {}, m_hooks.ReadLimit);
        }
        std::optional<ListedRelease> best;
        // Starting from the running version lets only newer ones win. With 1.2.0 running and
        // 1.1.0, 1.4.0 and 1.3.0 listed, 1.4.0 is kept. Of two equal entries the first stays, as
        // the comparison is strict.
        VersionNumber bestVersion = current;
        for (const ListedRelease& listed : ParseReleases(body)) {
            VersionNumber version;
            AgentUpdate::TryParse(listed.Release.Version, version);
            if (version > bestVersion) {
                bestVersion = version;
                best = listed;
            }
        }
        if (!best)
            co_return std::nullopt;
        // Kept for DownloadUpdatesAsync, since the returned release does not carry the file name.
        m_files[best->Release.Version] = best->File;
        co_return UpdateInfo { best->Release, {} };
    }

    QCoro::Task<void> DownloadUpdatesAsync(
        UpdateInfo update, std::function<void(int)> progress, CancellationToken token) override
    {
        const UpdateRelease release = update.TargetFullRelease;
        auto file = m_files.find(release.Version);
        // A version has a file entry only if this manager's check offered it. Version and size
        // come back from the caller, so they are tested again before one names a folder and the
        // other divides.
        if (file == m_files.end() || !PerUserUpdateFramework::IsReleaseVersion(release.Version) || release.Size < 1)
            throw InvalidOperation(QStringLiteral("Version ") + release.Version + QStringLiteral(" non proposée par le flux."));
        token.ThrowIfCancellationRequested();

        // Lives until unpacking has ended, because tar reads the package from inside it.
        DownloadFolder folder(m_hooks.TemporaryRoot);
        const QString path = QDir(folder.Path()).filePath(file->second);
        const QByteArray nativePath = QFile::encodeName(path);
        {
            // This scope closes the writing descriptor before the package is reopened for reading.
            QNetworkAccessManager http;
            FeedHttp::Reply reply
                = co_await FeedHttp::GetAsync(http, QUrl(m_feedBase + file->second), UserAgent(), token);
            Descriptor out(::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.Get() < 0)
                ThrowErrno("open");
            const int fd = out.Get();
            // No percentage equals -1, so the first one is always reported, and afterwards only
            // changes are: totals of 500, 505 and 510 out of 1000 report 50 and 51.
            int reported = -1;
            const qint64 size = release.Size;
            co_await FeedHttp::CopyLimitedAsync(
                reply.get(), [fd](const QByteArray& chunk) { WriteAll(fd, chunk); }, size,
                [&](qint64 total) {
                    const int percent = static_cast<int>(total * 100 / size);
                    if (percent != reported && progress) {
                        reported = percent;
                        progress(percent);
                    }
                },
                token, m_hooks.ReadLimit);
        }
        // Only what the caller proved gets unpacked: the length and hash it gave.
        Descriptor in(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.Get() < 0)
            ThrowErrno("open");
        const auto [length, sha256] = Measure(in.Get());
        if (length != release.Size || sha256.compare(release.Sha256, Qt::CaseInsensitive) != 0)
            throw DownloadIoError(QStringLiteral("Paquet de la version ") + release.Version
                + QStringLiteral(" différent de celui annoncé ; il n'est pas installé."));
        co_await UnpackAsync(in.Get(), release.Version, token);
    }

    void ApplyUpdatesAndRestart(const UpdateRelease& release, const QStringList& restartArguments) override
    {
        // The link moves while this process still runs; its own version folder is left alone. The
        // update program therefore gets no --version: it waits for this process and starts the
        // console through the link.
        if (!m_framework.Switch(release.Version))
            throw InvalidOperation(QStringLiteral("La version ") + release.Version + QStringLiteral(" n'a pas pu être activée."));
        QFile::remove(QDir(m_root).filePath(PerUserUpdateFramework::PendingFileName));
        QStringList arguments { QStringLiteral("apply"), QStringLiteral("--wait"), QString::number(m_hooks.ProcessId),
            QStringLiteral("--restart") };
        // The bare "--" ends the update program's own options, so restart arguments that look like
        // options pass through untouched.
        if (!restartArguments.isEmpty())
            arguments << QStringLiteral("--") << restartArguments;
        if (!m_hooks.Start(QDir(m_root).filePath(PerUserUpdateFramework::UpdateProgramName), arguments))
            throw InvalidOperation(QStringLiteral("Le programme de mise à jour n'a pas pu être lancé."));
        // Last, because the update program is already waiting for this process id to disappear.
        m_hooks.Exit(0);
    }

    // Unlike ApplyUpdatesAndRestart, this neither moves the link nor ends the process: the version
    // travels as --version, and the update program switches after the exit. The unnamed flag is
    // ignored.
    void WaitExitThenApplyUpdates(
        const UpdateRelease& release, bool, bool restart, const QStringList& restartArguments) override
    {
        // Tested while the caller can still receive an exception; after the exit, a missing
        // program would show only in the update program's exit code.
        if (!PerUserUpdateFramework::IsReleaseVersion(release.Version)
            || !QFileInfo(QDir(m_root).filePath(VersionFolderName(release.Version) + u'/' + PerUserUpdateFramework::ProgramName)).isFile())
            throw InvalidOperation(QStringLiteral("La version ") + release.Version + QStringLiteral(" n'est pas prête."));
        QStringList arguments { QStringLiteral("apply"), QStringLiteral("--wait"), QString::number(m_hooks.ProcessId),
            QStringLiteral("--version"), release.Version };
        if (restart)
            arguments << QStringLiteral("--restart");
        if (!restartArguments.isEmpty())
            arguments << QStringLiteral("--") << restartArguments;
        // The update program is reached through the current link, so both links must exist before
        // the start. The running version is the target if there is no current link yet.
        if (!m_framework.EnsureUpdateProgram(RunningVersion(m_executable, m_root))
            || !m_hooks.Start(QDir(m_root).filePath(PerUserUpdateFramework::UpdateProgramName), arguments))
            throw InvalidOperation(QStringLiteral("Le programme de mise à jour n'a pas pu être lancé."));
    }

private:
    static QString UserAgent() { return QStringLiteral("Tavrin.Console"); }

    QCoro::Task<void> UnpackAsync(int fd, QString version, CancellationToken token)
    {
        const QString target = QDir(m_root).filePath(VersionFolderName(version));
        // The target folder is deleted further down, so the version that the link names must never
        // be unpacked again.
        if (m_framework.CurrentVersion() == version)
            throw InvalidOperation(QStringLiteral("La version ") + version + QStringLiteral(" est déjà la version courante."));
        // The version's own folder name appears only with the final rename, so an interrupted
        // unpacking cannot pass for a finished one. Staging lies in the same root to make that
        // rename possible.
        const QString staging = QDir(m_root).filePath(QStringLiteral(".") + VersionFolderName(version) + QStringLiteral(".partial"));
        // Leftovers of an earlier attempt would mix with the new files.
        QDir(staging).removeRecursively();
        if (!QDir().mkpath(staging))
            throw DownloadIoError(QStringLiteral("dossier non créé : ") + staging);
        QProcess tar;
        tar.setProgram(QStringLiteral("/usr/bin/tar"));
        // The package is read from the verified descriptor itself.
        tar.setArguments({ QStringLiteral("-xzf"), QStringLiteral("-"), QStringLiteral("-C"), staging,
            QStringLiteral("--no-same-owner") });
        // Runs in the child before tar starts. The package becomes standard input, which "-"
        // reads; the copy made by dup2 survives the exec although the original is close-on-exec,
        // and the seek makes tar begin at byte 0.
        tar.setChildProcessModifier([fd] { ::dup2(fd, STDIN_FILENO); ::lseek(STDIN_FILENO, 0, SEEK_SET); });
        tar.setStandardOutputFile(QProcess::nullDevice());
        tar.setStandardErrorFile(QProcess::nullDevice());
        tar.start();
        if (!tar.waitForStarted())
            throw DownloadIoError(QStringLiteral("tar non lancé"));
        // invokeMethod runs the kill in the thread that tar belongs to, whichever thread cancels.
        auto registration = token.Register([&tar] { QMetaObject::invokeMethod(&tar, [&tar] { tar.kill(); }); });
        const bool finished = co_await qCoro(tar).waitForFinished(m_hooks.UnpackLimit);
        registration = {};
        if (!finished) {
            // A tar still running has no exit code yet: what it left is not a package.
            tar.kill();
            tar.waitForFinished(5000);
        }
        // Comes before the exit code is judged, or a tar killed by cancellation would be reported
        // as an unreadable package.
        token.ThrowIfCancellationRequested();
        // Exit code 0 is not enough: the package must also hold the program at its top level.
        if (!finished || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0
            || !QFileInfo(QDir(staging).filePath(PerUserUpdateFramework::ProgramName)).isFile()) {
            QDir(staging).removeRecursively();
            throw DownloadIoError(QStringLiteral("Paquet de la version ") + version + QStringLiteral(" illisible."));
        }
        // rename cannot replace a folder that has content, so an earlier copy of this version goes
        // first.
        QDir(target).removeRecursively();
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
            QDir(staging).removeRecursively();
            ThrowErrno("rename");
        }
        // Written last, so that the pending file names a version whose folder is complete.
        AtomicFile::Save(QDir(m_root).filePath(PerUserUpdateFramework::PendingFileName), version.toUtf8());
    }

    // A copy: a manager may outlive the framework object that made it.
    PerUserUpdateFramework m_framework;
    QString m_root;
    QString m_executable;
    PerUserUpdateFramework::Hooks m_hooks;
    QString m_feedBase;
    UpdateOptions m_options;
    std::map<QString, QString> m_files;
};

bool ProcessExists(qint64 pid)
{
    // Signal 0 only tests for existence, and EPERM means that the process exists under another
    // user. Values of 0 and below count as ended, since kill would take them for process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

PerUserUpdateFramework::PerUserUpdateFramework(
    std::optional<QString> perUserRoot, std::optional<QString> executablePath, Hooks hooks)
    : m_root(perUserRoot.value_or(DefaultPerUserRoot()))
    , m_executable(executablePath.value_or(RunningExecutable()))
    , m_hooks(std::move(hooks))
{
    // With a trailing slash the root's last path component would read as empty, and the uninstall
    // test of that name would fail. A lone "/" stays.
    while (m_root.size() > 1 && m_root.endsWith(u'/'))
        m_root.chop(1);
    if (!m_hooks.Exit)
        m_hooks.Exit = [](int code) {
            // With an application object the exit only ends its event loop, so this call returns
            // to its caller; without one the process ends here.
            if (QCoreApplication::instance())
                QCoreApplication::exit(code);
            else
                std::exit(code);
        };
    if (!m_hooks.Start)
        m_hooks.Start = [root = m_root](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments, root);
        };
    if (m_hooks.ProcessId == 0)
        m_hooks.ProcessId = ::getpid();
}

QString PerUserUpdateFramework::DefaultPerUserRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/TavrinConsole");
}

QString PerUserUpdateFramework::RunningExecutable()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Resolving the links gives the path inside the version folder even when the program was
    // started through the current link, which RunningVersion depends on.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool PerUserUpdateFramework::IsReleaseVersion(const QString& version)
{
    return AgentUpdate::IsPlainVersion(version);
}

void PerUserUpdateFramework::RunStartupHook()
{
    // Read from the kernel, so the hook needs neither argv nor an application object.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cmdline.readAll();
        for (const QByteArray& part : bytes.split('\0'))
            arguments << QString::fromLocal8Bit(part);
        // Each argument ends with a zero byte, so two arguments split into three parts, the last
        // one empty. Only that one is dropped; empty arguments before it are real.
        if (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast();
    }
    if (const auto code = HandleStartup(arguments))
        m_hooks.Exit(*code);
}

// Decides what this start is for by the name in the first argument. Under the update program's
// name it carries out a verb; under any other it looks for a pending version. The result is an
// exit code (0 done, 1 failed, 2 unknown verb), or nothing when the console should start as usual.
std::optional<int> PerUserUpdateFramework::HandleStartup(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    QStringList rest = arguments.mid(1);
    if (QFileInfo(arguments.first()).fileName() == UpdateProgramName) {
        const QString verb = rest.value(0);
        if (verb == QStringLiteral("uninstall")) {
            // Only the framework's own root, never a folder named otherwise.
            if (QFileInfo(m_root).fileName() == QStringLiteral("TavrinConsole"))
                QDir(m_root).removeRecursively();
            return 0;
        }
        if (verb != QStringLiteral("apply"))
            return 2;
        qint64 pid = 0;
        std::optional<QString> version;
        bool restart = false;
        QStringList restartArguments;
        // Index 0 is the verb. From "apply --wait 42 --restart -- -x" come pid 42, restart true
        // and "-x" as the only restart argument.
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (rest[i] == QStringLiteral("--wait") && i + 1 < rest.size())
                pid = rest[++i].toLongLong();
            else if (rest[i] == QStringLiteral("--version") && i + 1 < rest.size())
                version = rest[++i];
            else if (rest[i] == QStringLiteral("--restart"))
                restart = true;
            else if (rest[i] == QStringLiteral("--")) {
                restartArguments = rest.mid(i + 1);
                break;
            }
        }
        // The steady clock keeps the limit unaffected by changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + m_hooks.ExitWaitLimit;
        while (ProcessExists(pid) && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(100);
        // Still running at the deadline: give up before the link is touched.
        if (ProcessExists(pid))
            return 1;
        // Present when WaitExitThenApplyUpdates started this program; ApplyUpdatesAndRestart has
        // switched already and sends none.
        if (version) {
            if (!IsReleaseVersion(*version) || !Switch(*version))
                return 1;
            QFile::remove(QDir(m_root).filePath(PendingFileName));
        }
        if (restart && !m_hooks.Start(QDir(m_root).filePath(CurrentLinkName + u'/' + ProgramName), restartArguments))
            return 1;
        return 0;
    }

    // A downloaded version that was never applied (the console ended first).
    const auto running = RunningVersion(m_executable, m_root);
    // Only a copy in a version folder of this root applies pending versions.
    if (!running)
        return std::nullopt;
    QFile pendingFile(QDir(m_root).filePath(PendingFileName));
    if (!pendingFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString pending = QString::fromUtf8(pendingFile.read(64)).trimmed();
    pendingFile.close();
    // Removed before the switch is tried, so a version that cannot be activated is tried once and
    // not at each start.
    QFile::remove(pendingFile.fileName());
    if (!IsReleaseVersion(pending) || pending == *running || !Switch(pending))
        return std::nullopt;
    // The new version gets the same arguments, and the 0 below ends this process in its favour. If
    // it cannot be started, the running version carries on.
    if (!m_hooks.Start(QDir(m_root).filePath(CurrentLinkName + u'/' + ProgramName), rest))
        return std::nullopt;
    return 0;
}

bool PerUserUpdateFramework::Switch(const QString& version) const
{
    if (!IsReleaseVersion(version))
        return false;
    const QString folder = VersionFolderName(version);
    // Tested before the link moves, so that it never leads to a folder without the program.
    if (!QFileInfo(QDir(m_root).filePath(folder + u'/' + ProgramName)).isFile())
        return false;
    // The target is a bare folder name, relative to the link, so the link survives a move of the
    // whole root.
    if (!ReplaceLink(QDir(m_root).filePath(CurrentLinkName), folder))
        return false;
    // The current link exists by now, so no fallback version is needed.
    EnsureUpdateProgram(std::nullopt);
    return true;
}

bool PerUserUpdateFramework::EnsureUpdateProgram(const std::optional<QString>& runningVersion) const
{
    const QString current = QDir(m_root).filePath(CurrentLinkName);
    // An existing link is kept whatever its target; only a missing one falls back to the running
    // version.
    if (!QFileInfo(current).isSymLink()) {
        if (!runningVersion || !ReplaceLink(current, VersionFolderName(*runningVersion)))
            return false;
    }
    const QString update = QDir(m_root).filePath(UpdateProgramName);
    if (QFileInfo(update).isSymLink())
        return true;
    // Leads through the current link instead of a version folder, so it follows each switch
    // without being rewritten.
    return ReplaceLink(update, CurrentLinkName + u'/' + ProgramName);
}

std::optional<QString> PerUserUpdateFramework::CurrentVersion() const
{
    char target[512];
    // readlink adds no terminating zero, so the length it returns must delimit the name.
    const ssize_t n = ::readlink(QFile::encodeName(QDir(m_root).filePath(CurrentLinkName)).constData(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    const QString name = QFile::decodeName(QByteArray(target, n));
    if (!name.startsWith(VersionFolderPrefix))
        return std::nullopt;
    return name.mid(VersionFolderPrefix.size());
}

std::unique_ptr<IUpdateManager> PerUserUpdateFramework::CreateManager(
    const QString& feedUrl, std::optional<UpdateOptions> options)
{
    return std::make_unique<PerUserUpdateManager>(*this, m_executable, m_hooks, feedUrl, options.value_or(UpdateOptions {}));
}

QString PerUserUpdateFramework::UninstallProgram(const QString& perUserRoot) const
{
    return QDir(perUserRoot).filePath(UpdateProgramName);
}

QStringList PerUserUpdateFramework::UninstallArguments() const
{
    return { QStringLiteral("uninstall"), QStringLiteral("--silent") };
}

bool PerUserUpdateFramework::IsInVersionFolder(const QString& executablePath, const QString& perUserRoot)
{
    // The program must lie under the root, in a folder directly below it, whose name is the prefix
    // followed by a version that parses. One level deeper, as in a "bin" folder inside the version
    // folder, fails, because the parent of "bin" is not the root.
    if (!ConsoleInstallation::IsInFolder(executablePath, perUserRoot))
        return false;
    const QString folder = QFileInfo(executablePath.trimmed()).path();
    if (!ConsoleInstallation::IsSameFolder(QFileInfo(folder).path(), perUserRoot))
        return false;
    const QString name = QFileInfo(folder).fileName();
    if (!name.startsWith(VersionFolderPrefix))
        return false;
    Contracts::Agent::VersionNumber version;
    return Contracts::Agent::AgentUpdate::TryParse(name.mid(VersionFolderPrefix.size()), version);
}

} // namespace Ostrel::App::Core
