/*
 * Drives the hand-over from a per-user copy to the machine-wide console, and the removal of that
 * copy, against shell stubs in place of the real programs. Both stubs append to one record file,
 * so a test reads there what was started, with which arguments and in which folder. A test begins
 * as the per-user copy with a machine-wide install registered, then changes its role with Use or
 * spoils one condition. The stubs are separate processes, so expected lines are polled for, and an
 * empty record is trusted only after a pause.
 */
#include "HostingFixture.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleCoexistence.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QThread>

#include <sys/stat.h>

using namespace Ostrel::App::Core;
using Ostrel::Platform::SingleInstance;

namespace {

// A file that can't be opened gives an empty list, so a record no stub has written yet reads as
// "nothing started". The newline that ends the last line adds no entry.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// A machine-wide console and a per-user copy's uninstaller as stubs that
// record their name, arguments and working folder.
class Coexistence : public HostingFixture {
protected:
    void SetUp() override
    {
        HostingFixture::SetUp();
        m_root = ConsoleCoexistence::PerUserRoot();
        // Leftovers of an aborted run, such as an old Update stub, would change what the tests
        // find.
        QDir(m_root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/app-1.0.0")));
        // Must be set before the first WriteStub, which writes this path into the script.
        m_record = Path(QStringLiteral("record.txt"));
        m_machineProgram = MachineFolder() + QStringLiteral("/Ostrel.App");
        WriteStub(m_machineProgram, QStringLiteral("machine"));
        WriteStub(m_root + QStringLiteral("/Update"), QStringLiteral("update"));
        SetInstallFolder(MachineFolder());
        Use(m_root + QStringLiteral("/app-1.0.0"));
    }

    void TearDown() override
    {
        // Null in tests that start no console. The process runs from a file inside m_root, so it
        // is ended before the folder goes.
        if (m_perUserConsole) {
            m_perUserConsole->kill();
            m_perUserConsole->waitForFinished(2000);
        }
        QDir(m_root).removeRecursively();
        HostingFixture::TearDown();
    }

    void WriteStub(const QString& path, const QString& name) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The shell fills in $* and $(pwd) when the stub runs. Without arguments $* is empty,
        // which leaves two blanks: "machine  in /folder". Appending keeps the lines of both stubs.
        file.write(QStringLiteral("#!/bin/sh\necho \"%1 $* in $(pwd)\" >> '%2'\n").arg(name, m_record).toUtf8());
        // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a
        // file that is open for writing.
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }

    // A timeout isn't reported here; the caller's comparison then fails on the short list.
    QStringList WaitForRecord(int lines)
    {
        OstrelTest::WaitUntil([&] { return ReadLines(m_record).size() >= lines; }, std::chrono::seconds(5));
        return ReadLines(m_record);
    }

    // Nothing shows up within a while.
    QStringList RecordAfterAWhile()
    {
        // Absence has no event to wait for, so a wrongly started stub gets this long to write its
        // line.
        QThread::msleep(300);
        return ReadLines(m_record);
    }

    // A process named "Ostrel.App" whose program lies in the per-user root.
    void StartPerUserConsole()
    {
        const QString program = m_root + QStringLiteral("/app-1.0.0/Ostrel.App");
        // A real binary is needed: a script would run as /bin/sh, whose program file lies outside
        // the per-user root.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        m_perUserConsole = std::make_unique<QProcess>();
        m_perUserConsole->start(program, { QStringLiteral("30") });
        ASSERT_TRUE(m_perUserConsole->waitForStarted(5000));
    }

    QString m_root;
    QString m_record;
    QString m_machineProgram;
    std::unique_ptr<QProcess> m_perUserConsole;
};

TEST_F(Coexistence, PerUserCopyHandsOverToTheMachineWideConsole)
{
    ASSERT_TRUE(ConsoleCoexistence::IsPerUserCopy());
    EXPECT_FALSE(ConsoleCoexistence::IsConsoleOpenInSession());
    EXPECT_TRUE(ConsoleCoexistence::HandOverToMachineWide());
    auto lines = WaitForRecord(2);
    // The two stubs write independently, so their lines can arrive in either order.
    lines.sort();
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("machine  in ") + MachineFolder(),
            QStringLiteral("update uninstall --silent in ") + m_root }));
}

