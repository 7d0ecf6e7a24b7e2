/*
 * Builds texts that depend on a number: a counted phrase from one of two templates, and a file
 * size with its unit. Both write numbers in the current formatting culture, while the plural rule
 * and the unit names depend on whether the language is French.
 */
#include "Plural.h"

#include "common/Errors.h"
#include "common/NumberFormat.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"

namespace Ostrel::Localization {

QString Plural::Format(qint64 count, const QString& one, const QString& other, const std::optional<QString>& cultureName)
{
    if (one.isNull())
        throw ArgumentError(QStringLiteral("one"));
    if (other.isNull())
        throw ArgumentError(QStringLiteral("other"));
    const AppLanguage* language = AppLanguage::FromTag(cultureName ? *cultureName : CurrentLanguage::UiCulture().Name());
    // A tag that gives no language compares unequal to French and takes the second rule. A count
    // of 0 thus picks the one-form in French and the other-form elsewhere.
    bool useOne = language == &AppLanguage::French ? (count >= -1 && count <= 1) : (count == 1 || count == -1);
    const QString& chosen = useOne ? one : other;
    auto text = CompositeFormat(chosen, { CurrentLanguage::FormattingCulture().FormatInteger(count) });
    // If formatting fails, the template itself is shown with its placeholders.
    return text ? *text : chosen;
}

QString FileSize::Format(qint64 bytes)
{
    bool french = &CurrentLanguage::Current() == &AppLanguage::French;
    Culture culture = CurrentLanguage::FormattingCulture();
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    constexpr qint64 GiB = 1024 * MiB;
    auto scaled = [&](qint64 unit, int decimals) {
        return FormatDecimal(static_cast<double>(bytes) / static_cast<double>(unit), decimals,
                             culture.DecimalSeparator(), culture.NegativeSign());
    };
    if (bytes < KiB)
        return culture.FormatInteger(bytes) + QString::fromUtf8(french ? " o" : " B");
    // The unit is chosen from the unrounded byte count: 1536 gives 1.5 in KB, and 1048575 still
    // stays in KB. Negative counts have already returned as plain bytes.
    if (bytes < MiB)
        return scaled(KiB, 1) + QString::fromUtf8(french ? " Ko" : " KB");
    if (bytes < GiB)
        return scaled(MiB, 1) + QString::fromUtf8(french ? " Mo" : " MB");
    return scaled(GiB, 2) + QString::fromUtf8(french ? " Go" : " GB");
}

} // namespace Ostrel::Localization
