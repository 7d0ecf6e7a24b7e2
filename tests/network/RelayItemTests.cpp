// The relay rows and probe lines of the network page: every value they show,
// from fixed inputs, and one row from real probe results against coturn.
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"
#include "appcore/Environment.h"
#include "relay/RelayProbe.h"

#include "support/TestSupport.h"
#include "support/Turn.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <thread>

using namespace Ostrel;
using namespace std::chrono_literals;
using App::ViewModels::RelayCheckItem;
using App::ViewModels::RelayItem;
using Contracts::App::RelayStatusDto;
using Localization::AppLanguage;
using Relay::RelayCheck;
using Relay::RelayCheckOutcome;

namespace {

// Builds relay rows and probe lines from fixed inputs and compares what they hand to the view:
// load bar, host, server state, reachability, message and elapsed texts. A row takes an optional
// server status and a list of probe results, and makes one line per result; Status and Check make
// those inputs, and the tests vary single fields, often from tables. The expected texts are
// English unless a test switches the language first. The last test feeds in the results of a real
// probe against a local coturn and is skipped where that cannot run.
RelayStatusDto Status(std::optional<bool> online, std::optional<double> fill = std::nullopt)
{
    RelayStatusDto status;
    status.Host = QStringLiteral("relay-1.example");
    status.Online = online;
    status.ActiveAssistances = 3;
    status.Urls = QList<QString>{QStringLiteral("stun:relay-1.example:3478"),
                                 QStringLiteral("turn:tech:s3cret@relay-1.example:3478?transport=udp")};
    status.Fill = fill;
    return status;
}

// A result with a fixed message that none of the translated texts equals, so a line showing it has
// fallen back to the probe's own words. The address and detail stay unset unless given, which
// stands for a probe that reported none.
RelayCheck Check(const char* kind, bool succeeded, RelayCheckOutcome outcome, std::optional<QString> address = std::nullopt,
                 std::optional<QString> detail = std::nullopt)
{
    RelayCheck check;
    check.Kind = QString::fromLatin1(kind);
    check.Host = QStringLiteral("198.51.100.4:3478");
    check.Succeeded = succeeded;
    check.Message = QStringLiteral("Message de la sonde");
    check.Elapsed = 12600us;
    check.Address = std::move(address);
    check.Outcome = outcome;
    check.Detail = std::move(detail);
    return check;
}

class RelayRows : public AppCoreTest::CultureTest {
protected:
    // Once for the suite, before its first test: the rows look up their texts in these domains.
    static void SetUpTestSuite() { App::Texts::RegisterDomains(); }
};

} // namespace

TEST_F(RelayRows, LoadBarByFill)
{
    // NaN compares false with every number, so bounds written as plain comparisons can let it
    // through; the row has to show it as an empty bar.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> Fill;
        bool Track;
        double Width;
        bool High;
        const char* Tip;
    };
    // The width is 120 times the fill, with the fill held between 0 and 1: 0.35 gives 42, 1.4
    // gives 120 and -0.5 gives 0. A small fill above 0 keeps a visible minimum, so 0.01 shows 4
    // and not 1.2. The bar counts as high at 0.7 already, and the full tip is there at 1.0 but not
    // yet at 0.999. A missing fill differs from 0: it has no track at all.
    const Case cases[] = {
        {std::nullopt, false, 0, false, nullptr},
        {0.0, true, 0, false, "Relay load: low."},
        {0.01, true, 4, false, "Relay load: low."},
        {0.35, true, 42, false, "Relay load: medium."},
        {0.7, true, 84, true, "Relay load: high."},
        {0.999, true, 119.88, true, "Relay load: high."},
        {1.0, true, 120, true, "Relay full: new support sessions go through another relay if it has room."},
        {1.4, true, 120, true, "Relay full: new support sessions go through another relay if it has room."},
        {1e308, true, 120, true, "Relay full: new support sessions go through another relay if it has room."},
        {-0.5, true, 0, false, "Relay load: low."},
        {nan, true, 0, false, "Relay load: low."},
        {-std::numeric_limits<double>::infinity(), true, 0, false, "Relay load: low."},
    };
    for (const auto& c : cases) {
        const RelayItem row(Status(true, c.Fill), {});
        SCOPED_TRACE(c.Fill ? std::to_string(*c.Fill) : std::string("missing"));
        EXPECT_EQ(row.HasLoadBar(), c.Track);
        // 0.35 and 0.999 have no exact binary form, so the product is compared with a tolerance.
        EXPECT_NEAR(row.LoadBarWidth(), c.Width, 1e-9);
        EXPECT_EQ(row.IsLoadHigh(), c.High);
        EXPECT_EQ(row.LoadTip(), c.Tip ? std::optional<QString>(QString::fromUtf8(c.Tip)) : std::nullopt);
        EXPECT_EQ(row.LoadTipText(), c.Tip ? QString::fromUtf8(c.Tip) : QString());
    }
    // without a status there is no bar whatever the probe found
    const RelayItem bare(std::nullopt, {Check("STUN", true, RelayCheckOutcome::Reachable)});
    EXPECT_FALSE(bare.HasLoadBar());
    EXPECT_EQ(bare.LoadBarWidth(), 0);
    EXPECT_FALSE(bare.IsLoadHigh());
    EXPECT_EQ(bare.LoadTip(), std::nullopt);
}

