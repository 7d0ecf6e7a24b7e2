#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>

using namespace DevServerTests;

namespace {

class ProgramTest : public DevServerFixture {
protected:
    void SetUp() override {} // the program is the server here

    void TearDown() override
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the program and reads its start-up lines until the demo login shows.
    QString Start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(DEVSERVER_PROGRAM), arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
        OstrelTest::WaitUntil([this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("password:") || m_process.state() == QProcess::NotRunning;
        });
        return QString::fromUtf8(m_output);
    }

    QProcess m_process;
    QByteArray m_output;
};

TEST_F(ProgramTest, PrintsWhereItListensAndServesTheDemoTechnician)
{
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("demo-pass-1") });
    const auto match = QRegularExpression(QStringLiteral("^devserver listening on http://127\\.0\\.0\\.1:(\\d+)\\n")).match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("demo@ostrel.test  password: demo-pass-1")));
    m_port = static_cast<quint16>(match.captured(1).toUInt());

    const QString token = QString::fromStdString(SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("demo-pass-1"))["accessToken"].get<std::string>());
    const Json requests = Send("GET", QStringLiteral("/api/app/v1/support-requests"), std::nullopt, token).Parsed();
    ASSERT_TRUE(requests.is_array());
    EXPECT_FALSE(requests.empty());
    EXPECT_FALSE(Send("GET", QStringLiteral("/api/app/v1/devices"), std::nullopt, token).Parsed().empty());
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, token).Parsed()["organizationName"], "Ostrel Demo");
}

TEST_F(ProgramTest, PrintsTheDemoAgentCodeAndIceServersWithoutTheirCredentials)
{
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ice-server"),
        QStringLiteral("turn:alice:s3cret@127.0.0.1:3478?transport=udp"), QStringLiteral("--ice-server"), QStringLiteral("stun:127.0.0.1:3478") });
    EXPECT_TRUE(output.contains(QStringLiteral("ICE server: turn:***@127.0.0.1:3478?transport=udp\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("ICE server: stun:127.0.0.1:3478\n")));
    EXPECT_FALSE(output.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(output.contains(QStringLiteral("alice")));
    EXPECT_TRUE(output.contains(QStringLiteral("demo agent code: ") + DevServer::Server::DemoAgentCode + QLatin1Char('\n')));
}

TEST_F(ProgramTest, RefusesBadArguments)
{
    for (const QStringList& arguments : { QStringList { QStringLiteral("--port"), QStringLiteral("70000") },
             QStringList { QStringLiteral("--access-token-lifetime"), QStringLiteral("0") },
             QStringList { QStringLiteral("--minimum-version"), QStringLiteral("new") },
             QStringList { QStringLiteral("--ice-server"), QStringLiteral("http://127.0.0.1") },
             QStringList { QStringLiteral("--answer-timeout"), QStringLiteral("0") } }) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(DEVSERVER_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 2);
    }
}

} // namespace
