#pragma once

#include "localization/LanguageObservable.h"
#include "localization/StringTable.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::Localization {

// Texts by qualified key ("ShellTexts.SignOut": a domain, a full stop, a key)
// for markup, and the code tables that re-render received coded texts. Tables
// stay registered for the life of the process; texts are looked up afresh at
// every call, so a change of language shows at the next one. Thread-safe.
class TextCatalog {
public:
    // Adds a domain, or replaces the table of the domain of that name.
    static void Register(const QString& domain, const StringTable* resources);
    // Appends a code table; earlier tables win for a code they share.
    static void RegisterCodes(const StringTable* resources);

    // The text in the current UI language; "[" + qualifiedKey + "]" when the
    // domain or the key is unknown.
    static QString Get(const QString& qualifiedKey);
    // The text in the current UI language, or none when the domain or the key is unknown.
    static std::optional<QString> Find(const QString& qualifiedKey);
    // A value that is Get of the key, again after every change of language.
    static LanguageObservable<QString> Observe(const QString& qualifiedKey);

    // The code's template from the first code table that has it, formatted
    // with the arguments; the fallback unchanged when the code is empty or
    // unknown or the arguments do not fit the template.
    static QString Render(const QString& code, const QString& fallback, const std::optional<QStringList>& args);
};

} // namespace Ostrel::Localization
