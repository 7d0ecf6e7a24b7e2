#pragma once

#include "common/CancellationToken.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>

namespace Ostrel::App::Updater {

// Installs a Debian package with dpkg, started directly with an argument list
// (no shell), its output written to the log file. Exit codes follow the
// engine's table: 0 installed, 1618 when another dpkg holds its lock,
// dpkg's own code otherwise (1603 when it crashed).
class PackageInstaller {
public:
    static constexpr int32_t AnotherInstallationRunning = 1618;
    static constexpr int32_t Crashed = 1603;

    explicit PackageInstaller(QString program = QStringLiteral("/usr/bin/dpkg"));

    // A cancellation ends the wait only: dpkg runs on to its end, never cut halfway.
    // Throws std::runtime_error when dpkg cannot be started.
    QCoro::Task<int32_t> InstallAsync(QString package, QString logPath, CancellationToken token);

    // Whether dpkg's output says its lock was held by another process.
    static bool SaysLocked(const QByteArray& output);

private:
    QString m_program;
};

} // namespace Ostrel::App::Updater
