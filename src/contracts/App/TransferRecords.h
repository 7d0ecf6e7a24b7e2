/*
 * Defines the records for handing a support request from one technician to another, and those that
 * describe a team. A transfer starts with a technician id and the chat so far, is presented as an
 * offer, and ends in an answer or, on acceptance, in a response that holds the request and its
 * chat. The records share the agent, request and message types of the support records, so changes
 * there show up here as well. Each one lists its members in Fields().
 */
#pragma once

#include "contracts/App/SupportRecords.h"

namespace Ostrel::Contracts::App {

// Names the technician and brings the chat along. The request being transferred is not a member,
// so it must be identified outside this record.
struct SupportTransferRequest {
    QUuid TechnicianId{};
    List<ChatMessageDto> History{};

    static constexpr auto Fields()
    {
        // Two members only, so the full type name is written out instead of using a local alias as
        // the longer records do.
        return std::tuple{ Records::Member("technicianId", &SupportTransferRequest::TechnicianId),
                           Records::Member("history", &SupportTransferRequest::History) };
    }
    OSTREL_RECORD(SupportTransferRequest)
};

// What is shown of a request before it is taken over: who offers it and, if present, the agent.
// The chat is not included; it comes with SupportTransferAcceptResponse.
struct SupportTransferOfferDto {
    QUuid RequestId{};
    QString FromName{};
    std::optional<SupportAgentDto> Agent{};
    bool IsDeviceSession = false;
    // A duration, not an instant: the record holds no start time to count from.
    int32_t ExpiresInSeconds = 0;

    static constexpr auto Fields()
    {
        using T = SupportTransferOfferDto;
        return std::tuple{ Records::Member("requestId", &T::RequestId), Records::Member("fromName", &T::FromName),
                           Records::Member("agent", &T::Agent), Records::Member("isDeviceSession", &T::IsDeviceSession),
                           Records::Member("expiresInSeconds", &T::ExpiresInSeconds) };
    }
    OSTREL_RECORD(SupportTransferOfferDto)
};

// Result of an offer, tied to its request by RequestId. Outcome is free text here, and no member
// or method checks it against a set of values.
struct SupportTransferAnswerDto {
    QUuid RequestId{};
    QString Outcome{};
    QString TechnicianName{};
    QString Reason{};
    QString ReasonCode{};
    List<QString> ReasonArgs{};

    // Combines ReasonCode, Reason and ReasonArgs in the same way as SupportRequestDto::EndText.
    // The result may be empty, so check it before use.
    std::optional<Texts::CodedText> FailureReason() const { return Records::CodedReason(ReasonCode, Reason, ReasonArgs); }

    static constexpr auto Fields()
    {
        using T = SupportTransferAnswerDto;
        return std::tuple{ Records::Member("requestId", &T::RequestId),   Records::Member("outcome", &T::Outcome),
                           Records::Member("technicianName", &T::TechnicianName), Records::Member("reason", &T::Reason),
                           Records::Member("reasonCode", &T::ReasonCode), Records::Member("reasonArgs", &T::ReasonArgs),
                           Records::Computed("failureReason", &T::FailureReason) };
    }
    OSTREL_RECORD(SupportTransferAnswerDto)
};

// Gives the receiving side the request and the chat in one record. Request is optional, so its
// presence must be tested before it is read.
struct SupportTransferAcceptResponse {
    std::optional<SupportRequestDto> Request{};
    List<ChatMessageDto> History{};
    QString FromName{};

    static constexpr auto Fields()
    {
        using T = SupportTransferAcceptResponse;
        return std::tuple{ Records::Member("request", &T::Request), Records::Member("history", &T::History),
                           Records::Member("fromName", &T::FromName) };
    }
    OSTREL_RECORD(SupportTransferAcceptResponse)
};

// One person in a team. Role and RoleLabel are separate texts, and nothing here derives one from
// the other.
struct TeamMemberDto {
    QUuid Id{};
    QString DisplayName{};
    QString Email{};
    QString Role{};
    QString RoleLabel{};
    bool FromDirectory = false;
    bool Online = false;
    // Optional so that an unknown or withheld count differs from a real count of zero.
    std::optional<int32_t> Assistances{};
    bool IsYou = false;

    static constexpr auto Fields()
    {
        using T = TeamMemberDto;
        return std::tuple{ Records::Member("id", &T::Id),
                           Records::Member("displayName", &T::DisplayName),
                           Records::Member("email", &T::Email),
                           Records::Member("role", &T::Role),
                           Records::Member("roleLabel", &T::RoleLabel),
                           Records::Member("fromDirectory", &T::FromDirectory),
                           Records::Member("online", &T::Online),
                           Records::Member("assistances", &T::Assistances),
                           Records::Member("isYou", &T::IsYou) };
    }
    OSTREL_RECORD(TeamMemberDto)
};

// The organisation's name with its members. ShowsAssistances is set on its own and is not worked
// out from the members' counts, so the two can disagree unless the code that fills them keeps them
// in step.
struct TeamDto {
    QString OrganizationName{};
    List<TeamMemberDto> Members{};
    bool ShowsAssistances = false;

    static constexpr auto Fields()
    {
        using T = TeamDto;
        return std::tuple{ Records::Member("organizationName", &T::OrganizationName), Records::Member("members", &T::Members),
                           Records::Member("showsAssistances", &T::ShowsAssistances) };
    }
    OSTREL_RECORD(TeamDto)
};

} // namespace Ostrel::Contracts::App
