#pragma once

#include <QLocale>
#include <QString>

namespace Ostrel::Localization {

// A culture as the console names it ("fr", "fr-CH", "gsw-CH"), with the Qt
// locale that formats for it.
class Culture {
public:
    Culture();
    explicit Culture(const QString& name);
    // The culture of a Qt locale ("fr_FR" becomes "fr-FR"; the C locale is invariant).
    static Culture FromLocale(const QLocale& locale);
    static Culture Invariant();

    const QString& Name() const { return m_name; }
    const QLocale& Locale() const { return m_locale; }
    QString DecimalSeparator() const { return m_locale.decimalPoint(); }
    QString NegativeSign() const { return m_locale.negativeSign(); }
    // The default integer format of the culture: no group separators.
    QString FormatInteger(qint64 value) const;

    bool operator==(const Culture& other) const { return m_name == other.m_name; }

private:
    QString m_name;
    QLocale m_locale;
};

} // namespace Ostrel::Localization
