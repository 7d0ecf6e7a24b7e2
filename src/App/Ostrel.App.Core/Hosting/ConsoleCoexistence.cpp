/*
 * Settles which copy of the console stays when a per-user and a machine-wide one are both on the
 * computer. From the per-user side, HandOverToMachineWide starts the other copy and then this
 * one's uninstall; from the machine-wide side, RemovePerUserCopy starts the same uninstall once no
 * per-user console is running. The functions keep no state of their own and rely on
 * ConsoleInstallation for the folders and the registered program.
 */
#include "ConsoleCoexistence.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App.Core/Hosting/PerUserUpdateFramework.h"
#include "common/Trace.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Ostrel::App::Core {

namespace {

QString UninstallProgram()
{
    return PerUserUpdateFramework().UninstallProgram(ConsoleCoexistence::PerUserRoot());
}

} // namespace

QString ConsoleCoexistence::PerUserRoot()
{
    return PerUserUpdateFramework::DefaultPerUserRoot();
}

bool ConsoleCoexistence::IsPerUserCopy()
{
    if (ConsoleInstallation::IsMachineWide())
        return false;
    return ConsoleInstallation::IsInFolder(ConsoleInstallation::ApplicationFolder(), PerUserRoot());
}

bool ConsoleCoexistence::HandOverToMachineWide()
{
    if (!IsPerUserCopy())
        return false;
    const auto executable = ConsoleInstallation::MachineWideExecutable();
    if (!executable)
        return false;
    // A console already open in the session blocks the handover: neither the start nor the
    // uninstall is attempted.
    if (IsConsoleOpenInSession())
        return false;
    return LaunchInstead(*executable);
}

bool ConsoleCoexistence::IsConsoleOpenInSession()
{
    return Platform::SingleInstance::IsHeld(Platform::SingleInstance::ConsoleMutexName);
}

bool ConsoleCoexistence::IsTrustedMachineWideProgram(const QString& executable)
{
    const auto registered = ConsoleInstallation::MachineWideExecutable();
    if (!registered || *registered != executable)
        return false;
    struct stat info { };
    const QByteArray name = QFile::encodeName(executable);
    // lstat does not follow links, so a symbolic link fails the regular-file test whatever it
    // points to. Mode 0755 passes; 0775 fails because the group may write.
    return ::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ConsoleInstallation::Environment().Owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0
        && (info.st_mode & S_IXUSR) != 0;
}

bool ConsoleCoexistence::LaunchInstead(const QString& executable)
{
    if (!IsTrustedMachineWideProgram(executable)) {
        qCInfo(lcOstrel) << "The machine-wide console is not a program of the machine's owner; not started.";
        return false;
    }
    if (!QProcess::startDetached(executable, {}, QFileInfo(executable).path()))
        return false;
    // Only after the other console has started: in the reverse order, a failed start could leave
    // the user without either copy.
    StartPerUserUninstall();
    return true;
}

void ConsoleCoexistence::StartPerUserUninstall()
{
    const QString program = UninstallProgram();
    if (!QFileInfo(program).isFile())
        return;
    if (!QProcess::startDetached(program, PerUserUpdateFramework().UninstallArguments(), PerUserRoot()))
        qCInfo(lcOstrel) << "The per-user copy's uninstall could not be started.";
}

void ConsoleCoexistence::RemovePerUserCopy()
{
    // While a per-user console runs, its copy is left alone until a later call finds it closed.
    if (!ConsoleInstallation::IsMachineWide() || !QFileInfo(UninstallProgram()).isFile() || IsPerUserConsoleRunning())
        return;
    StartPerUserUninstall();
}

bool ConsoleCoexistence::IsPerUserConsoleRunning()
{
    const QString root = PerUserRoot();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Processes are the numeric entries of /proc; the conversion serves only for its success
        // flag.
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The name alone does not decide, since a machine-wide console bears it too; the folder of
        // the program behind the exe link does.
        if (QString::fromUtf8(comm.readAll()).trimmed() != ConsoleInstallation::ExecutableName)
            continue;
        // Another user's process or one that has exited reads as nothing.
        const QString program = QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).symLinkTarget();
        if (!program.isEmpty() && ConsoleInstallation::IsInFolder(program, root))
            return true;
    }
    return false;
}

} // namespace Ostrel::App::Core
