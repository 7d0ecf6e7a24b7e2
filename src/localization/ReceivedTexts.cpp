#include "ReceivedTexts.h"

#include "localization/TextCatalog.h"
#include "localization/Texts/CodeTexts.h"

namespace Ostrel::Localization {

namespace {

// The server's message codes join the catalog the first time one is shown.
void RegisterCodesOnce()
{
    static const bool registered = [] {
        TextCatalog::RegisterCodes(&App::Core::Texts::CodeTexts::ResourceManager());
        return true;
    }();
    (void)registered;
}

} // namespace

QString ReceivedTexts::Render(const Contracts::Texts::CodedText& text)
{
    RegisterCodesOnce();
    return TextCatalog::Render(text.Code, text.Text, text.Args);
}

} // namespace Ostrel::Localization
