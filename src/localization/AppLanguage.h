#pragma once

#include "localization/Culture.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::Localization {

// One of the four UI languages. Exactly four instances exist; compare them by address.
class AppLanguage {
public:
    static const AppLanguage English;
    static const AppLanguage French;
    static const AppLanguage German;
    static const AppLanguage Italian;
    // English, French, German, Italian: the order the language page offers them in.
    static const QList<const AppLanguage*>& All();

    const QString& Code() const { return m_code; }
    const QString& NativeName() const { return m_nativeName; }
    QString ToString() const { return m_code; }

    // The language of a tag (a culture name, a POSIX locale name, a stored
    // preference), or null. Never fails.
    static const AppLanguage* FromTag(const std::optional<QString>& tag);
    // The stored preference when it maps, else the first system tag that maps, else English.
    static const AppLanguage& Resolve(const std::optional<QString>& preference, const QStringList* systemTags);
    // The culture to format numbers and dates with.
    Culture FormatCulture(const Culture* systemCulture) const;

    AppLanguage(const AppLanguage&) = delete;
    AppLanguage& operator=(const AppLanguage&) = delete;

private:
    AppLanguage(const char* code, const char16_t* nativeName);
    QString m_code;
    QString m_nativeName;
};

} // namespace Ostrel::Localization
