/*
 * Picks a stored name by language code; the returned reference points into the Country and must
 * not outlive it.
 */
#include "localization/Country.h"

namespace Ostrel::Localization {

const QString& Country::NameIn(const AppLanguage& language) const
{
    const QString& code = language.Code();
    if (code == u"fr")
        return French;
    if (code == u"de")
        return German;
    if (code == u"it")
        return Italian;
    return English;
}

} // namespace Ostrel::Localization
