#pragma once

#include "platform/SingleInstance.h"

#include <memory>

namespace Ostrel::App {

// The process entry: decides whether this process goes on at all, then runs
// the application until its last window has closed.
class Program {
public:
    Program() = delete;

    static inline const QString WindowClass = QStringLiteral("tavrin-console");

    static int Main(int argc, char** argv);

    // The session's guard, held from Main's acquisition until the process
    // ends or until a restart or hand-over gives it up; none while unguarded.
    static Platform::SingleInstance* Instance();
    static void SetInstance(std::unique_ptr<Platform::SingleInstance> instance);
    // Gives the guard up at once, so that another console can take it.
    static void ReleaseInstance();
    // Takes the guard again after it was given up; false when another
    // console holds it now (that console has been asked to the front).
    static bool ReacquireInstance();

    // Toolkit messages of level Warning and above become trace lines; the
    // toolkit's chatter below that is dropped.
    static void InstallMessageHandler();
};

} // namespace Ostrel::App
