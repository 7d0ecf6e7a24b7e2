/*
 * Checks the text made from a computer snapshot, first the single formatters for sizes, uptime,
 * disk usage, disk names and antivirus state, then the whole report. The tables sit on the edges
 * where a unit, a rounding or a clamp changes. The report tests share one full snapshot and remove
 * parts of it to see which lines disappear and which get a substitute text. Language, formatting
 * culture and time zone come from the base fixture, since words, decimal separators and dates
 * depend on them.
 */
#include "App/Ostrel.App.Core/Realtime/ComputerInfoText.h"

#include "Environment.h"

#include <gtest/gtest.h>

using namespace Ostrel::App::Core::Realtime;
using namespace Ostrel::Contracts::App;
using Ostrel::Localization::AppLanguage;

namespace {

class ComputerInfo : public AppCoreTest::CultureTest {
protected:
    // A full snapshot; tests take parts away.
    static ComputerInfoDto Snapshot()
    {
        ComputerInfoDto info;
        info.ComputerName = "PC-42";
        info.Domain = "ACME";
        info.SessionUser = "ACME\\paul";
        info.Manufacturer = "Lenovo";
        info.Model = "T14";
        info.OperatingSystem = "Windows 11 Pro";
        info.OperatingSystemBuild = "22631";
        info.Architecture = "x64";
        info.Processor = "Intel Core i7";
        info.LogicalProcessors = 8;
        // 16 × 2^30 bytes, with 6 × 2^30 available below, so the report shows 16.0 GB and 6.0 GB.
        info.MemoryTotalBytes = 17179869184;
        info.MemoryAvailableBytes = 6442450944;
        // 86400 + 3600 + 61 seconds: one day, one hour and a remainder that the report drops.
        info.UptimeSeconds = 90061;
        // The total comes before the free space: 512110190592 / 2^30 is about 476.9, shown as 477
        // GB, and 128849018880 / 2^30 is exactly 120.
        info.Disks = QList<DiskInfoDto>{ { "C:", "System", "NTFS", 512110190592, 128849018880 },
                                         { "D:", QString(), "NTFS", 1073741824, 0 } };
        info.Networks = QList<NetworkAdapterDto>{
            { "Ethernet", "Intel", QList<QString>{ "192.168.1.20", "fe80::1" }, "192.168.1.1", "00-11-22-33-44-55" },
            { "VPN", "Tunnel", QList<QString>{}, QString(), QString() },
        };
        info.Antivirus = QList<AntivirusDto>{ { "Defender", "on", true }, { "Other AV", "expired", false } };
        info.AgentVersion = "3.2.1";
        info.Elevated = false;
        // Already the 1st of January in Zurich.
        info.CollectedAt = QDateTime(QDate(2026, 12, 31), QTime(23, 15), Qt::UTC);
        return info;
    }

    // The last line has no line break after it, so the split yields no empty entry at the end.
    static QStringList Lines(const QString& report) { return report.split(QStringLiteral("\r\n")); }
};

} // namespace