TEST_F(RelayRows, HostAndServerState)
{
    struct Case {
        const char* Name;
        std::optional<RelayStatusDto> Status;
        QList<RelayCheck> Results;
        const char* Host;
        const char* Label;
        bool Online;
        bool Offline;
    };
    // With a null host in the status the row takes the host of its probe result, and with no
    // results either the general name "Relay".
    RelayStatusDto nullHost = Status(true);
    nullHost.Host = QString();
    const RelayCheck stun = Check("STUN", true, RelayCheckOutcome::Reachable, QStringLiteral("203.0.113.7:40000"));
    // The three states of Online show in the table: unset has a label but is neither online nor
    // offline, so the two flags are not opposites of each other.
    const Case cases[] = {
        {"no status, no results", std::nullopt, {}, "Relay", "", false, false},
        {"no status, a result", std::nullopt, {stun}, "198.51.100.4:3478", "", false, false},
        {"not checked yet", Status(std::nullopt), {stun}, "relay-1.example", "Not checked yet", false, false},
        {"in service", Status(true), {}, "relay-1.example", "In service", true, false},
        {"out of service", Status(false), {}, "relay-1.example", "Out of service", false, true},
        {"a null host", nullHost, {stun}, "198.51.100.4:3478", "In service", true, false},
        {"a null host and no results", nullHost, {}, "Relay", "In service", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const RelayItem row(c.Status, c.Results);
        EXPECT_EQ(row.Host(), QString::fromLatin1(c.Host));
        EXPECT_EQ(row.ServerLabel(), QString::fromLatin1(c.Label));
        EXPECT_EQ(row.HasServerState(), *c.Label != 0);
        EXPECT_EQ(row.IsServerOnline(), c.Online);
        EXPECT_EQ(row.IsServerOffline(), c.Offline);
        EXPECT_EQ(row.Status(), c.Status);
        EXPECT_EQ(row.Results(), c.Results);
        EXPECT_EQ(row.Checks().size(), c.Results.size());
    }
    // the fallback name follows the UI language at construction
    Use(AppLanguage::French, "fr-FR");
    EXPECT_EQ(RelayItem(std::nullopt, {}).Host(), QStringLiteral("Relais"));
    EXPECT_EQ(RelayItem(Status(false), {}).ServerLabel(), QStringLiteral("Hors service"));
}

TEST_F(RelayRows, ReachableOnlyThroughASucceededTurnCheck)
{
    const RelayCheck goodStun = Check("STUN", true, RelayCheckOutcome::Reachable, QStringLiteral("203.0.113.7:40000"));
    const RelayCheck failedTurn = Check("TURN", false, RelayCheckOutcome::CredentialsRefused);
    const RelayCheck goodTurn = Check("TURN", true, RelayCheckOutcome::Reachable, std::nullopt, QStringLiteral("49152"));
    // The same result with just the kind in lower case: kinds are matched exactly, so it does not
    // count as TURN.
    RelayCheck lowerTurn = goodTurn;
    lowerTurn.Kind = QStringLiteral("turn");

    // A STUN success shows that the server answers, not that it relays, so alone it leaves the row
    // unreachable.
    const RelayItem blocked(Status(true), {goodStun, failedTurn});
    EXPECT_FALSE(blocked.IsReachable());
    ASSERT_EQ(blocked.Checks().size(), 2);
    EXPECT_EQ(blocked.Checks()[0].Icon(), QStringLiteral("valide"));
    EXPECT_TRUE(blocked.Checks()[0].Succeeded());
    EXPECT_EQ(blocked.Checks()[1].Icon(), QStringLiteral("fermer"));
    EXPECT_FALSE(blocked.Checks()[1].Succeeded());
    EXPECT_EQ(blocked.Checks()[1].Title(), QStringLiteral("TURN"));

    EXPECT_FALSE(RelayItem(Status(true), {goodStun, lowerTurn}).IsReachable());
    // One succeeded TURN result is enough, even after a failed one.
    EXPECT_TRUE(RelayItem(Status(true), {goodStun, failedTurn, goodTurn}).IsReachable());
    EXPECT_FALSE(RelayItem(Status(true), {}).IsReachable());
    // a lower-case kind is not TURN for the line's text either: the STUN template with the address
    EXPECT_EQ(RelayCheckItem(lowerTurn).Message(), QStringLiteral("Reachable: this computer is seen as ."));
}

// Outcome and kind together choose the text. STUN's success inserts the address and TURN's the
// detail, which holds the port; the other texts that take an argument use the detail. Both kinds
// get the same address and detail, so a swapped argument shows.
TEST_F(RelayRows, DescribeEveryOutcomeForBothKinds)
{
    struct Case {
        RelayCheckOutcome Outcome;
        const char* Stun;
        const char* Turn;
    };
    // Address "[2001:db8::1]:3478", Detail "401"
    const Case cases[] = {
        {RelayCheckOutcome::Reachable, "Reachable: this computer is seen as [2001:db8::1]:3478.",
         "Relay available: port 401 allocated then released."},
        {RelayCheckOutcome::NoResponse, "No response from the STUN server (UDP blocked, or server stopped).",
         "No response from the TURN relay (UDP blocked, or relay stopped)."},
        {RelayCheckOutcome::Unreachable, "STUN server unreachable (401).", "TURN relay unreachable (401)."},
        {RelayCheckOutcome::UnexpectedResponse, "Unexpected response from the relay (code 401).",
         "Unexpected response from the relay (code 401)."},
        {RelayCheckOutcome::CredentialsRefused,
         "Allocation refused: credentials rejected (different shared secret between the server and the relay?).",
         "Allocation refused: credentials rejected (different shared secret between the server and the relay?)."},
        {RelayCheckOutcome::AllocationForbidden, "Allocation refused: allocation forbidden.", "Allocation refused: allocation forbidden."},
        {RelayCheckOutcome::StaleNonce, "Allocation refused: nonce expired.", "Allocation refused: nonce expired."},
        {RelayCheckOutcome::QuotaReached, "Allocation refused: allocation quota reached.", "Allocation refused: allocation quota reached."},
        {RelayCheckOutcome::NoFreePort, "Allocation refused: no free relay port left.", "Allocation refused: no free relay port left."},
        {RelayCheckOutcome::AllocationNoResponse, "Allocation refused: no response.", "Allocation refused: no response."},
        {RelayCheckOutcome::AllocationRefused, "Allocation refused: code 401.", "Allocation refused: code 401."},
        {RelayCheckOutcome::Unspecified, "Message de la sonde", "Message de la sonde"},
        {RelayCheckOutcome(42), "Message de la sonde", "Message de la sonde"},
        {RelayCheckOutcome(-1), "Message de la sonde", "Message de la sonde"},
    };
    // Unspecified and numbers outside the enumeration, such as 42 and -1, have no text of their
    // own and show the probe's message.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Outcome));
        for (const char* kind : {"STUN", "TURN"}) {
            // Two char pointers would be compared by address, so one side is made a QByteArray.
            const bool turn = QByteArray(kind) == "TURN";
            const RelayCheck check = Check(kind, c.Outcome == RelayCheckOutcome::Reachable, c.Outcome,
                                           QStringLiteral("[2001:db8::1]:3478"), QStringLiteral("401"));
            EXPECT_EQ(RelayCheckItem::Describe(check), QString::fromUtf8(turn ? c.Turn : c.Stun)) << kind;
            EXPECT_EQ(RelayCheckItem(check).Message(), RelayCheckItem::Describe(check)) << kind;
        }
    }
    // the address of a STUN check in IPv4 form; a missing argument is an empty text
    EXPECT_EQ(RelayCheckItem::Describe(Check("STUN", true, RelayCheckOutcome::Reachable, QStringLiteral("203.0.113.7:40000"))),
              QStringLiteral("Reachable: this computer is seen as 203.0.113.7:40000."));
    // A detail does not stand in for the missing address.
    EXPECT_EQ(RelayCheckItem::Describe(Check("STUN", true, RelayCheckOutcome::Reachable, std::nullopt, QStringLiteral("401"))),
              QStringLiteral("Reachable: this computer is seen as ."));
    // Nor does an address for the missing port: the text closes around an empty value, hence its
    // two spaces.
    EXPECT_EQ(RelayCheckItem::Describe(Check("TURN", true, RelayCheckOutcome::Reachable, QStringLiteral("203.0.113.7:40000"))),
              QStringLiteral("Relay available: port  allocated then released."));
    EXPECT_EQ(RelayCheckItem::Describe(Check("TURN", false, RelayCheckOutcome::AllocationRefused)),
              QStringLiteral("Allocation refused: code ."));
    // braces in an argument are text, not placeholders
    EXPECT_EQ(RelayCheckItem::Describe(Check("STUN", false, RelayCheckOutcome::Unreachable, std::nullopt, QStringLiteral("{1} }{"))),
              QStringLiteral("STUN server unreachable ({1} }{)."));
    // in the UI language
    Use(AppLanguage::German, "de-DE");
    EXPECT_EQ(RelayCheckItem::Describe(Check("TURN", false, RelayCheckOutcome::AllocationRefused, std::nullopt, QStringLiteral("486"))),
              QStringLiteral("Zuweisung abgelehnt: Code 486."));
}

