/*
 * Plain data records that describe one computer: ComputerInfoDto holds its own values beside lists
 * of disk, network adapter and antivirus entries. Each record's Fields() pairs a text name with a
 * pointer to a member, so generic code can walk a record without knowing its type in advance. The
 * tuples hold no values themselves; reading or writing one takes an object of that record.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::List;
using Records::Member;

struct DiskInfoDto {
    QString Name{};
    QString Label{};
    QString Format{};
    // A signed 32-bit count ends just below 2 GiB, so byte amounts take 64 bits.
    int64_t TotalBytes = 0;
    int64_t FreeBytes = 0;

    // Code that works through this tuple sees only what it lists, so a new member needs an entry
    // here too. The names are separate strings: renaming a member leaves its text name as it was.
    static constexpr auto Fields()
    {
        using T = DiskInfoDto;
        return std::tuple{ Member("name", &T::Name), Member("label", &T::Label), Member("format", &T::Format),
                           Member("totalBytes", &T::TotalBytes), Member("freeBytes", &T::FreeBytes) };
    }
    OSTREL_RECORD(DiskInfoDto)
};

struct NetworkAdapterDto {
    QString Name{};
    QString Description{};
    List<QString> Addresses{};
    QString Gateway{};
    QString MacAddress{};

    static constexpr auto Fields()
    {
        using T = NetworkAdapterDto;
        return std::tuple{ Member("name", &T::Name), Member("description", &T::Description), Member("addresses", &T::Addresses),
                           Member("gateway", &T::Gateway), Member("macAddress", &T::MacAddress) };
    }
    OSTREL_RECORD(NetworkAdapterDto)
};

struct AntivirusDto {
    QString Name{};
    QString State{};
    // False until set, so an entry left unfilled does not claim to be up to date.
    bool UpToDate = false;

    static constexpr auto Fields()
    {
        using T = AntivirusDto;
        return std::tuple{ Member("name", &T::Name), Member("state", &T::State), Member("upToDate", &T::UpToDate) };
    }
    OSTREL_RECORD(AntivirusDto)
};

struct ComputerInfoDto {
    QString ComputerName{};
    QString Domain{};
    QString SessionUser{};
    QString Manufacturer{};
    QString Model{};
    QString OperatingSystem{};
    QString OperatingSystemBuild{};
    QString Architecture{};
    QString Processor{};
    int32_t LogicalProcessors = 0;
    int64_t MemoryTotalBytes = 0;
    int64_t MemoryAvailableBytes = 0;
    int64_t UptimeSeconds = 0;
    List<DiskInfoDto> Disks{};
    List<NetworkAdapterDto> Networks{};
    // Null when the computer cannot tell; empty when no product is registered.
    List<AntivirusDto> Antivirus{};
    QString AgentVersion{};
    bool Elevated = false;
    // A default QDateTime is invalid, so a record whose time was never set can be told apart with
    // isValid().
    QDateTime CollectedAt{};

    static constexpr auto Fields()
    {
        using T = ComputerInfoDto;
        // The entries follow the declaration order above, and each name is its member's with a
        // small first letter.
        return std::tuple{ Member("computerName", &T::ComputerName),
                           Member("domain", &T::Domain),
                           Member("sessionUser", &T::SessionUser),
                           Member("manufacturer", &T::Manufacturer),
                           Member("model", &T::Model),
                           Member("operatingSystem", &T::OperatingSystem),
                           Member("operatingSystemBuild", &T::OperatingSystemBuild),
                           Member("architecture", &T::Architecture),
                           Member("processor", &T::Processor),
                           Member("logicalProcessors", &T::LogicalProcessors),
                           Member("memoryTotalBytes", &T::MemoryTotalBytes),
                           Member("memoryAvailableBytes", &T::MemoryAvailableBytes),
                           Member("uptimeSeconds", &T::UptimeSeconds),
                           Member("disks", &T::Disks),
                           Member("networks", &T::Networks),
                           Member("antivirus", &T::Antivirus),
                           Member("agentVersion", &T::AgentVersion),
                           Member("elevated", &T::Elevated),
                           Member("collectedAt", &T::CollectedAt) };
    }
    OSTREL_RECORD(ComputerInfoDto)
};

} // namespace Ostrel::Contracts::App
