#include "DevServerFixture.h"

namespace DevServerTests {

using HostCheckTest = DevServerFixture;

TEST_F(HostCheckTest, TheControlInterfaceAnswersOnlyToItsOwnAddress)
{
    // Something with a token in the request log.
    Send("GET", QStringLiteral("/api/app/v1/me"), std::nullopt, QStringLiteral("some-token"));
    const QByteArray port = QByteArray::number(m_port);
    struct Case {
        QByteArray Host;
        int Status;
    };
    // A page that reaches the port by DNS rebinding sends its own host name.
    const Case cases[] = {
        { "127.0.0.1:" + port, 200 },
        { "localhost:" + port, 200 },
        { "LOCALHOST:" + port, 200 },
        { "attacker.example:" + port, 403 },
        { "127.0.0.1:" + QByteArray::number(m_port + 1), 403 },
        { "127.0.0.1", 403 },
        { "127.0.0.1.attacker.example:" + port, 403 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Host.toStdString());
        const HttpAnswer answer = Send("GET", QStringLiteral("/_test/received"), std::nullopt, {}, { { "Host", c.Host } });
        EXPECT_EQ(answer.Status, c.Status);
        if (c.Status == 403)
            EXPECT_FALSE(answer.Body.contains("authorization")) << "the request log stays closed";
    }
}

} // namespace DevServerTests
