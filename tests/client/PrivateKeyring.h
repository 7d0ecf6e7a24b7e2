#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace OstrelTest {

// A session bus and a GNOME keyring of the test's own, under a folder of the
// test's: the bus has no service files, so nothing starts behind the test's
// back, and both daemons are children stopped by their PIDs.
class PrivateKeyring {
public:
    explicit PrivateKeyring(QString root);
    ~PrivateKeyring();

    // Whether the programs this needs are installed.
    static bool Available();

    bool StartBus();
    // Creates or unlocks the login collection with an empty password and
    // waits until it answers as the default one.
    bool StartKeyring();
    // Locks the default collection; opening it again would need a prompt.
    bool LockDefaultCollection();
    void StopKeyring();
    void StopBus();

    // The bus address, or one where no bus listens while none runs.
    QString BusAddress() const;
    const QString& Error() const { return m_error; }

private:
    QProcessEnvironment DaemonEnvironment() const;
    bool Ask(const QStringList& arguments, QString* reply) const;

    QString m_root;
    QString m_busAddress;
    QString m_error;
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace OstrelTest
