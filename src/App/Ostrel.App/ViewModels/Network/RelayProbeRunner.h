#pragma once

#include "App/Ostrel.App/ViewModels/Network/RelayItem.h"
#include "common/CancellationToken.h"
#include "contracts/App/SupportActionRecords.h"
#include "relay/RelayCheck.h"

#include <QList>
#include <QStringList>

#include <QCoroTask>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace Ostrel::App::ViewModels {

// What one relay's probe runs: the checks of its URLs, one after another, on
// the thread that calls it (RelayProbe::CheckAsync by default).
using RelayChecker
    = std::function<QCoro::Task<QList<Relay::RelayCheck>>(std::optional<QStringList> urls, CancellationToken cancellation)>;

// One relay to probe: the server's state of it (none for a bare URL list)
// and its URLs.
struct ProbeTarget {
    std::optional<Contracts::App::RelayStatusDto> Relay;
    QStringList Urls;
};

// Probes relays off the UI thread: a thread of its own with an event loop
// (the probe waits on socket notifiers and host look-ups, which need one),
// where all the targets of a run are probed at once and their rows built.
class RelayProbeRunner {
public:
    explicit RelayProbeRunner(RelayChecker checker = {});
    // Waits for the thread; probes still running are cancelled by the
    // owner's token first, or they hold the thread up to their end.
    ~RelayProbeRunner();
    RelayProbeRunner(const RelayProbeRunner&) = delete;
    RelayProbeRunner& operator=(const RelayProbeRunner&) = delete;

    // The rows of the targets, in their order, once every probe is done.
    // The first failing probe fails the run, the others' results dropped.
    // Awaited on the calling thread, which must have an event loop.
    QCoro::Task<QList<RelayItem>> ProbeAsync(QList<ProbeTarget> targets, CancellationToken cancellation);

private:
    struct Run;
    RelayChecker m_checker;
    // Probes started and not yet done, for the destructor's wait.
    std::shared_ptr<std::atomic<int>> m_running;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives in m_thread
};

} // namespace Ostrel::App::ViewModels
