/*
 * Formats dates and times through the culture's Qt locale, widening the short date's year before
 * formatting.
 */
#include "localization/DateTimeFormat.h"

#include <QRegularExpression>

namespace Ostrel::Localization {

QString ShortDate(const QDate& date, const Culture& culture)
{
    QString format = culture.Locale().dateFormat(QLocale::ShortFormat);
    // Qt's short formats carry two-digit years ("dd.MM.yy").
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    // The lookarounds match exactly two letters, so "dd.MM.yy" becomes "dd.MM.yyyy" while a
    // pattern that already has "yyyy" is unchanged.
    format.replace(twoDigitYear, QStringLiteral("yyyy"));
    return culture.Locale().toString(date, format);
}

QString ShortTime(const QTime& time, const Culture& culture)
{
    return culture.Locale().toString(time, QLocale::ShortFormat);
}

} // namespace Ostrel::Localization
