#pragma once

#include "localization/Country.h"

#include <QList>
#include <QString>

namespace Ostrel::Localization {

// The fixed table of countries and territories, built once on first use.
class Countries {
public:
    // Every row, in ascending order of code.
    static const QList<Country>& All();

    // The row of a code, trimmed and compared ignoring case; null for a null,
    // empty or unknown code. Rows live as long as the process.
    static const Country* Find(const QString& code);
};

} // namespace Ostrel::Localization
