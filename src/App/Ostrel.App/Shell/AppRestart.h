#pragma once

#include <QString>

namespace Ostrel::App {

// Restarting or closing the console on request of its option pages.
class AppRestart {
public:
    AppRestart() = delete;

    // Starts the console's own program again and ends this process; nothing
    // happens when the program's path is unknown.
    static void Now();
    // The same with the program given. When the start fails the console keeps
    // running with its guard and listener taken again; false then.
    static bool Now(const QString& executable);
    // Ends the process with exit code 0.
    static void Close();
};

} // namespace Ostrel::App
