#pragma once

namespace Ostrel::App {

class ConsoleTexts {
public:
    // Registers the console's own string tables with the text catalog, each
    // under its class name, so that views can name "ConnectingTexts.SignOut".
    static void Register();
};

} // namespace Ostrel::App
