/*
 * Runs a D-Bus session bus and a gnome-keyring-daemon for tests, with their home, runtime folder
 * and socket under one root, apart from the user's own. StartBus comes first, as it records the
 * address that the daemon and the dbus-send calls need; StartKeyring then waits until the default
 * collection can be reached. Both return false on failure and leave the reason in m_error.
 */
#include "PrivateKeyring.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace OstrelTest {

namespace {

void Stop(QProcess& process)
{
    // Makes a repeated stop harmless, so the destructor can run after a test has stopped the
    // daemons itself.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

PrivateKeyring::PrivateKeyring(QString root)
    : m_root(std::move(root))
{
    QDir().mkpath(m_root + "/home");
    QDir().mkpath(m_root + "/run");
    // A runtime folder has to belong to its owner alone.
    QFile::setPermissions(m_root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring is a client of the bus, so it goes first.
    StopKeyring();
    StopBus();
}

bool PrivateKeyring::Available()
{
    for (const char* program : { "dbus-daemon", "dbus-send", "gnome-keyring-daemon" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    return true;
}

QProcessEnvironment PrivateKeyring::DaemonEnvironment() const
{
    // Starts out empty instead of copying the system's, so nothing from the user's session reaches
    // the daemons. PATH has to be handed over for that reason.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    environment.insert("HOME", m_root + "/home");
    environment.insert("XDG_RUNTIME_DIR", m_root + "/run");
    environment.insert("XDG_DATA_HOME", m_root + "/home/.local/share");
    environment.insert("XDG_CONFIG_HOME", m_root + "/home/.config");
    environment.insert("XDG_CACHE_HOME", m_root + "/home/.cache");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", BusAddress());
    return environment;
}

QString PrivateKeyring::BusAddress() const
{
    // Without a bus this names a socket that nobody listens on, so clients fail to connect instead
    // of looking for the user's bus.
    return m_busAddress.isEmpty() ? "unix:path=" + m_root + "/run/no-bus" : m_busAddress;
}

bool PrivateKeyring::StartBus()
{
    const QString config = m_root + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return m_error = "cannot write the bus configuration", false;
    // No service folder is listed, so the bus can't start a secrets service on demand: without
    // StartKeyring there is none.
    file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + QFile::encodeName(m_root) + R"(/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    file.close();
    m_bus.setProcessEnvironment(DaemonEnvironment());
    // Staying in the foreground keeps the daemon a child that Stop can reach. It prints its
    // address on standard output, which is read below.
    m_bus.start("dbus-daemon", { "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1" });
    if (!m_bus.waitForStarted(5000))
        return m_error = "dbus-daemon did not start", false;
    QDeadlineTimer deadline(10000);
    // Waits for a whole line, since a partial read would give a cut address.
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_busAddress.isEmpty()) {
        Stop(m_bus);
        return m_error = "dbus-daemon printed no address", false;
    }
    return true;
}

bool PrivateKeyring::Ask(const QStringList& arguments, QString* reply) const
{
    QProcess send;
    send.setProcessEnvironment(DaemonEnvironment());
    send.start("dbus-send", QStringList{ "--bus=" + m_busAddress, "--print-reply" } + arguments);
    if (!send.waitForFinished(5000)) {
        Stop(send);
        return false;
    }
    *reply = QString::fromUtf8(send.readAllStandardOutput());
    // dbus-send exits with an error code when the call is answered by an error, so true means a
    // proper reply.
    return send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

bool PrivateKeyring::StartKeyring()
{
    if (m_busAddress.isEmpty())
        return m_error = "no bus", false;
    m_keyring.setProcessEnvironment(DaemonEnvironment());
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --unlock the daemon reads the password from standard input, hence the write and the
    // closed channel below.
    m_keyring.start("gnome-keyring-daemon", { "--foreground", "--unlock", "--components=secrets" });
    if (!m_keyring.waitForStarted(5000))
        return m_error = "gnome-keyring-daemon did not start", false;
    // The login password: an empty line.
    m_keyring.write("\n");
    m_keyring.waitForBytesWritten(5000);
    m_keyring.closeWriteChannel();

    // A started process is not yet on the bus, so the alias is asked for every 50 ms. With no
    // default collection the reply is the bare path "/", which is why "/collection/" is looked
    // for.
    QDeadlineTimer deadline(15000);
    QString reply;
    while (!deadline.hasExpired()) {
        if (Ask({ "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                  "org.freedesktop.Secret.Service.ReadAlias", "string:default" },
                &reply)
            && reply.contains("/collection/"))
            return true;
        // A daemon that has already exited won't answer, so there is no point in waiting out the
        // 15 seconds.
        if (m_keyring.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    Stop(m_keyring);
    return m_error = "the keyring has no default collection: " + reply, false;
}

bool PrivateKeyring::LockDefaultCollection()
{
    QString reply;
    // Goes through the alias, so the collection's real name need not be known.
    return Ask({ "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                 "array:objpath:/org/freedesktop/secrets/aliases/default" },
               &reply);
}

void PrivateKeyring::StopKeyring()
{
    Stop(m_keyring);
}

void PrivateKeyring::StopBus()
{
    Stop(m_bus);
    // Brings BusAddress() back to the unused socket and makes StartKeyring refuse until a new bus
    // runs.
    m_busAddress.clear();
}

} // namespace OstrelTest
