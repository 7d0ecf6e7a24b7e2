/*
 * Rounds the value to a whole count of its last decimal place, then splits that count with integer
 * arithmetic, so no later step can round again.
 */
#include "NumberFormat.h"

#include <cmath>
#include <cstdint>

namespace Ostrel {

QString FormatDecimal(double value, int maxDecimals, QStringView decimalSeparator, QStringView negativeSign)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    double scale = std::pow(10.0, maxDecimals);
    // Scale in long double so that values such as 0.123455 round like their decimal text.
    long double scaled = std::round(static_cast<long double>(value) * scale);
    bool negative = scaled < 0;
    uint64_t units = static_cast<uint64_t>(negative ? -scaled : scaled);
    uint64_t divisor = static_cast<uint64_t>(scale);
    uint64_t whole = units / divisor;
    uint64_t fraction = units % divisor;

    QString text;
    if (negative && units != 0)
        text += negativeSign;
    text += QString::number(whole);
    if (fraction != 0) {
        // Padding restores the zeros an integer loses: 1.05 at two decimals gives units 105 and
        // fraction 5, which must become "05" before trailing zeros are trimmed.
        QString digits = QString::number(fraction).rightJustified(maxDecimals, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += decimalSeparator;
        text += digits;
    }
    return text;
}

} // namespace Ostrel
