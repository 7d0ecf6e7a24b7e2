/*
 * Checks how a received file is shown on the desktop: through the file manager on the session bus
 * if there is one, otherwise by opening the folder. The test starts its own bus daemon, puts a
 * fake file manager on it and catches file URLs with a recorder, so the user's desktop is not
 * involved. It then takes the helpers away step by step: first with the manager, then without it,
 * then with no bus at all.
 */
#include "App/Ostrel.App/ViewModels/Chat/FolderOpener.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using Ostrel::App::ViewModels::DesktopFolderOpener;

namespace {

// A session bus of the test's own.
class PrivateBus {
public:
    // Kills the daemon and waits for its end, so that no process outlives the test. This happens
    // before the members go, while the directory with its socket still exists.
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    bool Start()
    {
        // Without the program the result is false and the test is skipped, not failed.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        // Config and socket lie in a temporary directory, so parallel runs don't meet on one
        // address.
        const QByteArray socket = QFile::encodeName(m_dir.filePath(QStringLiteral("bus")));
        OstrelTest::WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path="
                + socket
                + "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
        // Staying in the foreground keeps the daemon a direct child, which the destructor can then
        // kill. Its address goes to standard output, where it is read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(10000);
        // Waits for a whole line, for up to ten seconds, since the address may arrive in pieces.
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        Address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !Address.isEmpty();
    }

    QString Address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

// The desktop's file manager as the bus offers it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList Shown;

public slots:
    // The bus matches calls by the slot's name and parameter types, so the start-up id must stay
    // in the signature although it isn't used.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        Shown.append(uris);
    }
};

// Where QDesktopServices hands file URLs while the test runs.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;

public slots:
    // Called by name through the meta-object system, so it must remain a slot with this name and a
    // single URL parameter.
    void Open(const QUrl& url) { Opened.append(url); }
};

TEST(DesktopFolderOpener, AsksTheFileManagerToSelectTheFileElseOpensItsFolder)
{
    PrivateBus bus;
    if (!bus.Start())
        GTEST_SKIP() << "no dbus-daemon";
    QTemporaryDir dir;
    // The space and the # show whether the path is encoded: a bare # would begin a URL fragment
    // and cut the name to "rapport final".
    const QString file = dir.filePath(QStringLiteral("rapport final#1.pdf"));
    OstrelTest::WriteFile(file, "pdf");

    FakeFileManager manager;
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address, QStringLiteral("file manager"));
    ASSERT_TRUE(service.isConnected());
    // The object is exported before the name is claimed, so a caller that finds the name also
    // finds the object.
    ASSERT_TRUE(service.registerObject(
        QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "Open");

    DesktopFolderOpener::ShowOn(bus.Address, file);
    // The fake manager lives on this thread, so the call can reach it only while the wait runs the
    // event loop.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !manager.Shown.isEmpty(); }));
    EXPECT_EQ(manager.Shown, QStringList { QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) });
    EXPECT_TRUE(manager.Shown[0].endsWith(QStringLiteral("/rapport%20final%231.pdf")))
        << manager.Shown[0].toStdString();
    EXPECT_TRUE(urls.Opened.isEmpty());

    // No file manager on the bus: the folder goes to the desktop's handler.
    ASSERT_TRUE(service.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    DesktopFolderOpener::ShowOn(bus.Address, file);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !urls.Opened.isEmpty(); }));
    // The fallback passes the folder, not the file, so the file isn't opened in a viewer.
    EXPECT_EQ(urls.Opened, QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
    EXPECT_EQ(manager.Shown.size(), 1);

    // No bus at all: the folder at once.
    DesktopFolderOpener::ShowOn(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")), file);
    // Checked without waiting: with no bus to ask, the folder must be opened before ShowOn
    // returns.
    EXPECT_EQ(urls.Opened.size(), 2);

    // The handler is set for the whole process and points to a local object, so it has to be
    // removed before that object is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file manager"));
}

} // namespace

#include "FolderOpenerTests.moc"
