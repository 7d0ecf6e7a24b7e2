#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <memory>

class QSslServer;
class QSslSocket;

namespace OstrelTest {

// A certificate authority made for one test run, and a server certificate
// for 127.0.0.1 that it signed.
struct TestCertificates {
    QSslCertificate Ca;
    QSslCertificate Server;
    QSslKey ServerKey;
    static TestCertificates Make();
};

// An HTTPS feed on 127.0.0.1 with scripted answers.
class TlsFeedServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int Status = 200;
        QByteArray Body;
        // Sends only this many body bytes (with the full length announced), then stalls.
        qsizetype StallAfter = -1;
        // Sends the body this many bytes at a time, ChunkDelayMs apart.
        qsizetype ChunkBytes = 0;
        int ChunkDelayMs = 0;
    };

    explicit TlsFeedServer(const TestCertificates& certificates);
    ~TlsFeedServer() override;

    // https://127.0.0.1:<port>/feed/
    QUrl Feed() const;
    void Set(const QByteArray& path, Answer answer) { m_answers[path] = std::move(answer); }
    // The User-Agent of every request, in order.
    QList<QByteArray> userAgents;
    QList<QByteArray> paths;

private:
    void Serve(QSslSocket* socket);

    std::unique_ptr<QSslServer> m_server;
    QMap<QByteArray, Answer> m_answers;
};

} // namespace OstrelTest
