/*
 * Fills brace templates in a single left-to-right pass. Walk does the parsing and asks a callback
 * for each placeholder's text; the two public functions differ only in that callback, one taking
 * ready texts and the other formatting values by type. A failure anywhere discards the partial
 * output and returns nothing.
 */
#include "CompositeFormat.h"

#include "common/NumberFormat.h"
#include "localization/CurrentLanguage.h"

#include <QVariant>

#include <functional>

namespace Ostrel::Localization {

namespace {

// Walks the template; `argument` gives the text of one placeholder (its
// index and the format after a colon, empty without one), or nothing when it
// cannot be filled.
std::optional<QString> Walk(const QString& format,
                            const std::function<std::optional<QString>(int, QStringView)>& argument)
{
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = format[i];
        // Closing braces of placeholders are skipped with the placeholder, so one met here must be
        // half of "}}"; a lone one is malformed.
        if (c == u'}') {
            if (i + 1 < n && format[i + 1] == u'}') {
                out += u'}';
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (c != u'{') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'{') {
            out += u'{';
            ++i;
            continue;
        }
        qsizetype close = format.indexOf(u'}', i + 1);
        if (close < 0)
            return std::nullopt;
        QStringView inside = QStringView(format).mid(i + 1, close - i - 1);
        QStringView spec;
        qsizetype colon = inside.indexOf(u':');
        // "{0:0}" splits into index text "0" and spec "0". Without a colon the spec stays null,
        // whereas "{0:}" gives one that is empty but not null.
        if (colon >= 0) {
            spec = inside.mid(colon + 1);
            inside = inside.left(colon);
        }
        bool ok = false;
        int index = inside.toInt(&ok);
        // toInt accepts a sign, so "+1" and "-0" would pass as indexes without the two prefix
        // tests.
        if (!ok || index < 0 || inside.startsWith(u'+') || inside.startsWith(u'-'))
            return std::nullopt;
        auto text = argument(index, spec);
        if (!text)
            return std::nullopt;
        out += *text;
        // The loop's own increment then steps past the closing brace. Inserted text is never
        // scanned again, so braces inside an argument stay literal.
        i = close;
    }
    return out;
}

std::optional<QString> FormatValue(const QVariant& value, QStringView spec, const Culture& culture)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // An integer has no decimals, so "0" changes nothing and is accepted like an empty spec.
        if (!spec.isEmpty() && spec != u"0")
            return std::nullopt;
        return culture.FormatInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        if (spec == u"0")
            return FormatDecimal(value.toDouble(), 0, culture.DecimalSeparator(), culture.NegativeSign());
        if (!spec.isEmpty())
            return std::nullopt;
        // Writes the fewest digits that still read back as the same double.
        return culture.Locale().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        // Texts take no format.
        return value.toString();
    }
}

} // namespace

std::optional<QString> CompositeFormat(const QString& format, const QStringList& args)
{
    return Walk(format, [&](int index, QStringView spec) -> std::optional<QString> {
        // The null test refuses any colon, even in "{0:}", because texts take no format here.
        if (!spec.isNull() || index >= args.size())
            return std::nullopt;
        return args[index];
    });
}

std::optional<QString> CompositeFormatValues(const QString& format, const QVariantList& args)
{
    // Read once per call, so all numbers in one text follow the same culture.
    const Culture culture = CurrentLanguage::FormattingCulture();
    return Walk(format, [&](int index, QStringView spec) -> std::optional<QString> {
        if (index >= args.size())
            return std::nullopt;
        return FormatValue(args[index], spec, culture);
    });
}

} // namespace Ostrel::Localization
