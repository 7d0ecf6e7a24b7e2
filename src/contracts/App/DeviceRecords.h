/*
 * Describes managed computers, the reply to a wake call and the tabs that list devices by id.
 * DeviceDto is the broad one: besides its stored members it offers a text worked out on demand
 * from its update code, detail and arguments. The tab requests carry just the values to change,
 * and the id of the tab they concern is not among their members. Optional members mark values that
 * may be absent, which a plain default such as 0 could not show.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::List;

struct DeviceDto {
    QUuid Id{};
    QString Name{};
    QString MachineName{};
    QString OperatingSystem{};
    QString AgentVersion{};
    bool IsOnline = false;
    // Unset when there is no such time, whereas EnrolledAt is a plain QDateTime that is merely
    // invalid until filled; check the first with has_value() and the second with isValid().
    std::optional<QDateTime> LastSeenAt{};
    QDateTime EnrolledAt{};
    std::optional<QUuid> EnrolledById{};
    QString EnrolledByName{};
    bool IsRevoked = false;
    std::optional<QUuid> ActiveRequestId{};
    QString ActiveTechnicianName{};
    QString AvailableVersion{};
    QString UpdateStatus{};
    QString UpdateDetail{};
    std::optional<QUuid> ActiveTechnicianId{};
    // UpdateDetailCode, UpdateDetail and UpdateDetailArgs belong together: UpdateText() reads all
    // three, so a change to one must keep the others in step.
    QString UpdateDetailCode{};
    List<QString> UpdateDetailArgs{};
    bool CanWake = false;

    // Worked out anew at each call and never stored, so it follows the members. The order of
    // arguments matters: code first, plain detail second, both of them QString, so swapping them
    // would still compile.
    std::optional<Texts::CodedText> UpdateText() const
    {
        return Records::CodedReason(UpdateDetailCode, UpdateDetail, UpdateDetailArgs);
    }

    // Every entry but the last points at a data member. The last, updateText, is Computed and
    // points at a method, so there is no storage behind that name to assign to.
    static constexpr auto Fields()
    {
        using T = DeviceDto;
        return std::tuple{ Records::Member("id", &T::Id),
                           Records::Member("name", &T::Name),
                           Records::Member("machineName", &T::MachineName),
                           Records::Member("operatingSystem", &T::OperatingSystem),
                           Records::Member("agentVersion", &T::AgentVersion),
                           Records::Member("isOnline", &T::IsOnline),
                           Records::Member("lastSeenAt", &T::LastSeenAt),
                           Records::Member("enrolledAt", &T::EnrolledAt),
                           Records::Member("enrolledById", &T::EnrolledById),
                           Records::Member("enrolledByName", &T::EnrolledByName),
                           Records::Member("isRevoked", &T::IsRevoked),
                           Records::Member("activeRequestId", &T::ActiveRequestId),
                           Records::Member("activeTechnicianName", &T::ActiveTechnicianName),
                           Records::Member("availableVersion", &T::AvailableVersion),
                           Records::Member("updateStatus", &T::UpdateStatus),
                           Records::Member("updateDetail", &T::UpdateDetail),
                           Records::Member("activeTechnicianId", &T::ActiveTechnicianId),
                           Records::Member("updateDetailCode", &T::UpdateDetailCode),
                           Records::Member("updateDetailArgs", &T::UpdateDetailArgs),
                           Records::Member("canWake", &T::CanWake),
                           Records::Computed("updateText", &T::UpdateText) };
    }
    OSTREL_RECORD(DeviceDto)
};

struct RenameDeviceRequest {
    QString Name{};

    static constexpr auto Fields() { return std::tuple{ Records::Member("name", &RenameDeviceRequest::Name) }; }
    OSTREL_RECORD(RenameDeviceRequest)
};

struct DeviceWakeResponse {
    QString Outcome{};
    List<QString> Via{};

    static constexpr auto Fields()
    {
        return std::tuple{ Records::Member("outcome", &DeviceWakeResponse::Outcome), Records::Member("via", &DeviceWakeResponse::Via) };
    }
    OSTREL_RECORD(DeviceWakeResponse)
};

struct DeviceTabDto {
    QUuid Id{};
    QString Name{};
    // Defaults to 0, so a default-constructed tab can't be told from one that really has position
    // 0.
    int32_t Position = 0;
    List<QUuid> DeviceIds{};

    static constexpr auto Fields()
    {
        using T = DeviceTabDto;
        return std::tuple{ Records::Member("id", &T::Id), Records::Member("name", &T::Name),
                           Records::Member("position", &T::Position), Records::Member("deviceIds", &T::DeviceIds) };
    }
    OSTREL_RECORD(DeviceTabDto)
};

struct CreateDeviceTabRequest {
    QString Name{};

    static constexpr auto Fields() { return std::tuple{ Records::Member("name", &CreateDeviceTabRequest::Name) }; }
    OSTREL_RECORD(CreateDeviceTabRequest)
};

// Renames (Name set, Position null) or moves (Name null, Position set) a tab.
struct UpdateDeviceTabRequest {
    // Qt tells null from empty: QString() is null, but QString("") is not. A move must therefore
    // leave Name untouched instead of assigning an empty text.
    QString Name{};
    // Optional because 0 is a real value: a set 0 asks for a move to position 0, while an unset
    // one leaves the place alone.
    std::optional<int32_t> Position{};

    static constexpr auto Fields()
    {
        return std::tuple{ Records::Member("name", &UpdateDeviceTabRequest::Name),
                           Records::Member("position", &UpdateDeviceTabRequest::Position) };
    }
    OSTREL_RECORD(UpdateDeviceTabRequest)
};

} // namespace Ostrel::Contracts::App
