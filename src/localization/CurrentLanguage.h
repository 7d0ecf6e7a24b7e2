#pragma once

#include "localization/AppLanguage.h"
#include "localization/Culture.h"

#include <QObject>

#include <optional>

namespace Ostrel::Localization {

// The language in effect for the whole process, with the two cultures it
// implies: the UI culture for text lookup and the formatting culture.
class CurrentLanguage : public QObject {
    Q_OBJECT
public:
    static CurrentLanguage& Instance();

    static const AppLanguage& Current();
    // The user's own formatting culture, captured at first use.
    static Culture SystemFormattingCulture();
    static Culture UiCulture();
    static Culture FormattingCulture();

    // Makes the language current; a null language is an argument error.
    static void Apply(const AppLanguage* language);
    // Resolves the stored preference against the system's languages and applies it.
    static const AppLanguage& ApplyPreference(const std::optional<QString>& preference);

    // Tests stand in for the user's formatting culture.
    static void SetSystemFormattingCultureForTesting(const Culture& culture);

signals:
    // Raised synchronously on the thread that applied the language.
    void Changed();

private:
    CurrentLanguage() = default;
};

} // namespace Ostrel::Localization
