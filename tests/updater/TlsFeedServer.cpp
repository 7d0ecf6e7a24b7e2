/*
 * Serves scripted HTTPS answers on the loopback address, with certificates made in memory through
 * OpenSSL. TestCertificates::Make builds an authority and a server certificate signed by it, and
 * passes them to Qt as PEM text. The server takes that pair, listens on a free port and gives each
 * connection to Serve, which collects the request, records its path and agent, then plays the
 * answer stored for that path. A path without an answer gets a 404. Answers are looked up when the
 * request arrives, so Set also works after the server has started.
 */
#include "TlsFeedServer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace OstrelTest {

namespace {

QByteArray Pem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    // Yields a pointer into the BIO's own buffer, so the bytes have to be copied before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

QByteArray Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("certificate extension");
    // Adds a copy at the end of the list, so the original is still ours to free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    X509* certificate = X509_new();
    // X.509 versions count from zero: 2 means v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from one hour ago, so a small clock difference does not reject a fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    // Without an issuer the certificate signs itself and becomes the authority; with one it
    // becomes a server certificate.
    X509* signer = issuer ? issuer : certificate;
    if (!issuer) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        // Clients that connect to an IP address compare it with this entry, so the common name
        // alone would not do.
        AddExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
        AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

} // namespace

TestCertificates TestCertificates::Make()
{
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    X509* ca = MakeCertificate(caKey, "Ostrel test CA", nullptr, nullptr, 1);
    // Needs the finished authority: its subject becomes the issuer name and its key signs.
    X509* server = MakeCertificate(serverKey, "127.0.0.1", ca, caKey, 2);
    TestCertificates made;
    made.Ca = QSslCertificate(Pem(ca));
    made.Server = QSslCertificate(Pem(server));
    made.ServerKey = QSslKey(Pem(serverKey), QSsl::Ec);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    if (made.Ca.isNull() || made.Server.isNull() || made.ServerKey.isNull())
        throw std::runtime_error("test certificates");
    return made;
}

TlsFeedServer::TlsFeedServer(const TestCertificates& certificates)
    : m_server(std::make_unique<QSslServer>())
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates.Server);
    tls.setPrivateKey(certificates.ServerKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            Serve(static_cast<QSslSocket*>(socket));
    });
    // Port 0 lets the system choose a free port, which Feed() reads back.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test feed server cannot listen");
}

// Defined here because the header only declares QSslServer, and unique_ptr needs the full type to
// delete it.
TlsFeedServer::~TlsFeedServer() = default;

QUrl TlsFeedServer::Feed() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/feed/").arg(m_server->serverPort()));
}

void TlsFeedServer::Serve(QSslSocket* socket)
{
    socket->setParent(this);
    // Shared by the copies of the lambda below, so a request that arrives in pieces adds up in one
    // buffer.
    auto request = std::make_shared<QByteArray>();
    auto answer = [this, socket, request] {
        *request += socket->readAll();
        qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Each line keeps its '\r', hence the trimming. "GET /feed/a HTTP/1.1" gives "/feed/a" as
        // its second word; a malformed line gives an empty path, not a crash.
        QList<QByteArray> lines = request->left(end).split('\n');
        QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QByteArray path = first.value(1);
        QByteArray agent;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                agent = line.mid(11).trimmed();
        }
        paths.append(path);
        userAgents.append(agent);
        request->clear();
        Answer reply = m_answers.value(path, Answer { 404, "missing" });
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) + (reply.Status == 200 ? " OK" : " Not Found")
            + "\r\nContent-Length: " + QByteArray::number(reply.Body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        // The header has announced the whole body, so the client keeps waiting on an open
        // connection. 0 sends the header alone. This case wins over ChunkBytes.
        if (reply.StallAfter >= 0) {
            socket->write(reply.Body.left(reply.StallAfter));
            return;
        }
        if (reply.ChunkBytes > 0) {
            auto timer = new QTimer(socket);
            // With 10 bytes in chunks of 4, the ticks send 4, 4 and 2 bytes; the count then
            // reaches 12 and the connection closes.
            auto sent = std::make_shared<qsizetype>(0);
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = reply.Body, size = reply.ChunkBytes] {
                socket->write(body.mid(*sent, size));
                *sent += size;
                if (*sent >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(reply.ChunkDelayMs);
            return;
        }
        socket->write(reply.Body);
        socket->disconnectFromHost();
    };
    connect(socket, &QSslSocket::readyRead, this, answer);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came in before readyRead was connected may raise no further signal.
    if (socket->bytesAvailable() > 0)
        answer();
}

} // namespace OstrelTest
