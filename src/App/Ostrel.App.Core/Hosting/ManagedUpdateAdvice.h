#pragma once

#include <QString>

namespace Ostrel::App::Core {

// What a machine-wide copy tells its user when the server needs a newer
// console, from the machine-wide updater's published state.
class ManagedUpdateAdvice {
public:
    ManagedUpdateAdvice() = delete;

    // What the navigator appends to "a newer version is required".
    static QString OutdatedAdvice();
};

} // namespace Ostrel::App::Core
