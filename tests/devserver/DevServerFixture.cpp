/*
 * Runs a DevServer::Server on a loopback port and drives it over real sockets: HTTP through
 * QNetworkAccessManager, WebSocket frames built and parsed by hand. SetUp has to run before the
 * HTTP helpers, since Url reads the port it stores. Control, AddAccount and SignIn all go through
 * Send, and a wrong status there is recorded as a test failure while the call still returns.
 * RawWebSocket gathers incoming bytes in one buffer shared by its reading methods, so bytes that
 * arrive early are kept for the next call.
 */
#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QEventLoop>
#include <QTimer>

namespace DevServerTests {

std::string Str(const QString& text)
{
    return text.toStdString();
}

QByteArray HttpAnswer::Header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; a missing header and an empty one both give
    // an empty array.
    for (const auto& header : Headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

void DevServerFixture::SetUp()
{
    // MakeOptions is virtual and is called here rather than in a constructor, so that a derived
    // fixture's override takes effect.
    m_server = std::make_unique<DevServer::Server>(MakeOptions());
    // Port 0 lets the system pick a free port; the one returned is kept for Url, and 0 coming back
    // means that listening failed.
    m_port = m_server->Listen(0);
    ASSERT_NE(m_port, 0);
}

QString DevServerFixture::Url(const QString& path) const
{
    // The path goes in last, so a percent sequence inside it is not taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

HttpAnswer DevServerFixture::Send(const QByteArray& method, const QString& path, const std::optional<Json>& body,
    const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request { QUrl(Url(path)) };
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    QByteArray bytes;
    // An absent body sends no bytes and no content type, which differs from a body holding JSON
    // null.
    if (body) {
        bytes = QByteArray::fromStdString(body->dump());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    }
    QNetworkReply* reply = m_network.sendCustomRequest(request, method, bytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends on the reply or after ten seconds, whichever comes first, so a silent server
    // cannot hang the test run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    // After a timeout this records a failure but goes on; a status that has not arrived reads as
    // 0.
    EXPECT_TRUE(reply->isFinished()) << path.toStdString();
    answer.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.Body = reply->readAll();
    answer.Headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return answer;
}

Json DevServerFixture::Control(const QByteArray& method, const QString& path, const Json& body)
{
    // The body parameter defaults to an empty object, so it is dropped for GET instead of being
    // sent along.
    const HttpAnswer answer = Send(method, QStringLiteral("/_test/") + path, method == "GET" ? std::nullopt : std::optional<Json>(body));
    EXPECT_EQ(answer.Status, 200) << path.toStdString() << " " << answer.Body.toStdString();
    return answer.Parsed();
}

Json DevServerFixture::AddAccount(const QString& email, Json spec)
{
    spec["email"] = Str(email);
    // The same default as SignIn's password parameter, so an account seeded without a password can
    // sign in without naming one.
    if (!spec.contains("password"))
        spec["password"] = "password";
    return Control("POST", QStringLiteral("accounts"), spec);
}

Json DevServerFixture::SignIn(const QString& email, const QString& password, Json extra)
{
    Json body = extra;
    // Set after copying extra, so these fields win over members of the same name in it.
    body["email"] = Str(email);
    body["password"] = Str(password);
    body["deviceName"] = "TEST-PC";
    body["rememberMe"] = false;
    const HttpAnswer answer = Send("POST", QStringLiteral("/api/app/v1/auth/login"), body);
    EXPECT_EQ(answer.Status, 200) << answer.Body.toStdString();
    return answer.Parsed();
}

QByteArray RawWebSocket::Open(quint16 port, const QByteArray& target, const QByteArray& authorization)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    if (!m_socket.waitForConnected(5000))
        return {};
    QByteArray request = "GET " + target + " HTTP/1.1\r\n"
        "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    request += "\r\n";
    m_socket.write(request);
    const bool ok = OstrelTest::WaitUntil([this] {
        m_buffer += m_socket.readAll();
        return m_buffer.contains("\r\n\r\n");
    }, std::chrono::seconds(5));
    if (!ok)
        return {};
    // The end includes the blank line. Whatever follows it is already WebSocket data and stays in
    // the buffer for NextText.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n") + 4;
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end);
    return head;
}

namespace {

// Client frames are masked; a fixed mask keeps the bytes predictable.
const unsigned char Mask[4] = { 0x12, 0x34, 0x56, 0x78 };

} // namespace

void RawWebSocket::SendFrameHeader(quint64 length)
{
    QByteArray frame;
    frame.append(char(0x81));
    // The length takes 7 bits, or a marker and 2 or 8 bytes, high byte first. 5 gives 0x85; 300
    // gives 0xFE 0x01 0x2C; 65536 gives 0xFF and eight bytes. The 0x80 bit announces the mask.
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char((length >> 8) & 0xff));
        frame.append(char(length & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xff));
    }
    frame.append(reinterpret_cast<const char*>(Mask), 4);
    m_socket.write(frame);
}

void RawWebSocket::SendPayload(const QByteArray& payload, quint64 offset)
{
    QByteArray masked(payload.size(), Qt::Uninitialized);
    // The mask position counts from the start of the frame, not of this piece: a piece at offset 5
    // begins with Mask[1].
    for (qsizetype i = 0; i < payload.size(); ++i)
        masked[i] = char(payload[i] ^ Mask[(offset + static_cast<quint64>(i)) % 4]);
    m_socket.write(masked);
}

void RawWebSocket::SendText(const QByteArray& payload)
{
    SendFrameHeader(static_cast<quint64>(payload.size()));
    SendPayload(payload, 0);
    m_socket.flush();
}

// Waits until the buffer holds count bytes in total, counted from its start; nothing is consumed.
bool RawWebSocket::Fill(qsizetype count)
{
    return OstrelTest::WaitUntil([this, count] {
        m_buffer += m_socket.readAll();
        return m_buffer.size() >= count;
    }, std::chrono::seconds(5));
}

std::optional<QByteArray> RawWebSocket::NextText(bool skipPings)
{
    for (;;) {
        if (!Fill(2))
            return std::nullopt;
        const int opcode = static_cast<unsigned char>(m_buffer[0]) & 0x0f;
        qsizetype length = static_cast<unsigned char>(m_buffer[1]) & 0x7f;
        qsizetype header = 2;
        if (length == 126) {
            if (!Fill(4))
                return std::nullopt;
            // Bytes 0x01 0x2C give 300.
            length = (static_cast<unsigned char>(m_buffer[2]) << 8) | static_cast<unsigned char>(m_buffer[3]);
            header = 4;
        }
        if (!Fill(header + length))
            return std::nullopt;
        const QByteArray payload = m_buffer.mid(header, length);
        // Taking off the whole frame leaves the buffer at the next frame's start.
        m_buffer.remove(0, header + length);
        // The code is the first two payload bytes, high byte first: 0x03 0xE8 gives 1000.
        if (opcode == 0x8 && payload.size() >= 2)
            m_closeCode = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
        // A close frame ends the reading with nothing, while another non-text frame yields an
        // empty array.
        if (opcode != 0x1)
            return opcode == 0x8 ? std::nullopt : std::optional<QByteArray>(QByteArray());
        if (skipPings && payload == QByteArray("{\"type\":6}\x1e"))
            continue;
        return payload;
    }
}

bool RawWebSocket::WaitClosed()
{
    // Reading goes on while waiting, so data sent before the close stays available to NextText.
    return OstrelTest::WaitUntil([this] {
        m_buffer += m_socket.readAll();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }, std::chrono::seconds(5));
}

} // namespace DevServerTests