TEST_F(RelayRows, ElapsedInWholeInvariantMilliseconds)
{
    // German groups thousands with a dot, so a label formatted by the locale could read
    // 259.200.000 ms.
    Use(AppLanguage::German, "de-DE");
    struct Case {
        std::chrono::microseconds Elapsed;
        const char* Label;
    };
    // Halves round away from zero: 12.5 gives 13 and 0.5 gives 1, where rounding halves to even
    // would give 12 and 0, and -12.5 gives -13. 12345678 us is 12345.678 ms, so it shows 12346.
    const Case cases[] = {
        {12600us, "13 ms"}, {12500us, "13 ms"}, {12400us, "12 ms"}, {400us, "0 ms"}, {500us, "1 ms"}, {0us, "0 ms"},
        {std::chrono::microseconds(12345678), "12346 ms"},   // no group separator
        {std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::hours(24 * 3)), "259200000 ms"},
        {-12500us, "-13 ms"},
    };
    for (const auto& c : cases) {
        RelayCheck check = Check("STUN", true, RelayCheckOutcome::Reachable);
        check.Elapsed = c.Elapsed;
        EXPECT_EQ(RelayCheckItem(check).ElapsedLabel(), QString::fromLatin1(c.Label)) << c.Elapsed.count();
    }
}

