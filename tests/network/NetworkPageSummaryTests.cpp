// What one check shows: the summary, the chip and the flags for each kind of
// answer and probe result; the probe targets the page builds; failures, with
// no relay credential in a text or a trace line.
#include "App/Ostrel.App/Texts/NetworkTexts.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "NetworkPageFixture.h"
#include "client/Auth/LoginMessages.h"
#include "localization/CompositeFormat.h"

#include <QMutex>

using namespace NetworkTest;
using Ostrel::App::Texts::NetworkTexts;
using Ostrel::App::Texts::ShellTexts;

namespace {

QString Sentence(const QString& summary, int reachable, int relays)
{
    return summary + QLatin1Char(' ')
        + *Localization::CompositeFormat(NetworkTexts::ReachableRelays(), { QString::number(reachable), QString::number(relays) });
}

struct SummaryCase {
    const char* Name;
    Json Urls;
    std::optional<Json> Relays;
    Json Omit;
    std::optional<int> FailStatus;
    QString Summary;
    QString Chip;
    bool Ok;
    bool Warning;
    QStringList Hosts;
};

Json Relay(const char* host, Json urls)
{
    return NetworkPage::RelayState(host, true, 0.3, std::move(urls));
}

TEST_F(NetworkPage, SummariesAndChips)
{
    const SummaryCase cases[] = {
        { "nothing configured", Json::array(), Json::array(), Json::array(), std::nullopt,
            NetworkTexts::SummaryNotConfigured(), ShellTexts::RelayNotConfigured(), false, false, {} },
        { "no relay list and no URL", Json::array(), std::nullopt, Json::array({ "relays" }), std::nullopt,
            NetworkTexts::SummaryNotConfigured(), ShellTexts::RelayNotConfigured(), false, false, {} },
        { "neither member: goes on without probing", Json::array(), std::nullopt, Json::array({ "relays", "urls" }),
            std::nullopt, NetworkTexts::SummaryNotConfigured(), ShellTexts::RelayNotConfigured(), false, false, {} },
        { "URLs only: one row without state, no count", Json::array({ "stun:edge:3478", "turn:tech:pw@edge:3478" }),
            std::nullopt, Json::array({ "relays" }), std::nullopt, NetworkTexts::SummaryRelay(),
            ShellTexts::RelayAvailable(), true, false, { "edge:3478" } },
        { "two relays, one TURN success", Json::array(),
            Json::array({ Relay("relay-a", { "stun:relay-a:3478", "turn:tech:pw@relay-a:3478" }),
                Relay("relay-b", { "stun:relay-b:3478", "turn:tech:pw@silent-b:3478" }) }),
            Json::array(), std::nullopt, Sentence(NetworkTexts::SummaryRelay(), 1, 2), ShellTexts::RelayAvailable(), true,
            false, { "relay-a", "relay-b" } },
        { "STUN answers, TURN does not", Json::array(),
            Json::array({ Relay("relay-a", { "stun:relay-a:3478", "turn:tech:pw@silent-a:3478" }) }),
            Json::array({ "urls" }), std::nullopt, NetworkTexts::SummaryRelayUnavailable(), ShellTexts::RelayUnavailable(),
            false, true, { "relay-a" } },
        { "STUN only", Json::array(), Json::array({ Relay("relay-a", { "stun:relay-a:3478" }) }), Json::array(),
            std::nullopt, NetworkTexts::SummaryNoTurn(), ShellTexts::RelayUnavailable(), false, true, { "relay-a" } },
        { "silence", Json::array(),
            Json::array({ Relay("relay-a", { "stun:silent-a:3478", "turn:tech:pw@silent-a:3478" }),
                Relay("relay-b", { "stun:silent-b:3478" }) }),
            Json::array(), std::nullopt, Sentence(NetworkTexts::SummaryBlocked(), 0, 2), ShellTexts::NetworkUdpBlocked(),
            false, true, { "relay-a", "relay-b" } },
        { "a relay without URLs is probed with none", Json::array(),
            Json::array({ Relay("relay-a", nullptr), Relay("relay-b", { "turn:tech:pw@relay-b:3478" }) }), Json::array(),
            std::nullopt, Sentence(NetworkTexts::SummaryRelay(), 1, 2), ShellTexts::RelayAvailable(), true, false,
            { "relay-a", "relay-b" } },
        { "server unavailable first", Json::array(), Json::array({ Relay("relay-a", { "stun:relay-a:3478" }) }),
            Json::array(), 503, App::Core::Auth::LoginMessages::ServerUnavailable(), ShellTexts::RelayUnknown(), false,
            false, {} },
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        IceServers(c.Urls, c.Relays, c.Omit);
        if (c.FailStatus)
            Fail(*c.FailStatus);
        page = std::make_unique<NetworkStatusViewModel>(navigator.get(), &changes, probe.Checker());
        EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayUnknown());
        page->Start();
        EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayChecking());
        Settle();
        EXPECT_FALSE(page->IsChecking());
        EXPECT_EQ(page->Summary(), c.Summary);
        EXPECT_EQ(page->ChipLabel(), c.Chip);
        EXPECT_EQ(page->IsOk(), c.Ok);
        EXPECT_EQ(page->IsWarning(), c.Warning);
        QStringList hosts;
        for (const RelayItem& row : page->Relays().Rows())
            hosts << row.Host();
        EXPECT_EQ(hosts, c.Hosts);
        EXPECT_EQ(page->Relays().Rows().isEmpty(), page->RelayModel()->Count() == 0);
    }
    // The probe never saw a missing list: the relay without URLs came as an empty one.
    bool sawEmpty = false;
    for (const auto& call : probe.Calls()) {
        ASSERT_TRUE(call.has_value());
        sawEmpty = sawEmpty || call->isEmpty();
    }
    EXPECT_TRUE(sawEmpty);
}

