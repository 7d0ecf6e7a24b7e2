/*
 * Gives each test a temporary folder tree and points the console's installation lookup at it.
 * SetUp creates the folders and installs the environment through Use; tests then write what an
 * installer or updater would publish with SetInstallFolder and SetUpdater. The environment is set
 * through a static call and outlasts the fixture object, so TearDown puts the default back;
 * otherwise a later test could look in a deleted folder.
 */
#pragma once

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "platform/MachineRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

// A store root, an application folder and a check-socket folder of this
// test's own, owned by the user who runs it.
class HostingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("registry"));
        QDir(m_dir.path()).mkpath(QStringLiteral("Machine/Console"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        // Mode 0755 set explicitly, because mkpath leaves the result to the umask: 077 would give
        // 0700.
        QFile::setPermissions(RunFolder(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
        // The machine-wide folder is only the starting point; a test that runs from elsewhere
        // calls Use again.
        Use(MachineFolder());
    }

    void TearDown() override
    {
        Ostrel::App::Core::ConsoleInstallation::UseEnvironment(Ostrel::App::Core::InstallEnvironment::Default());
    }

    // Runs the console from the folder.
    void Use(const QString& applicationFolder)
    {
        Ostrel::App::Core::InstallEnvironment environment;
        environment.RegistryRoot = RegistryRoot();
        environment.Owner = ::getuid();
        environment.ApplicationFolder = applicationFolder;
        environment.CheckSocketPath = RunFolder() + QStringLiteral("/console-updater-check");
        Ostrel::App::Core::ConsoleInstallation::UseEnvironment(environment);
    }

    Ostrel::Platform::MachineRegistry Registry() const
    {
        return Ostrel::Platform::MachineRegistry(RegistryRoot(), ::getuid());
    }

    void SetInstallFolder(const QString& folder) const
    {
        Ostrel::Platform::RegistryKey key;
        key.SetString(QStringLiteral("InstallFolder"), folder);
        Registry().WriteKey(Ostrel::App::Core::ConsoleInstallation::ConsoleKey, key);
    }

    void SetUpdater(const QString& state, const std::optional<QString>& version, const QString& checkedAt) const
    {
        Ostrel::Platform::RegistryKey key;
        key.SetString(QStringLiteral("State"), state);
        // Without a version the value is left out of the key altogether, which differs from
        // writing an empty string.
        if (version)
            key.SetString(QStringLiteral("Version"), *version);
        key.SetString(QStringLiteral("CheckedAt"), checkedAt);
        key.SetString(QStringLiteral("Detail"), QString());
        key.SetDWord(QStringLiteral("FailedAttempts"), 0);
        Registry().WriteKey(Ostrel::App::Core::ConsoleInstallation::UpdaterKey, key);
    }

    QString RegistryRoot() const { return m_dir.path() + QStringLiteral("/registry"); }
    QString MachineFolder() const { return m_dir.path() + QStringLiteral("/Machine/Console"); }
    QString RunFolder() const { return m_dir.path() + QStringLiteral("/run"); }
    QString Path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    // Its destructor removes the whole tree, which happens after TearDown has restored the default
    // environment.
    QTemporaryDir m_dir;
};
