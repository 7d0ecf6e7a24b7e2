// The network page's probe runner: all targets at once on its own thread,
// rows in target order, the first failure failing the run.
#include "App/Ostrel.App/ViewModels/Network/RelayProbeRunner.h"
#include "NetworkPageFixture.h"

#include <QThread>

using namespace NetworkTest;

namespace {

// Runs three held probes through the runner and expects them all to wait at once, off the UI
// thread, which probes made one after another could not reach. The rows must then follow the
// targets' order. A throwing probe fails the whole run, and an empty target list gives an empty
// result.
TEST(RelayProbeRunner, ProbesEveryTargetAtOnceOffTheUiThreadAndKeepsTheirOrder)
{
    ScriptedProbe probe;
    // Atomic because other threads may write it. It is only ever set to false, so one call on the
    // UI thread is enough to show.
    std::atomic<bool> offUi { true };
    QThread* const ui = QThread::currentThread();
    RelayChecker scripted = probe.Checker();
    RelayProbeRunner runner([&](std::optional<QStringList> urls, CancellationToken cancellation) {
        if (QThread::currentThread() == ui)
            offUi = false;
        return scripted(std::move(urls), cancellation);
    });
    QList<ProbeTarget> targets;
    // Not in alphabetical order, so sorted rows would show.
    for (const char* host : { "c", "a", "b" }) {
        Contracts::App::RelayStatusDto relay;
        relay.Host = QString::fromLatin1(host);
        targets.append({ relay, { QStringLiteral("stun:%1:3478").arg(relay.Host) } });
    }
    probe.Hold();
    std::optional<QList<RelayItem>> rows;
    // The captures live in the lambda object, not in the coroutine, so run must outlive the task.
    auto run = [&]() -> QCoro::Task<void> { rows = co_await runner.ProbeAsync(targets, {}); };
    auto task = run();
    // All three wait at the same time.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return probe.Waiting() == 3; }));
    probe.Release();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rows.has_value(); }));
    EXPECT_TRUE(offUi);
    QStringList hosts;
    for (const RelayItem& row : *rows)
        hosts << row.Host();
    EXPECT_EQ(hosts, (QStringList { "c", "a", "b" }));
    EXPECT_EQ(rows->at(0).Checks().size(), 1);

    probe.Throw("relay c refused");
    EXPECT_THROW(OstrelTest::Run(runner.ProbeAsync(targets, {})), std::runtime_error);
    EXPECT_TRUE(OstrelTest::Run(runner.ProbeAsync({}, {})).isEmpty());
}

} // namespace
