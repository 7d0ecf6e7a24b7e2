/*
 * Carries the device-access policy between its two ends: a state record with the groups, devices
 * and accounts, requests that change parts of it, and a record counting what a change takes away.
 * Relations are held as lists of ids instead of nested records, so a reader joins them by Id. Each
 * struct's Fields() ties its members to the text names used outside C++, and a member left out of
 * that tuple is missing for whatever walks it.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::List;
using Records::Member;

struct DeviceAccessGroupDto {
    QUuid Id{};
    QString Name{};
    bool AllTechnicians = false;
    List<QUuid> DeviceIds{};
    List<QUuid> MemberIds{};

    // The text names are independent of the C++ names: renaming a member here leaves the outside
    // name as it was, while editing the string changes the format for the other end.
    static constexpr auto Fields()
    {
        using T = DeviceAccessGroupDto;
        return std::tuple{ Member("id", &T::Id), Member("name", &T::Name), Member("allTechnicians", &T::AllTechnicians),
                           Member("deviceIds", &T::DeviceIds), Member("memberIds", &T::MemberIds) };
    }
    OSTREL_RECORD(DeviceAccessGroupDto)
};

struct DeviceAccessDeviceDto {
    QUuid Id{};
    QString Name{};
    QString MachineName{};
    List<QUuid> GrantedUserIds{};

    static constexpr auto Fields()
    {
        using T = DeviceAccessDeviceDto;
        return std::tuple{ Member("id", &T::Id), Member("name", &T::Name), Member("machineName", &T::MachineName),
                           Member("grantedUserIds", &T::GrantedUserIds) };
    }
    OSTREL_RECORD(DeviceAccessDeviceDto)
};

struct DeviceAccessAccountDto {
    QUuid Id{};
    QString DisplayName{};
    QString Email{};
    QString Role{};
    bool IsActive = false;

    static constexpr auto Fields()
    {
        using T = DeviceAccessAccountDto;
        return std::tuple{ Member("id", &T::Id), Member("displayName", &T::DisplayName), Member("email", &T::Email),
                           Member("role", &T::Role), Member("isActive", &T::IsActive) };
    }
    OSTREL_RECORD(DeviceAccessAccountDto)
};

// Group, device and account records must be declared above this struct, because its lists name
// them as element types.
struct DeviceAccessStateDto {
    bool Restricted = false;
    // Unset is a different state from a null QUuid, so test the optional itself before reading the
    // id.
    std::optional<QUuid> IntakeGroupId{};
    List<DeviceAccessGroupDto> Groups{};
    List<DeviceAccessDeviceDto> Devices{};
    List<DeviceAccessAccountDto> Accounts{};
    bool CanEdit = false;

    static constexpr auto Fields()
    {
        using T = DeviceAccessStateDto;
        return std::tuple{ Member("restricted", &T::Restricted), Member("intakeGroupId", &T::IntakeGroupId),
                           Member("groups", &T::Groups),         Member("devices", &T::Devices),
                           Member("accounts", &T::Accounts),     Member("canEdit", &T::CanEdit) };
    }
    OSTREL_RECORD(DeviceAccessStateDto)
};

// AccessesLost and the account list are separate values; nothing here ties the number to the
// list's length, so don't derive one from the other.
struct DeviceAccessImpactDto {
    int32_t AccessesLost = 0;
    List<QString> AccountsLosingAccess{};
    int32_t SessionsEnded = 0;

    static constexpr auto Fields()
    {
        using T = DeviceAccessImpactDto;
        return std::tuple{ Member("accessesLost", &T::AccessesLost), Member("accountsLosingAccess", &T::AccountsLosingAccess),
                           Member("sessionsEnded", &T::SessionsEnded) };
    }
    OSTREL_RECORD(DeviceAccessImpactDto)
};

// A default-constructed request has both flags false, so a caller who wants a preview has to set
// Preview explicitly.
struct SetDeviceAccessModeRequest {
    bool Restricted = false;
    bool Preview = false;

    static constexpr auto Fields()
    {
        return std::tuple{ Member("restricted", &SetDeviceAccessModeRequest::Restricted),
                           Member("preview", &SetDeviceAccessModeRequest::Preview) };
    }
    OSTREL_RECORD(SetDeviceAccessModeRequest)
};

struct CreateDeviceGroupRequest {
    QString Name{};
    bool AllTechnicians = false;

    static constexpr auto Fields()
    {
        return std::tuple{ Member("name", &CreateDeviceGroupRequest::Name),
                           Member("allTechnicians", &CreateDeviceGroupRequest::AllTechnicians) };
    }
    OSTREL_RECORD(CreateDeviceGroupRequest)
};

// Has no Id of its own; DeviceAccessApi::GroupPath is what puts a group id into the path. Its
// tuple puts memberIds before deviceIds, the reverse of DeviceAccessGroupDto, so the two can't be
// matched by position.
struct SaveDeviceGroupRequest {
    QString Name{};
    bool AllTechnicians = false;
    List<QUuid> MemberIds{};
    List<QUuid> DeviceIds{};
    bool Preview = false;

    static constexpr auto Fields()
    {
        using T = SaveDeviceGroupRequest;
        return std::tuple{ Member("name", &T::Name), Member("allTechnicians", &T::AllTechnicians), Member("memberIds", &T::MemberIds),
                           Member("deviceIds", &T::DeviceIds), Member("preview", &T::Preview) };
    }
    OSTREL_RECORD(SaveDeviceGroupRequest)
};

// A List can be unset as well as empty, as the test in DirectoryLoginRequest::ToString shows, so
// fill both lists on purpose and don't treat the two states as one.
struct SetDeviceAccessRequest {
    List<QUuid> GroupIds{};
    List<QUuid> GrantedUserIds{};
    bool Preview = false;

    static constexpr auto Fields()
    {
        using T = SetDeviceAccessRequest;
        return std::tuple{ Member("groupIds", &T::GroupIds), Member("grantedUserIds", &T::GrantedUserIds),
                           Member("preview", &T::Preview) };
    }
    OSTREL_RECORD(SetDeviceAccessRequest)
};

struct SetIntakeGroupRequest {
    // Optional so that "no group" can be expressed, matching IntakeGroupId in
    // DeviceAccessStateDto.
    std::optional<QUuid> GroupId{};

    static constexpr auto Fields() { return std::tuple{ Member("groupId", &SetIntakeGroupRequest::GroupId) }; }
    OSTREL_RECORD(SetIntakeGroupRequest)
};

} // namespace Ostrel::Contracts::App
