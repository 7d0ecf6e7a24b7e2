#pragma once

#include <QString>

namespace Ostrel {

// A number in the style of the custom format "0.##…": at least one digit before
// the separator, at most `maxDecimals` after it, no trailing zeros and no
// separator when the fraction is zero. Rounds half away from zero.
QString FormatDecimal(double value, int maxDecimals, QStringView decimalSeparator = u".",
                      QStringView negativeSign = u"-");

} // namespace Ostrel
