#pragma once

#include "common/CancellationToken.h"
#include "platform/TrustedFile.h"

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
    // Throws std::runtime_error when dpkg cannot be started, std::system_error
    // when its log cannot be made.
    QCoro::Task<int32_t> InstallAsync(QString package, QString logPath, CancellationToken token);

    // Whether dpkg's output says its lock was held by another process.
    static bool SaysLocked(const QByteArray& output);

    // The log made anew in its folder (whatever held its name goes, a link
    // included, never followed), open for reading and writing.
    static Platform::FileDescriptor OpenLog(const QString& path);

private:
    QString m_program;
};

} // namespace Ostrel::App::Updater