TEST_F(Coexistence, PerUserRootMatchesWithATrailingSeparatorOrAnotherCase)
{
    for (const QString& folder : { m_root.toUpper() + QStringLiteral("/app-1.0.0/"),
             m_root + QStringLiteral("//app-2/"), m_root.toLower() + QStringLiteral("/app-1.0.0") }) {
        Use(folder);
        EXPECT_TRUE(ConsoleCoexistence::IsPerUserCopy()) << folder.toStdString();
    }
    // The root itself holds no copy, and "Old" merely continues the root's name: a bare prefix
    // test would accept it.
    for (const QString& folder : { m_root, m_root + QStringLiteral("Old/app-1.0.0") }) {
        Use(folder);
        EXPECT_FALSE(ConsoleCoexistence::IsPerUserCopy()) << folder.toStdString();
    }
    // The machine-wide install is never a per-user copy, wherever it lies.
    SetInstallFolder(m_root + QStringLiteral("/app-1.0.0"));
    Use(m_root + QStringLiteral("/app-1.0.0"));
    EXPECT_FALSE(ConsoleCoexistence::IsPerUserCopy());
}

TEST_F(Coexistence, NoHandOverWhileAConsoleRunsInTheSession)
{
    // Holding the console's lock under its usual name is enough to look like an open console.
    auto running = SingleInstance::TryAcquire(SingleInstance::ConsoleMutexName, SingleInstance::DefaultPipeName());
    ASSERT_TRUE(running && running->HoldsLock());
    EXPECT_TRUE(ConsoleCoexistence::IsConsoleOpenInSession());
    EXPECT_FALSE(ConsoleCoexistence::HandOverToMachineWide());
    running->Dispose();
    EXPECT_FALSE(ConsoleCoexistence::IsConsoleOpenInSession());
    EXPECT_EQ(RecordAfterAWhile(), QStringList());
}

TEST_F(Coexistence, NoHandOverWithoutATrustworthyMachineWideProgram)
{
    // Each step spoils one condition and restores it before the next, so a refusal has a single
    // cause.
    QFile::remove(m_machineProgram);
    EXPECT_FALSE(ConsoleCoexistence::HandOverToMachineWide());
    WriteStub(m_machineProgram, QStringLiteral("machine"));

    // A program that others may change.
    ASSERT_EQ(::chmod(QFile::encodeName(m_machineProgram).constData(), 0775), 0);
    EXPECT_FALSE(ConsoleCoexistence::HandOverToMachineWide());
    ASSERT_EQ(::chmod(QFile::encodeName(m_machineProgram).constData(), 0755), 0);

    // A store folder that others may write.
    const QByteArray consoleFolder = QFile::encodeName(RegistryRoot() + QStringLiteral("/SOFTWARE/Tavrin/Console"));
    ASSERT_EQ(::chmod(consoleFolder.constData(), 0777), 0);
    EXPECT_FALSE(ConsoleCoexistence::HandOverToMachineWide());
    ASSERT_EQ(::chmod(consoleFolder.constData(), 0755), 0);

    // Only the program the store names.
    const QString other = Path(QStringLiteral("other"));
    WriteStub(other, QStringLiteral("other"));
    EXPECT_FALSE(ConsoleCoexistence::LaunchInstead(other));

    // Giving a file away needs root. This is an if and not a skip, so that the record is still
    // checked below.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(m_machineProgram).constData(), 4321, 4321), 0);
        EXPECT_FALSE(ConsoleCoexistence::HandOverToMachineWide());
    }
    EXPECT_EQ(RecordAfterAWhile(), QStringList());
}

TEST_F(Coexistence, MachineWideConsoleRemovesAnIdlePerUserCopy)
{
    Use(MachineFolder());
    StartPerUserConsole();
    EXPECT_TRUE(ConsoleCoexistence::IsPerUserConsoleRunning());
    // The same call is made twice; only the running per-user process differs, and it alone holds
    // back the uninstaller.
    ConsoleCoexistence::RemovePerUserCopy();
    EXPECT_EQ(RecordAfterAWhile(), QStringList());

    m_perUserConsole->kill();
    // kill only asks for the end; the wait makes sure the process is gone before it is looked for.
    m_perUserConsole->waitForFinished(2000);
    EXPECT_FALSE(ConsoleCoexistence::IsPerUserConsoleRunning());
    ConsoleCoexistence::RemovePerUserCopy();
    EXPECT_EQ(WaitForRecord(1), QStringList { QStringLiteral("update uninstall --silent in ") + m_root });
}

TEST_F(Coexistence, NoRemovalFromAPerUserCopyOrWithoutAnUninstaller)
{
    // Still in the per-user role from SetUp with its uninstaller present, so the role alone
    // prevents the removal.
    ConsoleCoexistence::RemovePerUserCopy();
    Use(MachineFolder());
    QFile::remove(m_root + QStringLiteral("/Update"));
    ConsoleCoexistence::RemovePerUserCopy();
    ConsoleCoexistence::StartPerUserUninstall();
    EXPECT_EQ(RecordAfterAWhile(), QStringList());
}
