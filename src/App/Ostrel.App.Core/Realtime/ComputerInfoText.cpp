/*
 * Formats the facts about a remote computer as localized text. The small methods each word one
 * value, such as a size, an uptime or an antivirus state, and Report combines them into a
 * multi-line text. Numbers and dates follow the current formatting culture, read anew when needed,
 * and the wording comes from ViewerTexts. Optional facts are left out or replaced by a substitute
 * text, depending on the line.
 */
#include "App/Ostrel.App.Core/Realtime/ComputerInfoText.h"

#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "localization/DateTimeFormat.h"
#include "localization/Plural.h"
#include "localization/Texts/ViewerTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ostrel::App::Core::Realtime {

using Texts::ViewerTexts;

namespace {

// Sizes are divided by powers of 1024, held as doubles so that the quotient keeps its fraction.
constexpr double Mebibyte = 1048576.0;
constexpr double Gibibyte = 1073741824.0;

QString Format(const QString& format, const QVariantList& args)
{
    // Falls back to the raw pattern when formatting fails, so a report line is never lost.
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

// The custom format "0": rounded half away from zero, no group separators.
QString Whole(double value, const Localization::Culture& culture)
{
    return culture.FormatInteger(static_cast<qint64>(std::round(value)));
}

// The custom format "0.0": always one decimal.
QString OneDecimal(double value, const Localization::Culture& culture)
{
    // Rounding to tenths before splitting lets a carry reach the whole part: 9.96 becomes 100
    // tenths and prints as 10.0 with a point as separator.
    const auto tenths = static_cast<qint64>(std::round(value * 10.0));
    // The sign is taken off and put back at the end, because -4 tenths divided by 10 is 0 and
    // would lose it.
    const qint64 magnitude = tenths < 0 ? -tenths : tenths;
    const QString text = culture.FormatInteger(magnitude / 10) + culture.DecimalSeparator()
        + QString::number(magnitude % 10);
    return tenths < 0 ? culture.NegativeSign() + text : text;
}

} // namespace

QString ComputerInfoText::Bytes(int64_t bytes)
{
    const Localization::Culture culture = Localization::CurrentLanguage::FormattingCulture();
    const auto count = static_cast<double>(bytes);
    // From 100 GiB up the decimal is dropped: 250.4 GiB shows 250, while 1.5 GiB keeps its decimal
    // in the next case.
    if (count >= 100.0 * Gibibyte)
        return Format(ViewerTexts::Gigabytes(), { Whole(count / Gibibyte, culture) });
    if (count >= Gibibyte)
        return Format(ViewerTexts::Gigabytes(), { OneDecimal(count / Gibibyte, culture) });
    // Everything below 1 GiB is shown in whole megabytes, and a negative count as 0.
    return Format(ViewerTexts::Megabytes(), { Whole(std::max(count, 0.0) / Mebibyte, culture) });
}

QString ComputerInfoText::Uptime(int64_t seconds)
{
    // Clamping keeps negative input from producing negative parts.
    const int64_t total = std::clamp<int64_t>(seconds, 0, MaxUptimeSeconds);
    const int64_t days = total / 86400;
    // The remainder of a day gives the hours and the remainder of an hour the minutes: 93,784 s is
    // 1 day, 2 hours and 3 minutes.
    const int hours = static_cast<int>(total % 86400 / 3600);
    const int minutes = static_cast<int>(total % 3600 / 60);
    // Only the two largest units are shown, so those 3 minutes are dropped once there is a full
    // day.
    if (days > 0) {
        // Limits the day count to what the 32-bit format value can hold.
        const auto wholeDays = static_cast<qint32>(std::min<int64_t>(days, std::numeric_limits<qint32>::max()));
        return Format(ViewerTexts::UptimeDays(), { wholeDays, hours });
    }
    if (hours > 0)
        return Format(ViewerTexts::UptimeHours(), { hours, minutes });
    return Format(ViewerTexts::UptimeMinutes(), { minutes });
}

QString ComputerInfoText::Space(int64_t freeBytes, int64_t totalBytes)
{
    return Format(ViewerTexts::FreeOf(), { Bytes(freeBytes), Bytes(totalBytes) });
}

double ComputerInfoText::UsedPercent(int64_t freeBytes, int64_t totalBytes)
{
    // Avoids a division by zero for a disk that reports no size.
    if (totalBytes <= 0)
        return 0;
    // In floating point: total minus a negative free count must not overflow.
    const double used = (static_cast<double>(totalBytes) - static_cast<double>(freeBytes)) * 100.0
        / static_cast<double>(totalBytes);
    // More free than total space would give a negative share, and a negative free count one above
    // 100. In between, 50 free of 200 gives 75.
    return std::clamp(used, 0.0, 100.0);
}

QString ComputerInfoText::DiskName(const Contracts::App::DiskInfoDto& disk)
{
    // Only a null label counts as missing; an empty one still takes the labelled form.
    if (disk.Label.isNull())
        return disk.Name;
    return Format(ViewerTexts::DiskWithLabel(), { disk.Name, disk.Label });
}

QString ComputerInfoText::Antivirus(const Contracts::App::AntivirusDto& antivirus)
{
    QString format;
    // States match exactly, and any unlisted or null state reads as off. Whether the product is up
    // to date matters only while it is on.
    if (antivirus.State == u"on")
        format = antivirus.UpToDate ? ViewerTexts::AntivirusOnUpToDate() : ViewerTexts::AntivirusOnOutdated();
    else if (antivirus.State == u"snoozed")
        format = ViewerTexts::AntivirusSnoozed();
    else if (antivirus.State == u"expired")
        format = ViewerTexts::AntivirusExpired();
    else
        format = ViewerTexts::AntivirusOff();
    return Format(format, { antivirus.Name });
}

QString ComputerInfoText::Report(const Contracts::App::ComputerInfoDto& info)
{
    // Lines are collected in display order and joined at the end, so optional ones can be skipped
    // without leaving gaps.
    QStringList lines;
    if (!info.Domain.isNull())
        lines << Format(ViewerTexts::ReportComputerDomain(), { info.ComputerName, info.Domain });
    else
        lines << Format(ViewerTexts::ReportComputer(), { info.ComputerName });

    // This line always appears, with a substitute text when no user is given.
    lines << Format(ViewerTexts::ReportSession(),
                    { info.SessionUser.isNull() ? ViewerTexts::NoSession() : info.SessionUser });

    // One known part is enough for the line. The null part is filtered out before joining, so no
    // stray space remains.
    if (!info.Manufacturer.isNull() || !info.Model.isNull()) {
        QStringList hardware;
        for (const QString& part : { info.Manufacturer, info.Model }) {
            if (!part.isNull())
                hardware << part;
        }
        lines << Format(ViewerTexts::ReportHardware(), { hardware.join(u' ') });
    }

    // The two patterns take different numbers of values, so each must get its own argument list.
    if (!info.OperatingSystemBuild.isNull())
        lines << Format(ViewerTexts::ReportSystemBuild(),
                        { info.OperatingSystem, info.OperatingSystemBuild, info.Architecture });
    else
        lines << Format(ViewerTexts::ReportSystem(), { info.OperatingSystem, info.Architecture });

    lines << Format(ViewerTexts::ReportUptime(), { Uptime(info.UptimeSeconds) });

    // The processor count is worded first, in its singular or plural form, and then inserted into
    // the line as finished text.
    const QString processors = Localization::Plural::Format(info.LogicalProcessors, ViewerTexts::LogicalProcessorsOne(),
                                                            ViewerTexts::LogicalProcessorsOther());
    lines << Format(ViewerTexts::ReportProcessor(), { info.Processor, processors });

    lines << Format(ViewerTexts::ReportMemory(), { Bytes(info.MemoryTotalBytes), Bytes(info.MemoryAvailableBytes) });

    // A missing disk list is treated as an empty one and adds no lines.
    for (const Contracts::App::DiskInfoDto& disk : info.Disks.value_or(QList<Contracts::App::DiskInfoDto>{}))
        lines << Format(ViewerTexts::ReportDisk(), { DiskName(disk), Space(disk.FreeBytes, disk.TotalBytes) });

    // value_or returns a temporary list, which the range loop keeps alive until it ends.
    for (const Contracts::App::NetworkAdapterDto& adapter :
         info.Networks.value_or(QList<Contracts::App::NetworkAdapterDto>{})) {
        // The addresses form one detail, joined by commas, while semicolons separate it from the
        // gateway and the MAC address.
        QStringList details{ adapter.Addresses.value_or(QList<QString>{}).join(QStringLiteral(", ")) };
        if (!adapter.Gateway.isNull())
            details << Format(ViewerTexts::ReportGateway(), { adapter.Gateway });
        if (!adapter.MacAddress.isNull())
            details << QStringLiteral("MAC ") + adapter.MacAddress;
        lines << Format(ViewerTexts::ReportNetwork(), { adapter.Name, details.join(QStringLiteral(" ; ")) });
    }

    // Tells three cases apart: a filled list gives one line per product, an empty list says that
    // there is none, and an absent list says that it is unknown.
    if (info.Antivirus && !info.Antivirus->isEmpty()) {
        for (const Contracts::App::AntivirusDto& product : *info.Antivirus)
            lines << Format(ViewerTexts::ReportAntivirus(), { Antivirus(product) });
    } else {
        lines << Format(ViewerTexts::ReportAntivirus(),
                        { info.Antivirus ? ViewerTexts::NoAntivirus() : ViewerTexts::NoAntivirusUnknown() });
    }

    // Converted once, so that the date and the time below come from the same local moment.
    const QDateTime collected = info.CollectedAt.toLocalTime();
    const Localization::Culture culture = Localization::CurrentLanguage::FormattingCulture();
    lines << Format(info.Elevated ? ViewerTexts::ReportAgentElevated() : ViewerTexts::ReportAgent(),
                    { info.AgentVersion, Localization::ShortDate(collected.date(), culture),
                      Localization::ShortTime(collected.time(), culture) });

    // Windows line ends go between the lines only; none follows the last.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace Ostrel::App::Core::Realtime
