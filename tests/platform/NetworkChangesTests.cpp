// The netlink source of network changes, in a network namespace of the
// test's own, where a veth pair can be made and given addresses without
// touching the machine's network: outside one, the test runs itself again
// under `unshare -n` (as root) and reads its verdict.
#include "platform/NetworkChanges.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Ostrel::Platform::NetworkChanges;

// The variable is set only for the inner run that the test starts, which is what stops the test
// from launching itself again and again.
bool InOwnNamespace()
{
    return qEnvironmentVariable("OSTREL_TEST_NETNS") == QLatin1String("loopback");
}

// False if the tool cannot be started, takes over five seconds, crashes or exits with a code other
// than 0.
bool Ip(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

TEST(NetworkChanges, AnAddressAddedToAVethLinkRaisesAddressChangedAndTheLinkAvailability)
{
    if (!InOwnNamespace()) {
        // Tries the namespace with a harmless command first, so a machine that does not allow it,
        // or lacks unshare, skips the test instead of failing it.
        QProcess probe;
        probe.start(QStringLiteral("unshare"), { QStringLiteral("-n"), QStringLiteral("true") });
        if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        QProcess self;
        // Starts from the current environment so the inner run keeps things like PATH, and adds
        // just the marker.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OSTREL_TEST_NETNS"), QStringLiteral("loopback"));
        self.setProcessEnvironment(environment);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QStringLiteral("unshare"),
            { QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--gtest_filter=NetworkChanges.AnAddressAdded*") });
        ASSERT_TRUE(self.waitForFinished(60000));
        const QByteArray output = self.readAll();
        EXPECT_EQ(self.exitCode(), 0) << output.toStdString();
        // The exit code alone proves too little: a skipped test, or a filter that matches nothing,
        // also exits with 0.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    NetworkChanges changes;
    // Listening has to begin before the link is made, or its notification could be missed.
    ASSERT_TRUE(changes.IsListening());
    int addresses = 0;
    int availability = 0;
    QObject::connect(&changes, &NetworkChanges::AddressChanged, [&] { ++addresses; });
    QObject::connect(&changes, &NetworkChanges::AvailabilityChanged, [&] { ++availability; });

    ASSERT_TRUE(Ip({ "link", "add", "t0", "type", "veth", "peer", "name", "t1" }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return availability > 0; }));
    // A new link that is still down has no address, so only availability may have changed so far.
    EXPECT_EQ(addresses, 0);

    ASSERT_TRUE(Ip({ "addr", "add", "198.18.0.1/24", "dev", "t0" }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return addresses > 0; }));
    // The later check asks for growth over this count, not an exact number, so several signals for
    // one change still pass.
    const int afterAdd = addresses;
    ASSERT_TRUE(Ip({ "link", "set", "t0", "up" }));
    ASSERT_TRUE(Ip({ "addr", "del", "198.18.0.1/24", "dev", "t0" }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return addresses > afterAdd; }));
    // Deleting one end of a veth pair removes the other too. The result is ignored because the
    // namespace ends with the inner process anyway.
    Ip({ "link", "del", "t0" });
}

} // namespace
