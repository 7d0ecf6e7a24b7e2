#include "PackageInstaller.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <QFile>
#include <QProcess>

#include <memory>
#include <stdexcept>

namespace Ostrel::App::Updater {

PackageInstaller::PackageInstaller(QString program)
    : m_program(std::move(program))
{
}

bool PackageInstaller::SaysLocked(const QByteArray& output)
{
    return output.contains("locked by another process") || output.contains("unable to acquire the dpkg frontend lock")
        || output.contains("dpkg status database is locked");
}

QCoro::Task<int32_t> PackageInstaller::InstallAsync(QString package, QString logPath, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    // Owned by itself from here: a cancelled wait must not kill dpkg.
    auto* process = new QProcess();
    process->setProgram(m_program);
    process->setArguments({ QStringLiteral("-i"), package });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(logPath, QIODevice::Truncate);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process->setProcessEnvironment(environment);

    auto completion = std::make_shared<Detail::Completion>();
    QObject::connect(process, &QProcess::finished, completion.get(), [c = completion.get()] { c->Complete(); });
    QObject::connect(process, &QProcess::errorOccurred, completion.get(), [c = completion.get(), process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            c->Complete();
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        QString reason = process->errorString();
        delete process;
        throw std::runtime_error(("dpkg non lancé (" + reason + ")").toStdString());
    }
    {
        auto registration = token.Register([c = completion.get()] { c->PostComplete(); });
        if (!completion->IsDone())
            co_await qCoro(completion.get(), &Detail::Completion::completed);
    }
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
    QFile log(logPath);
    QByteArray output;
    if (log.open(QIODevice::ReadOnly))
        output = log.read(1024 * 1024);
    co_return SaysLocked(output) ? AnotherInstallationRunning : static_cast<int32_t>(code);
}

} // namespace Ostrel::App::Updater