TEST_F(RelayRows, NoMemberShowsTheTurnCredentials)
{
    // Status puts a user name and a secret into the TURN address, so they are present in the input
    // and could reach a text built from it.
    const RelayItem row(Status(true, 0.5), {Check("TURN", false, RelayCheckOutcome::CredentialsRefused)});
    QStringList texts{row.Host(), row.ServerLabel(), row.LoadTipText(), row.Status()->ToString()};
    for (const auto& line : row.Checks())
        texts << line.Title() << line.Message() << line.Icon() << line.ElapsedLabel();
    for (const auto& text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
        // The colon ties the search to the user name in the address, since tech alone could occur
        // in an ordinary word.
        EXPECT_FALSE(text.contains(QStringLiteral("tech:"))) << text.toStdString();
    }
    // the URLs are kept for the page, untouched
    EXPECT_EQ(row.Status()->Urls->size(), 2);
}

TEST_F(RelayRows, QmlReadsTheRowAndItsLinesAsGadgets)
{
    const RelayItem row(Status(true, 0.7), {Check("STUN", true, RelayCheckOutcome::Reachable, QStringLiteral("203.0.113.7:1")),
                                            Check("TURN", false, RelayCheckOutcome::NoResponse)});
    const QVariant value = QVariant::fromValue(row);
    const QMetaObject& meta = RelayItem::staticMetaObject;
    // Reads by property name through the meta-object, from the row inside the variant. An unknown
    // name has index -1, which gives an invalid property and an empty value, so a renamed property
    // fails the comparisons below.
    const auto read = [&](const char* name) { return meta.property(meta.indexOfProperty(name)).readOnGadget(value.constData()); };
    EXPECT_EQ(read("Host").toString(), QStringLiteral("relay-1.example"));
    EXPECT_EQ(read("LoadBarWidth").toDouble(), 84);
    EXPECT_EQ(read("LoadTip").toString(), QStringLiteral("Relay load: high."));
    // QML can walk a QVariantList, so the lines arrive as variants, and each must convert back to
    // its item.
    const QVariantList lines = read("Checks").toList();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].value<RelayCheckItem>(), row.Checks()[1]);
    EXPECT_EQ(value.value<RelayItem>(), row);
}

