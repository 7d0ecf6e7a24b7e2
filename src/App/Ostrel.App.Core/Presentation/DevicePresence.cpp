/*
 * Words the time since a device was last seen, choosing the largest unit that fits and falling
 * back to a date after a week. Both public methods convert to local time before formatting a date
 * and pass their values through Format.
 */
#include "App/Ostrel.App.Core/Presentation/DevicePresence.h"

#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/DateTimeFormat.h"
#include "localization/Texts/PresenceTexts.h"

#include <algorithm>
#include <limits>

namespace Ostrel::App::Core::Presentation {

using Texts::PresenceTexts;

namespace {

// The units are in milliseconds to match msecsTo.
constexpr qint64 Minute = 60 * 1000;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;

QString Format(const QString& format, const QVariantList& args)
{
    // If the values cannot be put into the text, the unfilled pattern is returned rather than
    // nothing.
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

QVariant Count(qint64 difference, qint64 unit)
{
    // The division drops the remainder: 119,000 ms is 1 minute. The cap keeps the cast to 32 bits
    // in range.
    return QVariant(static_cast<qint32>(std::min<qint64>(difference / unit, std::numeric_limits<qint32>::max())));
}

} // namespace

QString DevicePresence::LastSeen(const QDateTime& lastSeen, const QDateTime& now)
{
    const qint64 difference = lastSeen.msecsTo(now);
    // A lastSeen later than now gives a negative difference and also lands here, so a clock that
    // runs ahead never produces a negative count.
    if (difference < Minute)
        return PresenceTexts::JustNow();
    if (difference < Hour)
        return Format(PresenceTexts::MinutesAgo(), { Count(difference, Minute) });
    if (difference < Day)
        return Format(PresenceTexts::HoursAgo(), { Count(difference, Hour) });
    if (difference < 7 * Day)
        return Format(PresenceTexts::DaysAgo(), { Count(difference, Day) });
    const QString date =
        Localization::ShortDate(lastSeen.toLocalTime().date(), Localization::CurrentLanguage::FormattingCulture());
    return Format(PresenceTexts::OnDate(), { date });
}

QString DevicePresence::LastSeenExact(const QDateTime& lastSeen)
{
    const QDateTime local = lastSeen.toLocalTime();
    const Localization::Culture culture = Localization::CurrentLanguage::FormattingCulture();
    return Format(PresenceTexts::LastSeenExact(),
                  { Localization::ShortDate(local.date(), culture), Localization::ShortTime(local.time(), culture) });
}

} // namespace Ostrel::App::Core::Presentation
