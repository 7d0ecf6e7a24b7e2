/*
 * Covers what a technician can trigger during a support session: elevation, restart, lock, secure
 * attention, file work and the offer and answer exchanges for screen and file links. The three
 * responses that can be refused share one pattern, storing a reason as code, plain text and
 * arguments and joining them on demand in RefusalReason(). Relay and ICE server records describe
 * the connection side. Optional values in them mean "not known", which differs from false or zero.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

using Records::List;
using Records::Member;

struct RequestElevationRequest {
    QString Method{};
    QString Mode{};
    QString Purpose{};

    static constexpr auto Fields()
    {
        using T = RequestElevationRequest;
        return std::tuple{ Member("method", &T::Method), Member("mode", &T::Mode), Member("purpose", &T::Purpose) };
    }
    OSTREL_RECORD(RequestElevationRequest)
};

// Public half of a key pair, so it is a plain Member and may show in text, unlike the envelope in
// SupplyElevationSecretRequest.
struct ElevationKeyDto {
    QString PublicKey{};

    static constexpr auto Fields() { return std::tuple{ Member("publicKey", &ElevationKeyDto::PublicKey) }; }
    OSTREL_RECORD(ElevationKeyDto)
};

// The envelope is a sealed credential: it never shows in a text form.
struct SupplyElevationSecretRequest {
    QString Envelope{};

    static constexpr auto Fields() { return std::tuple{ Records::Secret("envelope", &SupplyElevationSecretRequest::Envelope) }; }
    OSTREL_RECORD(SupplyElevationSecretRequest)
};

// Outcome is text, not a flag, so callers compare it with the values they know and need a branch
// for one they don't.
struct RestartComputerResponse {
    QString Outcome{};
    QString Reason{};
    QString ReasonCode{};
    List<QString> ReasonArgs{};

    // Builds the text from the current members at each call. The code goes first and the plain
    // reason second; both are QString, so a swap would compile. The result is optional, so test it
    // before showing it.
    std::optional<Texts::CodedText> RefusalReason() const { return Records::CodedReason(ReasonCode, Reason, ReasonArgs); }

    // refusalReason points at the method, so the stored parts and the joined text both appear
    // under their own names.
    static constexpr auto Fields()
    {
        using T = RestartComputerResponse;
        return std::tuple{ Member("outcome", &T::Outcome), Member("reason", &T::Reason), Member("reasonCode", &T::ReasonCode),
                           Member("reasonArgs", &T::ReasonArgs), Records::Computed("refusalReason", &T::RefusalReason) };
    }
    OSTREL_RECORD(RestartComputerResponse)
};

struct LockSessionResponse {
    // False by default, so a response that was never filled reads as "not locked" and not as a
    // success.
    bool Locked = false;
    QString Reason{};
    QString ReasonCode{};
    List<QString> ReasonArgs{};

    std::optional<Texts::CodedText> RefusalReason() const { return Records::CodedReason(ReasonCode, Reason, ReasonArgs); }

    static constexpr auto Fields()
    {
        using T = LockSessionResponse;
        return std::tuple{ Member("locked", &T::Locked), Member("reason", &T::Reason), Member("reasonCode", &T::ReasonCode),
                           Member("reasonArgs", &T::ReasonArgs), Records::Computed("refusalReason", &T::RefusalReason) };
    }
    OSTREL_RECORD(LockSessionResponse)
};

// Same shape as LockSessionResponse apart from the flag's name, and the same rule holds: read
// RefusalReason() when Sent is false, and expect that it may be unset.
struct SecureAttentionResponse {
    bool Sent = false;
    QString Reason{};
    QString ReasonCode{};
    List<QString> ReasonArgs{};

    std::optional<Texts::CodedText> RefusalReason() const { return Records::CodedReason(ReasonCode, Reason, ReasonArgs); }

    static constexpr auto Fields()
    {
        using T = SecureAttentionResponse;
        return std::tuple{ Member("sent", &T::Sent), Member("reason", &T::Reason), Member("reasonCode", &T::ReasonCode),
                           Member("reasonArgs", &T::ReasonArgs), Records::Computed("refusalReason", &T::RefusalReason) };
    }
    OSTREL_RECORD(SecureAttentionResponse)
};

struct FileTransferReport {
    QString Direction{};
    QString FileName{};
    // 64-bit because files can pass the int32_t limit of 2147483647: one of 3 GiB has 3221225472
    // bytes.
    int64_t Size = 0;

    static constexpr auto Fields()
    {
        using T = FileTransferReport;
        return std::tuple{ Member("direction", &T::Direction), Member("fileName", &T::FileName), Member("size", &T::Size) };
    }
    OSTREL_RECORD(FileTransferReport)
};

struct FileOperationReport {
    QString Kind{};
    QString Path{};
    QString Target{};

    static constexpr auto Fields()
    {
        using T = FileOperationReport;
        return std::tuple{ Member("kind", &T::Kind), Member("path", &T::Path), Member("target", &T::Target) };
    }
    OSTREL_RECORD(FileOperationReport)
};

struct RelayStatusDto {
    QString Host{};
    // Three states: unset, false and true. Writing if (Online) only asks whether a value is
    // present, so an offline relay would pass; compare the value itself.
    std::optional<bool> Online{};
    int32_t ActiveAssistances = 0;
    List<QString> Urls{};
    // Unset is not the same as 0.0, an idle relay. Unwrap it before handing it to RelayLoad, where
    // for example 0.4 grades as level 1.
    std::optional<double> Fill{};

    static constexpr auto Fields()
    {
        using T = RelayStatusDto;
        return std::tuple{ Member("host", &T::Host), Member("online", &T::Online), Member("activeAssistances", &T::ActiveAssistances),
                           Member("urls", &T::Urls), Member("fill", &T::Fill) };
    }
    OSTREL_RECORD(RelayStatusDto)
};

// TURN addresses carry credentials; the list codec prints only the lists' labels.
struct IceServersDto {
    // Keep this a List: a plain QString member would not get the label-only printing that hides
    // the credentials.
    List<QString> Urls{};
    List<RelayStatusDto> Relays{};

    static constexpr auto Fields()
    {
        return std::tuple{ Member("urls", &IceServersDto::Urls), Member("relays", &IceServersDto::Relays) };
    }
    OSTREL_RECORD(IceServersDto)
};

// First half of an SDP offer and answer pair; ScreenAnswerResponse is the other half and belongs
// to this one offer.
struct ScreenOfferRequest {
    QString Sdp{};

    static constexpr auto Fields() { return std::tuple{ Member("sdp", &ScreenOfferRequest::Sdp) }; }
    OSTREL_RECORD(ScreenOfferRequest)
};

struct ScreenAnswerResponse {
    QUuid SessionId{};
    QString Sdp{};
    // Off unless the answer sets it, so a default response never asks for a recording.
    bool Record = false;

    static constexpr auto Fields()
    {
        using T = ScreenAnswerResponse;
        return std::tuple{ Member("sessionId", &T::SessionId), Member("sdp", &T::Sdp), Member("record", &T::Record) };
    }
    OSTREL_RECORD(ScreenAnswerResponse)
};

// Same single member as ScreenOfferRequest, but its own type, so a file link offer can't be passed
// where a screen offer is expected.
struct FileLinkOfferRequest {
    QString Sdp{};

    static constexpr auto Fields() { return std::tuple{ Member("sdp", &FileLinkOfferRequest::Sdp) }; }
    OSTREL_RECORD(FileLinkOfferRequest)
};

struct FileLinkAnswerResponse {
    // Identifies the file link, where the screen answer has a SessionId; both are QUuid, so the
    // compiler won't notice a mix-up.
    QUuid LinkId{};
    QString Sdp{};

    static constexpr auto Fields()
    {
        return std::tuple{ Member("linkId", &FileLinkAnswerResponse::LinkId), Member("sdp", &FileLinkAnswerResponse::Sdp) };
    }
    OSTREL_RECORD(FileLinkAnswerResponse)
};

} // namespace Ostrel::Contracts::App
