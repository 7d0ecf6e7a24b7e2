/*
 * Runs dpkg on one package and turns its end into an exit code for the engine. InstallAsync makes
 * a new log, starts the process with its output sent there, and waits on a completion that the
 * process or the cancellation token can trigger. After a non-zero exit it reads the log back
 * through the same descriptor, and SaysLocked decides whether a held lock was the cause. The
 * process object lives apart from the coroutine, so it can outlast a cancelled wait.
 */
#include "PackageInstaller.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace Ostrel::App::Updater {

PackageInstaller::PackageInstaller(QString program)
    : m_program(std::move(program))
{
}

Platform::FileDescriptor PackageInstaller::OpenLog(const QString& path)
{
    const QFileInfo info(path);
    // Both steps below name the log relative to this open folder, so a path replaced in between
    // cannot lead them elsewhere.
    Platform::FileDescriptor folder(Platform::OpenFolderNoFollow(AT_FDCWD, QFile::encodeName(info.path()).constData()));
    if (!folder.Valid())
        throw std::system_error(errno, std::generic_category(), "dossier du journal de dpkg");
    // A fresh file: an old name may be a link, hard or symbolic, to any file.
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::unlinkat(folder.Get(), name.constData(), 0) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "journal de dpkg");
    // O_EXCL fails if the name has reappeared since the unlink. Reading is needed too, as
    // InstallAsync reads the log back.
    Platform::FileDescriptor log(
        ::openat(folder.Get(), name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log.Valid())
        throw std::system_error(errno, std::generic_category(), "journal de dpkg");
    return log;
}

bool PackageInstaller::SaysLocked(const QByteArray& output)
{
    return output.contains("locked by another process") || output.contains("unable to acquire the dpkg frontend lock")
        || output.contains("dpkg status database is locked");
}

QCoro::Task<int32_t> PackageInstaller::InstallAsync(QString package, QString logPath, CancellationToken token)
{
    // Checked before OpenLog, so a call already cancelled leaves the previous log in place.
    token.ThrowIfCancellationRequested();
    // dpkg's output goes to a file of its own, never through a link to another.
    const Platform::FileDescriptor log = OpenLog(logPath);
    const int logFd = log.Get();
    // Owned by itself from here: a cancelled wait must not kill dpkg.
    auto* process = new QProcess();
    process->setProgram(m_program);
    process->setArguments({ QStringLiteral("-i"), package });
    // A prompt meets end of file and does not wait for an answer.
    process->setStandardInputFile(QProcess::nullDevice());
    // Forwarded channels mean no output pipes, so dpkg can go on writing after this side stops
    // waiting.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // In the child, after fork: system calls only.
    process->setChildProcessModifier([logFd] {
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process->setProcessEnvironment(environment);

    // The completion is the context of its connections: once it is destroyed after a cancelled
    // wait, a late signal no longer reaches it.
    auto completion = std::make_shared<Detail::Completion>();
    QObject::connect(process, &QProcess::finished, completion.get(), [c = completion.get()] { c->Complete(); });
    // QProcess emits no finished signal when the start fails; a crash does emit one, so it needs
    // no handling here.
    QObject::connect(process, &QProcess::errorOccurred, completion.get(), [c = completion.get(), process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            c->Complete();
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    // No finished signal will come to free the process, so it is deleted here.
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        QString reason = process->errorString();
        delete process;
        throw std::runtime_error(("dpkg non lancé (" + reason + ")").toStdString());
    }
    {
        auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
        // Completion may precede the wait, and its signal would then be missed.
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
    }
    // The process state decides, not the token: if dpkg has ended by now, its result is returned
    // despite a cancellation.
    if (process->state() != QProcess::NotRunning) {
        // Cancelled while dpkg runs: it finishes and deletes itself later.
        throw OperationCanceled();
    }
    if (process->error() == QProcess::FailedToStart) {
        QString reason = process->errorString();
        process->deleteLater();
        throw std::runtime_error(("dpkg non lancé (" + reason + ")").toStdString());
    }
    const bool crashed = process->exitStatus() == QProcess::CrashExit;
    const int code = process->exitCode();
    if (crashed)
        co_return Crashed;
    if (code == 0)
        co_return 0;
    QByteArray output(1024 * 1024, Qt::Uninitialized);
    // The file offset is shared with dpkg through dup2 and stands after its output, so the read
    // names offset 0. At most the first 1 MiB is searched.
    ssize_t n = ::pread(log.Get(), output.data(), static_cast<size_t>(output.size()), 0);
    output.truncate(n > 0 ? n : 0);
    // With exit code 2, a lock message gives 1618; any other output gives 2.
    co_return SaysLocked(output) ? AnotherInstallationRunning : static_cast<int32_t>(code);
}

} // namespace Ostrel::App::Updater
