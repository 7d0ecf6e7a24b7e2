#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <chrono>
#include <utility>

namespace OstrelTest {

// coturn on one address, with one static long-term user (tech / s3cret).
class Coturn {
public:
    Coturn(QString address, int port, int minPort, int maxPort)
        : m_address(std::move(address)), m_port(port), m_minPort(minPort), m_maxPort(maxPort)
    {
    }

    int Port() const { return m_port; }

    bool Start()
    {
        m_process.setProgram(QStringLiteral("turnserver"));
        m_process.setArguments({ QStringLiteral("-n"), QStringLiteral("--listening-ip=") + m_address,
            QStringLiteral("--relay-ip=") + m_address, QStringLiteral("--listening-port=%1").arg(m_port),
            QStringLiteral("--min-port=%1").arg(m_minPort), QStringLiteral("--max-port=%1").arg(m_maxPort),
            QStringLiteral("--lt-cred-mech"), QStringLiteral("--user=tech:s3cret"), QStringLiteral("--realm=ostrel.test"),
            QStringLiteral("--no-tls"), QStringLiteral("--no-dtls"), QStringLiteral("--no-cli"),
            QStringLiteral("--log-file=stdout"), QStringLiteral("--pidfile=") + m_folder.filePath(QStringLiteral("turn.pid")),
            QStringLiteral("--userdb=") + m_folder.filePath(QStringLiteral("turn.db")) });
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // Ready once it answers a STUN binding request.
        QUdpSocket socket;
        const QByteArray binding = QByteArray::fromHex("000100002112a442") + QByteArray(12, '\x07');
        const QHostAddress address(m_address);
        return WaitUntil([&] {
            socket.writeDatagram(binding, address, m_port);
            socket.waitForReadyRead(100);
            return socket.hasPendingDatagrams();
        }, std::chrono::seconds(10));
    }

    ~Coturn()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QString m_address;
    int m_port;
    int m_minPort;
    int m_maxPort;
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace OstrelTest
