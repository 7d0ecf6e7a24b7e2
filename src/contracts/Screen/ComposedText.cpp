/*
 * Builds small JSON messages by appending text. Start leaves the object open and the caller adds
 * the closing brace; kinds and names are not escaped, so they must not need it.
 */
#include "ComposedText.h"

#include "common/NumberFormat.h"

#include <cmath>

namespace Ostrel::Contracts::Screen::ComposedText {

QString Start(QStringView kind)
{
    QString text = QStringLiteral("{\"v\":1,\"t\":\"");
    text += kind;
    text += u'"';
    return text;
}

void AppendInt(QString& text, QStringView name, int64_t value)
{
    text += QStringLiteral(",\"");
    text += name;
    text += QStringLiteral("\":");
    text += QString::number(static_cast<qlonglong>(value));
}

void AppendFraction(QString& text, double value)
{
    // NaN fails both range comparisons, so it has to be caught by isfinite.
    if (!std::isfinite(value) || value < 0)
        value = 0;
    else if (value > 1)
        value = 1;
    text += FormatDecimal(value, 5);
}

} // namespace Ostrel::Contracts::Screen::ComposedText
