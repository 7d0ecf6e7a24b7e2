#pragma once

#include "localization/Culture.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace Ostrel::Localization {

// The short date ("d") and short time ("t") of a culture. The short date
// writes the year with four digits, as the console always shows it.
QString ShortDate(const QDate& date, const Culture& culture);
QString ShortTime(const QTime& time, const Culture& culture);

} // namespace Ostrel::Localization
