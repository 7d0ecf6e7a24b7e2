/*
 * Defines the plain data records for a support request, its agent and its chat. Each record holds
 * default-initialised members and a Fields() tuple that pairs a text name with a pointer to the
 * member or to a computing method. SupportRequestDto may hold a SupportAgentDto, and
 * ChatHistorySyncRequest holds a list of ChatMessageDto, so a change to an inner record reaches
 * the outer ones. The records check nothing themselves; values are kept as assigned.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::List;

// Describes the machine at the other end of a request. There is no separate stored flag for
// unattended access: it is read from WindowsUser, which then holds the marker text instead of an
// account name.
struct SupportAgentDto {
    // Marks an agent with permanent access that runs without a signed-in user.
    static constexpr char16_t UnattendedUser[] = u"Accès permanent";

    QString MachineName{};
    QString WindowsUser{};
    QString OperatingSystem{};
    QString Version{};
    QString Address{};
    bool IsOnline = false;
    QDateTime ConnectedAt{};
    QString Platform{};
    QString Country{};
    bool Anonymized = false;

    // The match is exact, including case and the accented letter, so "acces permanent" gives
    // false. A null user also gives false, which keeps an agent whose user is not known apart from
    // an unattended one.
    bool IsUnattended() const { return !WindowsUser.isNull() && WindowsUser == QStringView(UnattendedUser); }

    // Lists the record's members by name. The names are independent of the C++ identifiers, so a
    // member can be renamed without changing its text name, but a new member stays out of the
    // tuple until it is added here. "isUnattended" has no member behind it and points to the
    // method.
    static constexpr auto Fields()
    {
        using T = SupportAgentDto;
        return std::tuple{ Records::Member("machineName", &T::MachineName),
                           Records::Member("windowsUser", &T::WindowsUser),
                           Records::Member("operatingSystem", &T::OperatingSystem),
                           Records::Member("version", &T::Version),
                           Records::Member("address", &T::Address),
                           Records::Member("isOnline", &T::IsOnline),
                           Records::Member("connectedAt", &T::ConnectedAt),
                           Records::Member("platform", &T::Platform),
                           Records::Member("country", &T::Country),
                           Records::Member("anonymized", &T::Anonymized),
                           Records::ComputedWritten("isUnattended", &T::IsUnattended) };
    }
    OSTREL_RECORD(SupportAgentDto)
};

// State of one support request. Optional members tell "absent" apart from a default value, whereas
// the plain ones start as null text, a null id, false or zero.
struct SupportRequestDto {
    QUuid Id{};
    QString Code{};
    QString Status{};
    QDateTime CreatedAt{};
    QDateTime ExpiresAt{};
    // A count of seconds kept beside the ExpiresAt instant. No code in this record derives one
    // from the other, so whoever fills the record sets both.
    int32_t ExpiresInSeconds = 0;
    // Empty until a value is set, so test it before reading; the same goes for Agent and DeviceId.
    std::optional<QDateTime> CodeEnteredAt{};
    QString ClientAddress{};
    std::optional<SupportAgentDto> Agent{};
    QString Control{};
    QString Elevation{};
    QString ElevationMode{};
    std::optional<QUuid> DeviceId{};
    bool Restarting = false;
    QString EndReason{};
    // EndReasonCode, EndReason and EndReasonArgs describe one reason together and are read
    // together by EndText, so they should be set as a group.
    QString EndReasonCode{};
    List<QString> EndReasonArgs{};
    QString Notes{};
    QString GuestName{};
    QString InvitedBy{};
    QString LeavingGuestName{};

    // Built anew from the three members on each call, so it follows later changes to them. The
    // result is optional: callers must handle the case without a text.
    std::optional<Texts::CodedText> EndText() const { return Records::CodedReason(EndReasonCode, EndReason, EndReasonArgs); }

    // The last entry is a computed one that refers to EndText(), not to stored data. It uses
    // Computed, unlike the ComputedWritten entry of SupportAgentDto.
    static constexpr auto Fields()
    {
        using T = SupportRequestDto;
        return std::tuple{ Records::Member("id", &T::Id),
                           Records::Member("code", &T::Code),
                           Records::Member("status", &T::Status),
                           Records::Member("createdAt", &T::CreatedAt),
                           Records::Member("expiresAt", &T::ExpiresAt),
                           Records::Member("expiresInSeconds", &T::ExpiresInSeconds),
                           Records::Member("codeEnteredAt", &T::CodeEnteredAt),
                           Records::Member("clientAddress", &T::ClientAddress),
                           Records::Member("agent", &T::Agent),
                           Records::Member("control", &T::Control),
                           Records::Member("elevation", &T::Elevation),
                           Records::Member("elevationMode", &T::ElevationMode),
                           Records::Member("deviceId", &T::DeviceId),
                           Records::Member("restarting", &T::Restarting),
                           Records::Member("endReason", &T::EndReason),
                           Records::Member("endReasonCode", &T::EndReasonCode),
                           Records::Member("endReasonArgs", &T::EndReasonArgs),
                           Records::Member("notes", &T::Notes),
                           Records::Member("guestName", &T::GuestName),
                           Records::Member("invitedBy", &T::InvitedBy),
                           Records::Member("leavingGuestName", &T::LeavingGuestName),
                           Records::Computed("endText", &T::EndText) };
    }
    OSTREL_RECORD(SupportRequestDto)
};

// Carries the notes text alone; the record has no request id, so the request must be identified
// outside it.
struct SupportNotesRequest {
    QString Notes{};

    static constexpr auto Fields() { return std::tuple{ Records::Member("notes", &SupportNotesRequest::Notes) }; }
    OSTREL_RECORD(SupportNotesRequest)
};

// One chat message, with its own id and the id of the request it belongs to, so a message still
// names its request when it travels in a list.
struct ChatMessageDto {
    QUuid Id{};
    QUuid RequestId{};
    QString Author{};
    QString AuthorName{};
    QString Text{};
    QDateTime SentAt{};
    QString Seal{};
    // Optional, so a message without a technician id differs from one that holds a null id.
    std::optional<QUuid> TechnicianId{};

    static constexpr auto Fields()
    {
        using T = ChatMessageDto;
        return std::tuple{ Records::Member("id", &T::Id),         Records::Member("requestId", &T::RequestId),
                           Records::Member("author", &T::Author), Records::Member("authorName", &T::AuthorName),
                           Records::Member("text", &T::Text),     Records::Member("sentAt", &T::SentAt),
                           Records::Member("seal", &T::Seal),     Records::Member("technicianId", &T::TechnicianId) };
    }
    OSTREL_RECORD(ChatMessageDto)
};

// Holds just the text. The id, author and time found in ChatMessageDto are not part of it.
struct SendChatRequest {
    QString Text{};

    static constexpr auto Fields() { return std::tuple{ Records::Member("text", &SendChatRequest::Text) }; }
    OSTREL_RECORD(SendChatRequest)
};

// Carries complete messages rather than bare texts, so ids, times and seals stay with them. An
// empty list is the default.
struct ChatHistorySyncRequest {
    List<ChatMessageDto> Messages{};

    static constexpr auto Fields() { return std::tuple{ Records::Member("messages", &ChatHistorySyncRequest::Messages) }; }
    OSTREL_RECORD(ChatHistorySyncRequest)
};

} // namespace Ostrel::Contracts::App