// The probe's real results against coturn, in the namespace of loopback.sh.
TEST_F(RelayRows, ARowFromRealProbeResults)
{
    if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("loopback"))
        GTEST_SKIP() << "coturn's fixed port needs the namespace of loopback.sh";
    // A fixed port, so a second server on the same network would collide with it; the namespace
    // gives the test a network of its own.
    OstrelTest::Turn coturn(34792);
    if (!coturn.Start())
        GTEST_SKIP() << "turnserver did not start";
    const QString host = QStringLiteral("127.0.0.1:%1").arg(coturn.Port());
    RelayStatusDto status = Status(true, 0.2);
    status.Host = QStringLiteral("127.0.0.1");
    // One STUN and one TURN address give two results, and the lines below are expected in the same
    // order.
    status.Urls = QList<QString>{QStringLiteral("stun:") + host, QStringLiteral("turn:tech:s3cret@") + host + QStringLiteral("?transport=udp")};
    const auto results = OstrelTest::Run(Relay::RelayProbe::CheckAsync(*status.Urls));
    const RelayItem row(status, results);
    ASSERT_EQ(row.Checks().size(), 2);
    EXPECT_TRUE(row.IsReachable());
    EXPECT_EQ(row.Checks()[0].Title(), QStringLiteral("STUN"));
    // The port after the address can differ from one probe to the next, so just its form is
    // checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Reachable: this computer is seen as 127\.0\.0\.1:\d+\.$)"))
                    .match(row.Checks()[0].Message()).hasMatch())
        << row.Checks()[0].Message().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Relay available: port \d+ allocated then released\.$)"))
                    .match(row.Checks()[1].Message()).hasMatch())
        << row.Checks()[1].Message().toStdString();
    for (const auto& line : row.Checks()) {
        EXPECT_EQ(line.Icon(), QStringLiteral("valide"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+ ms$)")).match(line.ElapsedLabel()).hasMatch());
        EXPECT_FALSE(line.Message().contains(QStringLiteral("s3cret")));
    }
    // the same row built on a worker thread
    RelayItem built;
    // Texts are looked up while the row is built, so this runs that lookup off the main thread.
    // The join comes before the read, so the two threads do not touch built at the same time.
    std::thread worker([&] { built = RelayItem(status, results); });
    worker.join();
    EXPECT_EQ(built, row);
}