TEST_F(NetworkPage, ACheckAfterAResultKeepsTheChipWhileItRunsAndAFailureKeepsTheRows)
{
    TwoRelays();
    Started();
    ASSERT_EQ(page->ChipLabel(), ShellTexts::RelayAvailable());
    const QList<RelayItem> rows = page->Relays().Rows();
    const QString label = page->LastCheckLabel();
    probe.Hold();
    clock.Advance(61s);
    page->Shown();
    Settle();
    ASSERT_TRUE(page->IsChecking());
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayAvailable());
    probe.Throw("probe failed");
    probe.Release();
    Settle();
    EXPECT_EQ(page->Summary(), *Localization::CompositeFormat(NetworkTexts::CheckFailed(), { QStringLiteral("probe failed") }));
    EXPECT_EQ(page->Relays().Rows(), rows);
    EXPECT_EQ(page->ChipLabel(), ShellTexts::RelayAvailable());
    EXPECT_EQ(page->LastCheckLabel(), label);
    EXPECT_TRUE(page->LastCheckFailed());
}

QMutex g_traceMutex;
QStringList g_trace;
QtMessageHandler g_previous = nullptr;

void KeepTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_traceMutex);
        g_trace << message;
    }
    if (g_previous)
        g_previous(type, context, message);
}

TEST_F(NetworkPage, ARelayCredentialInAFailureIsNeitherShownNorTraced)
{
    g_previous = qInstallMessageHandler(KeepTrace);
    TwoRelays();
    probe.Throw("turn:u:secret@h:3478 and turns://tech:secret@h:5349 refused");
    Started();
    EXPECT_EQ(page->Summary(),
        *Localization::CompositeFormat(NetworkTexts::CheckFailed(), { QStringLiteral("turn:h:3478 and turns://h:5349 refused") }));
    // The status tick after a failed check asks for a check, which fails the same way.
    RunTo(70s);
    EXPECT_EQ(starts, (std::vector<std::chrono::seconds> { 0s, 60s }));
    qInstallMessageHandler(g_previous);
    {
        QMutexLocker lock(&g_traceMutex);
        EXPECT_FALSE(g_trace.join(u'\n').contains(QStringLiteral("secret"))) << g_trace.join(u'\n').toStdString();
    }

    struct Case {
        const char* Text;
        const char* Redacted;
    };
    const Case cases[] = {
        { "turn:u:secret@h:3478", "turn:h:3478" },
        { "TURN:u:secret@h:3478?transport=udp", "TURN:h:3478?transport=udp" },
        { "stun:user@h", "stun:h" },
        { "https://ann:secret@server.example/api", "https://server.example/api" },
        { "failed: turns:tech:s3cret@relay:5349, stun:relay:3478", "failed: turns:relay:5349, stun:relay:3478" },
        { "no url here: a@b", "no url here: a@b" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkStatusViewModel::Redacted(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Redacted)) << c.Text;
}

TEST_F(NetworkPage, TheConstantTexts)
{
    EXPECT_EQ(page->ServerAddress(), QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    EXPECT_EQ(page->AppVersion(), QStringLiteral("2.4.1"));
    EXPECT_EQ(page->VersionLabel(), QStringLiteral("Version 2.4.1"));
    EXPECT_EQ(NetworkStatusViewModel::ServerStateTip(), QStringLiteral("Status according to the server's checks (every 30 seconds)"));
    EXPECT_TRUE(NetworkStatusViewModel::RelaysDescription().contains(QStringLiteral("15")));
    EXPECT_EQ(page->Summary(), NetworkTexts::Checking());
    EXPECT_TRUE(page->LastCheckLabel().isEmpty());
    // The command runs while no check does.
    AsyncRelayCommand* command = page->CheckCommand();
    int changes = 0;
    QObject::connect(command, &RelayCommand::CanExecuteChanged, [&] { ++changes; });
    EXPECT_TRUE(command->CanExecute({}));
    probe.Hold();
    page->Start();
    EXPECT_FALSE(command->CanExecute({}));
    probe.Release();
    Settle();
    EXPECT_TRUE(command->CanExecute({}));
    EXPECT_EQ(changes, 2);
}

} // namespace

namespace {

TEST_F(NetworkPage, AnEndedSessionEndsTheCheckAndTheRefreshSilently)
{
    TwoRelays();
    Started();
    const QString summary = page->Summary();
    const QString label = page->LastCheckLabel();
    OstrelTest::Run(services->Tokens()->SignOutAsync());
    clock.Advance(61s);
    page->Shown();
    Settle();
    RunTo(100s);
    EXPECT_EQ(page->Summary(), summary);
    EXPECT_EQ(page->LastCheckLabel(), label);
    EXPECT_FALSE(page->LastCheckFailed());
    EXPECT_FALSE(page->IsChecking());
    EXPECT_FALSE(page->IsRefreshing());
}

} // namespace
