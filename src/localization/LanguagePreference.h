#pragma once

#include "localization/AppLanguage.h"

#include <QString>

#include <optional>

namespace Ostrel::Localization {

// The one-line language preference file: the language code alone, UTF-8.
class LanguagePreference {
public:
    // The stored code ("en", "fr", "de", "it"), or nothing when there is no
    // usable preference. An empty path is an argument error.
    static std::optional<QString> Read(const QString& path);
    // Stores the language, or removes the preference for a null language.
    // Throws StorageError when the file cannot be written or removed.
    static void Write(const QString& path, const AppLanguage* language);
};

} // namespace Ostrel::Localization
