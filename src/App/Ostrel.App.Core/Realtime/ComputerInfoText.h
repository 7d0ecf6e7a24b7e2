#pragma once

#include "contracts/App/ComputerInfoRecords.h"

#include <QString>

#include <cstdint>

namespace Ostrel::App::Core::Realtime {

// Texts of the customer's computer information, shared by its window and the
// plain-text copy: templates in the current UI language, numbers and dates
// in the current formatting culture.
class ComputerInfoText {
public:
    // Whole megabytes below 1 GiB, gigabytes with one decimal below 100 GiB, whole gigabytes above.
    static QString Bytes(int64_t bytes);
    // Minutes, hours and minutes, or days and hours. Counts beyond the
    // longest representable duration are taken as that duration.
    static QString Uptime(int64_t seconds);
    static QString Space(int64_t freeBytes, int64_t totalBytes);
    // From 0 to 100; 0 for a total of 0 or less.
    static double UsedPercent(int64_t freeBytes, int64_t totalBytes);
    static QString DiskName(const Contracts::App::DiskInfoDto& disk);
    static QString Antivirus(const Contracts::App::AntivirusDto& antivirus);
    // The whole report, lines separated by CR LF, without a line end after the last.
    static QString Report(const Contracts::App::ComputerInfoDto& info);

    // 922337203685 seconds: the most a duration of 100-nanosecond ticks holds.
    static constexpr int64_t MaxUptimeSeconds = 922337203685;
};

} // namespace Ostrel::App::Core::Realtime
