#pragma once

#include "common/CancellationToken.h"

#include <QCoroTask>

#include <functional>

namespace Ostrel::App::Updater {

// Runs the service role under systemd (a Type=notify unit): reports through
// sd_notify, turns SIGTERM and SIGINT into the cancellation of the worker and
// waits for it.
namespace UpdaterService {

using Worker = std::function<QCoro::Task<void>(CancellationToken)>;

// Returned when the process was not started by the service manager.
constexpr int NotUnderServiceManager = 1063;
// Returned when the worker failed or ended as cancelled.
constexpr int WorkerFailed = 1066;

// 0 after a normal stop. Without NOTIFY_SOCKET, returns NotUnderServiceManager
// at once and does nothing else. Needs a QCoreApplication.
int Run(Worker worker);

} // namespace UpdaterService

} // namespace Ostrel::App::Updater
