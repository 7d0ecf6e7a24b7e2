/*
 * Lists the user's languages from the system locale, with one fallback tag when that list is
 * empty.
 */
#include "SystemLanguages.h"

#include <QLocale>

namespace Ostrel::Localization {

QStringList SystemLanguages::FromWindows()
{
    QStringList list;
    for (const QString& name : QLocale::system().uiLanguages()) {
        if (!name.isEmpty())
            list.append(name);
    }
    return list;
}

QStringList SystemLanguages::Preferred()
{
    QStringList list = FromWindows();
    if (!list.isEmpty())
        return list;
    // Qt names locales with an underscore, so "fr_CH" becomes the tag "fr-CH".
    return { QLocale().name().replace(u'_', u'-') };
}

} // namespace Ostrel::Localization