TEST_F(ComputerInfo, Bytes)
{
    // The unit is chosen before rounding: one byte under 2^30 is still in MB and rounds to 1024
    // MB, and one byte under 100 × 2^30 still gets a decimal, as 100.0 GB. From 100 GB on the
    // decimal goes, and no larger unit follows. Half a megabyte, 524288 bytes, rounds up to 1;
    // negative sizes count as 0.
    const QList<std::pair<int64_t, const char*>> cases = {
        { std::numeric_limits<int64_t>::min(), "0 MB" },
        { -1, "0 MB" },
        { 0, "0 MB" },
        { 524287, "0 MB" },
        { 524288, "1 MB" },
        { 1073741823, "1024 MB" },
        { 1073741824, "1.0 GB" },
        { 1342177280, "1.3 GB" }, // 1.25 GiB: half away from zero
        { 107374182399, "100.0 GB" },
        { 107374182400, "100 GB" },
        { 1649267441664, "1536 GB" },
        { std::numeric_limits<int64_t>::max(), "8589934592 GB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ComputerInfoText::Bytes(bytes), text) << bytes;
}

TEST_F(ComputerInfo, BytesInTheFormattingCulture)
{
    Use(AppLanguage::French, "fr-FR");
    // 1.5 × 2^30 bytes. The unit comes from the language, the comma from the formatting culture.
    EXPECT_EQ(ComputerInfoText::Bytes(1610612736), "1,5 Go");
    EXPECT_EQ(ComputerInfoText::Space(1610612736, 1649267441664), "1,5 Go libres sur 1536 Go");
}

TEST_F(ComputerInfo, Uptime)
{
    // At most two units are shown and the rest is cut off, not rounded: 3599 s stays at 59 min,
    // and 86399 s at 23 h 59 min. Negative values count as 0, and values beyond MaxUptimeSeconds
    // are held at that limit.
    const QList<std::pair<int64_t, const char*>> cases = {
        { std::numeric_limits<int64_t>::min(), "0 min" },
        { -5, "0 min" },
        { 0, "0 min" },
        { 45, "0 min" },
        { 59, "0 min" },
        { 3599, "59 min" },
        { 3600, "1 h 0 min" },
        { 86399, "23 h 59 min" },
        { 86400, "1 d 0 h" },
        { 90061, "1 d 1 h" },
        { ComputerInfoText::MaxUptimeSeconds, "10675199 d 2 h" },
        { std::numeric_limits<int64_t>::max(), "10675199 d 2 h" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ComputerInfoText::Uptime(seconds), text) << seconds;
}

TEST(ComputerInfoText, UsedPercent)
{
    struct Case {
        int64_t Free;
        int64_t Total;
        double Expected;
    };
    // Free space is held between 0 and the total, so 150 of 100 gives 0 and -50 of 100 gives 100.
    // A total of zero or less gives 0 instead of a division. In the last row, subtracting the free
    // space before clamping it would overflow.
    const Case cases[] = {
        { 25, 100, 75 },
        { 0, 100, 100 },
        { 100, 100, 0 },
        { 1, 3, 200.0 / 3 },
        { 0, 0, 0 },
        { 5, -10, 0 },
        { 150, 100, 0 },
        { -50, 100, 100 },
        { std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 100 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ComputerInfoText::UsedPercent(c.Free, c.Total), c.Expected) << c.Free << " of " << c.Total;
}

TEST_F(ComputerInfo, DiskName)
{
    // A null label leaves the quotes out; an empty label is still a label and gets them.
    EXPECT_EQ(ComputerInfoText::DiskName({ "C:", QString() }), "C:");
    EXPECT_EQ(ComputerInfoText::DiskName({ "C:", "System" }), QString::fromUtf8("C: “System”"));
    EXPECT_EQ(ComputerInfoText::DiskName({ "C:", "" }), QString::fromUtf8("C: “”"));
}

TEST_F(ComputerInfo, Antivirus)
{
    struct Case {
        QString State;
        bool UpToDate;
        const char* Expected;
    };
    // States match exactly, so "ON" is treated like an unknown, empty or null state and reads as
    // off. The signature flag shows in the text for "on"; the rows for other states expect no
    // mention of it.
    const QList<Case> cases = {
        { "on", true, "AV: active, up to date" },
        { "on", false, "AV: active, signatures out of date" },
        { "snoozed", true, "AV: paused" },
        { "expired", true, "AV: expired" },
        { "off", true, "AV: off" },
        { "ON", true, "AV: off" },
        { QString(), true, "AV: off" },
        { "", true, "AV: off" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputerInfoText::Antivirus({ "AV", c.State, c.UpToDate }), c.Expected) << c.State.toStdString();
}

TEST_F(ComputerInfo, FullReport)
{
    // Parts without a value take their punctuation with them: D: has no label, so the colon of its
    // name meets the colon of the line, and VPN has no addresses, gateway or MAC, which leaves its
    // line empty after the colon.
    const QString expected = QString::fromUtf8(
        "Computer: PC-42 (ACME)\r\n"
        "Session: ACME\\paul\r\n"
        "Hardware: Lenovo T14\r\n"
        "System: Windows 11 Pro (build 22631), x64\r\n"
        "Running for: 1 d 1 h\r\n"
        "Processor: Intel Core i7 (8 logical processors)\r\n"
        "Memory: 16.0 GB (6.0 GB free)\r\n"
        "Disk C: “System”: 120 GB free of 477 GB\r\n"
        "Disk D:: 0 MB free of 1.0 GB\r\n"
        "Network Ethernet: 192.168.1.20, fe80::1 ; gateway 192.168.1.1 ; MAC 00-11-22-33-44-55\r\n"
        "Network VPN: \r\n"
        "Antivirus: Defender: active, up to date\r\n"
        "Antivirus: Other AV: expired\r\n"
        "Tavrin agent 3.2.1, collected on 1/1/2027 12:15 AM");
    const QString report = ComputerInfoText::Report(Snapshot());
    // Qt may separate "PM" with a narrow no-break space.
    QString normalised = report;
    normalised.replace(QChar(0x202F), u' ');
    EXPECT_EQ(normalised, expected);
    EXPECT_FALSE(report.endsWith(u'\n'));
    // Equal counts mean that no line feed stands without its carriage return, even inside a line.
    EXPECT_EQ(report.count(u'\n'), report.count(QStringLiteral("\r\n")));
}

TEST_F(ComputerInfo, ReportWithoutOptionalParts)
{
    ComputerInfoDto info = Snapshot();
    info.Domain = QString();
    info.SessionUser = QString();
    info.Manufacturer = QString();
    info.Model = QString();
    info.OperatingSystemBuild = QString();
    info.LogicalProcessors = 1;
    info.Disks = std::nullopt;
    // An empty network list drops its lines just as the absent disk list does.
    info.Networks = QList<NetworkAdapterDto>{};
    info.Antivirus = std::nullopt;
    info.Elevated = true;
    Use(AppLanguage::German, "de-CH");
    const QStringList expected = {
        "Computer: PC-42",
        "Sitzung: keine (Anmeldebildschirm)",
        "System: Windows 11 Pro, x64",
    };
    const QStringList lines = Lines(ComputerInfoText::Report(info));
    // Hardware, disks and networks are gone; computer, session, system, uptime, processor, memory,
    // antivirus and agent remain. The indexes below depend on this count.
    ASSERT_EQ(lines.size(), 8) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.mid(0, 3), expected);
    EXPECT_TRUE(lines[4].contains(QStringLiteral("1 logischer Prozessor"))) << lines[4].toStdString();
    // An absent antivirus list reads as not available, while an empty one means that none is
    // registered, as the next test shows.
    EXPECT_TRUE(lines[6].contains(QStringLiteral("nicht verfügbar"))) << lines[6].toStdString();
    EXPECT_TRUE(lines[7].contains(QStringLiteral("01.01.2027"))) << lines[7].toStdString();
    EXPECT_TRUE(lines[7].contains(QStringLiteral("00:15"))) << lines[7].toStdString();
    EXPECT_TRUE(lines[7].contains(QStringLiteral("Administrator"))) << lines[7].toStdString();
}

TEST_F(ComputerInfo, ReportHardwareAndAntivirusVariants)
{
    ComputerInfoDto info = Snapshot();
    info.Manufacturer = QString();
    info.Antivirus = QList<AntivirusDto>{};
    const QStringList lines = Lines(ComputerInfoText::Report(info));
    EXPECT_EQ(lines[2], "Hardware: T14");
    // Counted from the end, since the agent line comes last and the disk and network lines before
    // it vary in number.
    EXPECT_EQ(lines[lines.size() - 2], "Antivirus: No antivirus registered with Windows Security Center.");

    // With the manufacturer already gone, removing the model leaves nothing to show, so the whole
    // line goes. One of the two was enough to keep it above.
    info.Model = QString();
    for (const QString& line : Lines(ComputerInfoText::Report(info)))
        EXPECT_FALSE(line.startsWith(QStringLiteral("Hardware"))) << line.toStdString();
}
