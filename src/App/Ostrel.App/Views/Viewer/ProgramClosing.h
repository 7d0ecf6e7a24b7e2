#pragma once

class QWindow;

namespace Ostrel::App::Views {

// Whether a window's closing comes from the program rather than from the
// user closing that window (the toolkit gives no reason here): set while the
// program closes a window, and for good once the console shuts down.
class ProgramClosing {
public:
    static bool IsSet();
    // Closes the window with the flag set for the call.
    static void Close(QWindow* window);
    // The console ends: the flag stays set, and every viewer window closes.
    static void ShutDown();
    // For tests: back to the start.
    static void Reset();
};

} // namespace Ostrel::App::Views
