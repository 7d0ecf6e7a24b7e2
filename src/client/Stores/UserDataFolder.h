#pragma once

#include <QString>

namespace Ostrel::Client {

// The per-user folder of the console ("Ostrel" under the user's data folder),
// as an absolute path; it need not exist yet.
QString UserDataFolder();

} // namespace Ostrel::Client
