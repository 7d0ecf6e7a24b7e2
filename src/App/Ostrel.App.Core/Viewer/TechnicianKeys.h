#pragma once

#include <QString>

namespace Ostrel::App::Core::Realtime {

// The one place where a key of the technician becomes the key sent to the
// customer's computer.
class TechnicianKeys {
public:
    // Unchanged: every key, the Windows keys included, reaches the remote
    // computer as pressed.
    static QString ForRemote(const QString& code);
};

} // namespace Ostrel::App::Core::Realtime
