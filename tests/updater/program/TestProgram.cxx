// The updater program with its machine under a test root (UPDATER_TEST_ROOT):
// the shipped program has no such switch.
#include "updater/Linux/LinuxUpdaterSystem.h"
#include "updater/UpdaterRoles.h"

#include <QCoreApplication>

#include <stdexcept>
#include <unistd.h>

namespace {

using Ostrel::App::Updater::LinuxUpdaterSystem;

// A machine whose first wait fails, for the service's failure path.
class FailingSystem : public LinuxUpdaterSystem {
public:
    using LinuxUpdaterSystem::LinuxUpdaterSystem;
    QCoro::Task<bool> WaitForCheckRequestAsync(std::chrono::milliseconds, Ostrel::CancellationToken) override
    {
        throw std::runtime_error("machine en panne");
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString root = qEnvironmentVariable("UPDATER_TEST_ROOT");
    if (root.isEmpty())
        return 100;
    const bool fail = qEnvironmentVariableIsSet("UPDATER_TEST_FAIL");
    Ostrel::App::UpdaterRoles::SetSystemFactory([root, fail](const QUrl&) -> std::unique_ptr<LinuxUpdaterSystem> {
        LinuxUpdaterSystem::Options options;
        options.registryRoot = root + "/registry";
        options.registryOwner = ::geteuid();
        options.checkRequestFolder = root + "/run";
        options.installer = root + "/no-dpkg";
        // Never the real feed.
        const QUrl feed(QStringLiteral("https://127.0.0.1:9/feed/"));
        if (fail)
            return std::make_unique<FailingSystem>(feed, root + "/data", options);
        return std::make_unique<LinuxUpdaterSystem>(feed, root + "/data", options);
    });
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return Ostrel::App::UpdaterRoles::ExitCode(Ostrel::App::UpdaterRoles::Run(arguments));
}
