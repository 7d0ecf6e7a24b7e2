#pragma once

#include "localization/AppLanguage.h"

#include <QString>

namespace Ostrel::Localization {

// One country or territory: its ISO 3166-1 alpha-2 code (upper case), its
// E.164 calling code (digits only) and its short name in the four UI languages.
struct Country {
    QString Code{};
    QString CallingCode{};
    QString English{};
    QString French{};
    QString German{};
    QString Italian{};

    // The name in a UI language; English for any language but French, German and Italian.
    const QString& NameIn(const AppLanguage& language) const;

    bool operator==(const Country&) const = default;
};

} // namespace Ostrel::Localization
