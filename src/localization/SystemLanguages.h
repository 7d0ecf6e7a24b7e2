#pragma once

#include <QStringList>

namespace Ostrel::Localization {

class SystemLanguages {
public:
    // The user's preferred UI languages in order, never empty.
    static QStringList Preferred();
    // The platform's own list, possibly empty: on Linux the languages that
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG name, through QLocale.
    static QStringList FromWindows();
};

} // namespace Ostrel::Localization
