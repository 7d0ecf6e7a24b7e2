/*
 * Hands registration of the console's text tables to Texts::RegisterDomains().
 */
#include "ConsoleTexts.h"

#include "App/Ostrel.App/Texts/TextDomains.h"

namespace Ostrel::App {

void ConsoleTexts::Register()
{
    Texts::RegisterDomains();
}

} // namespace Ostrel::App
