#pragma once

#include "DevServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace DevServerTests {

using DevServer::Json;

struct HttpAnswer {
    int Status = 0;
    QByteArray Body;
    QList<QNetworkReply::RawHeaderPair> Headers;
    Json Parsed() const { return Json::parse(Body.toStdString(), nullptr, false); }
    QByteArray Header(const QByteArray& name) const;
};

// A server on a free loopback port, with a demo-less state, and blocking
// helpers that run the event loop while a request is under way.
class DevServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    virtual DevServer::Options MakeOptions() const { return {}; }

    HttpAnswer Send(const QByteArray& method, const QString& path, const std::optional<Json>& body = std::nullopt,
        const QString& token = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {});
    Json Control(const QByteArray& method, const QString& path, const Json& body = Json::object());

    // Seeds a plain account and signs it in; returns the token answer.
    Json AddAccount(const QString& email, Json spec = Json::object());
    Json SignIn(const QString& email, const QString& password = QStringLiteral("password"), Json extra = Json::object());

    QString Url(const QString& path) const;

    std::unique_ptr<DevServer::Server> m_server;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
};

// A WebSocket client written against the wire, so that what the server sends
// is seen byte for byte.
class RawWebSocket {
public:
    // Sends the upgrade request; returns the status line and headers received.
    QByteArray Open(quint16 port, const QByteArray& target, const QByteArray& authorization);
    void SendText(const QByteArray& payload);
    // The header of a masked text frame announcing that many payload bytes,
    // and payload bytes to follow it (masked with the same fixed key).
    void SendFrameHeader(quint64 length);
    void SendPayload(const QByteArray& payload, quint64 offset);
    QTcpSocket& Socket() { return m_socket; }
    // The status code of the close frame the server sent, once one came.
    std::optional<int> CloseCode() const { return m_closeCode; }
    // The payload of the next text frame (pings from the server are skipped over
    // when skipPings is set), or nothing when none came in time.
    std::optional<QByteArray> NextText(bool skipPings = false);
    bool WaitClosed();

private:
    bool Fill(qsizetype count);
    QTcpSocket m_socket;
    QByteArray m_buffer;
    std::optional<int> m_closeCode;
};

std::string Str(const QString& text);

} // namespace DevServerTests
