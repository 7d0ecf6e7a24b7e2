/*
 * Wraps a QLocale and its hyphenated name, with group separators switched off in both
 * constructors, so FormatInteger writes 1234567 unbroken.
 */
#include "Culture.h"

namespace Ostrel::Localization {

Culture::Culture()
    : m_locale(QLocale::c())
{
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

Culture::Culture(const QString& name)
    : m_name(name)
    , m_locale(name.isEmpty() ? QLocale::c() : QLocale(QString(name).replace(u'-', u'_')))
{
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

Culture Culture::FromLocale(const QLocale& locale)
{
    // Without this case the result would carry the name "C".
    if (locale.language() == QLocale::C)
        return Invariant();
    return Culture(locale.name().replace(u'_', u'-'));
}

Culture Culture::Invariant()
{
    return Culture();
}

QString Culture::FormatInteger(qint64 value) const
{
    return m_locale.toString(value);
}

} // namespace Ostrel::Localization
