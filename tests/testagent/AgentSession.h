// A development server in this process with a technician, a support request
// and the test agent attached to it, for tests in the veth namespace of
// tests/transport/veth.sh. The technician's calls go over plain HTTP. A test
// that offers through the console's binding sets its library path before
// this SetUp.
#pragma once

#include "DevServer.h"

#include "AgentHarness.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <utility>

namespace AgentSession {

// One call to the server at `port` with a JSON body, under the technician's
// token when there is one; the status (0 without an answer in 20 s) and the body.
inline std::pair<int, QByteArray> SendJson(QNetworkAccessManager& network, quint16 port, const QString& token,
    const QByteArray& method, const QString& path, const QByteArray& body)
{
    QNetworkRequest request { QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)) };
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    std::pair<int, QByteArray> answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        reply->readAll() };
    reply->deleteLater();
    return answer;
}

class AgentSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using DevServer::Json;
        if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth"))
            GTEST_SKIP() << "needs the network namespace of veth.sh";
        m_port = m_server.Listen(0);
        ASSERT_NE(m_port, 0);
        m_server.AddAccount(Json { { "email", "tech@ostrel.test" }, { "password", "password" } });
        m_requestId = QString::fromStdString(
            m_server.AddRequest(Json { { "technician", "tech@ostrel.test" }, { "code", "13571357" } })["id"]
                .get<std::string>());
        const auto login = Post(QStringLiteral("/api/app/v1/auth/login"),
            Json { { "email", "tech@ostrel.test" }, { "password", "password" }, { "deviceName", "TEST" },
                { "rememberMe", false } });
        ASSERT_EQ(login.first, 200);
        m_token = QString::fromStdString(Json::parse(login.second.toStdString())["accessToken"].get<std::string>());

        ASSERT_TRUE(m_folder.isValid());
        Ostrel::TestAgent::AgentOptions options
            = AgentHarness::LocalOptions(m_port, QStringLiteral("13571357"), m_folder.path());
        Configure(options);
        m_agent = AgentHarness::StartAttached(options);
        ASSERT_TRUE(m_agent);
    }

    // What a test changes in the agent's options before it starts.
    virtual void Configure(Ostrel::TestAgent::AgentOptions&) { }

    std::pair<int, QByteArray> Post(const QString& path, const DevServer::Json& body)
    {
        return SendJson(m_network, m_port, m_token, "POST", path, QByteArray::fromStdString(body.dump()));
    }

    DevServer::Server m_server;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
    QString m_token;
    QString m_requestId;
    QTemporaryDir m_folder;
    std::unique_ptr<Ostrel::TestAgent::Agent> m_agent;
};

} // namespace AgentSession
