#pragma once

#include <QString>

#include <optional>

namespace Ostrel::Localization {

class Plural {
public:
    // The one-form or other-form template by the language's rule (French: -1,
    // 0 and 1 take the one-form; others: exactly 1 and -1), formatted with the
    // count as "{0}" in the current formatting culture. The culture name only
    // chooses the rule (default: the current UI culture). A null template is
    // an argument error.
    static QString Format(qint64 count, const QString& one, const QString& other,
                          const std::optional<QString>& cultureName = std::nullopt);
};

class FileSize {
public:
    // A short size text in steps of 1024: "1.5 KB" (French units "o", "Ko", "Mo", "Go").
    static QString Format(qint64 bytes);
};

} // namespace Ostrel::Localization
