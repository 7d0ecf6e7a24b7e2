#pragma once

#include "App/Ostrel.App.Core/Hosting/ManagedUpdateStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ostrel::App::Core {

class ManagedUpdateCheck {
public:
    ManagedUpdateCheck() = delete;

    // Asks the running updater to check now; false when there is none or its
    // socket is not one the machine's owner set up.
    static bool Request();
    static ManagedCheck Interpret(
        const std::optional<ManagedUpdateStatus>& status, const QDateTime& requestedAt, const QString& ownVersion);
};

} // namespace Ostrel::App::Core
