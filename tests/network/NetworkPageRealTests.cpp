// The network page on the system clock with the real probe on its probe
// thread: the development server hands out a coturn on 127.0.0.1 and a UDP
// port that never answers. In the namespace of loopback.sh.
#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "NetworkPageFixture.h"
#include "localization/CompositeFormat.h"
#include "support/Turn.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUdpSocket>

using namespace NetworkTest;
using Ostrel::App::Texts::NetworkTexts;

namespace {

class RealNetworkPage : public NetworkPage {
public:
    const TimeSource& Clock() const override { return TimeSource::System(); }
    RelayChecker Checker() override { return {}; }
};

TEST_F(RealNetworkPage, CoturnAllocatesAndASilentPortFailsItsLine)
{
    if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("loopback"))
        GTEST_SKIP() << "coturn's fixed port needs the namespace of loopback.sh";
    OstrelTest::Turn coturn(34793);
    if (!coturn.Start())
        GTEST_SKIP() << "turnserver did not start";
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const std::string turn = "127.0.0.1:" + std::to_string(coturn.Port());
    const std::string quiet = "127.0.0.1:" + std::to_string(silent.localPort());
    IceServers(Json::array(),
        Json::array({ RelayState("127.0.0.1", true, 0.2, { "stun:" + turn, coturn.Url() }),
            RelayState("quiet.relay", true, 0.5, { "turn:tech:s3cret@" + quiet + "?transport=udp" }) }));

    page->Start();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !page->IsChecking(); }, 20s));
    ASSERT_EQ(page->Relays().Rows().size(), 2) << page->Summary().toStdString();
    const RelayItem& answering = page->Relays().At(0);
    ASSERT_EQ(answering.Checks().size(), 2);
    EXPECT_TRUE(answering.IsReachable());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Relay available: port \d+ allocated then released\.$)"))
                    .match(answering.Checks()[1].Message())
                    .hasMatch())
        << answering.Checks()[1].Message().toStdString();
    const RelayItem& quietRow = page->Relays().At(1);
    ASSERT_EQ(quietRow.Checks().size(), 1);
    EXPECT_FALSE(quietRow.Checks()[0].Succeeded());
    EXPECT_EQ(quietRow.Checks()[0].Message(), NetworkTexts::TurnNoResponse());
    EXPECT_EQ(page->Summary(),
        NetworkTexts::SummaryRelay() + QLatin1Char(' ')
            + *Localization::CompositeFormat(NetworkTexts::ReachableRelays(), { QStringLiteral("1"), QStringLiteral("2") }));
    EXPECT_TRUE(page->IsOk());
    for (const RelayItem& row : page->Relays().Rows())
        for (const RelayCheckItem& line : row.Checks())
            EXPECT_FALSE(line.Message().contains(QStringLiteral("s3cret")));
    // The probe's socket waits ran on the probe thread: the UI thread went on.
    EXPECT_FALSE(page->LastCheckLabel().isEmpty());
}

TEST_F(RealNetworkPage, DisposeDuringARealProbeLetsThePageGoAtOnce)
{
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    IceServers(Json::array(),
        Json::array({ RelayState("quiet.relay", true, 0.5,
            { "stun:127.0.0.1:" + std::to_string(silent.localPort()) }) }));
    page->Start();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return silent.hasPendingDatagrams(); }));
    QElapsedTimer gone;
    gone.start();
    page->Dispose();
    page.reset();
    // The cancelled probe ends well before its 4 s of waiting.
    EXPECT_LT(gone.elapsed(), 2000);
}

} // namespace
