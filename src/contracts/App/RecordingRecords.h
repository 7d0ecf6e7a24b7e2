/*
 * Carries a recording's upload from start through appended content to completion. The start
 * response supplies the RecordingId that RecordingApi needs for its content and complete paths.
 */
#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::App {

struct RecordingStartRequest {
    // The same kind of id as ScreenAnswerResponse::SessionId, not the support request's id, which
    // RecordingsPath takes.
    QUuid SessionId{};
    int32_t Screen = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    static constexpr auto Fields()
    {
        using T = RecordingStartRequest;
        return std::tuple{ Records::Member("sessionId", &T::SessionId), Records::Member("screen", &T::Screen),
                           Records::Member("width", &T::Width), Records::Member("height", &T::Height) };
    }
    OSTREL_RECORD(RecordingStartRequest)
};

struct RecordingStartResponse {
    QUuid RecordingId{};
    // 64-bit like Size below and the offset in ContentPath, so the three can be compared without
    // narrowing.
    int64_t MaxBytes = 0;

    static constexpr auto Fields()
    {
        return std::tuple{ Records::Member("recordingId", &RecordingStartResponse::RecordingId),
                           Records::Member("maxBytes", &RecordingStartResponse::MaxBytes) };
    }
    OSTREL_RECORD(RecordingStartResponse)
};

struct RecordingAppendResponse {
    int64_t Size = 0;

    static constexpr auto Fields() { return std::tuple{ Records::Member("size", &RecordingAppendResponse::Size) }; }
    OSTREL_RECORD(RecordingAppendResponse)
};

struct RecordingCompleteRequest {
    // Milliseconds in 64 bits; a 90-second recording is 90000.
    int64_t DurationMilliseconds = 0;

    static constexpr auto Fields()
    {
        return std::tuple{ Records::Member("durationMilliseconds", &RecordingCompleteRequest::DurationMilliseconds) };
    }
    OSTREL_RECORD(RecordingCompleteRequest)
};

} // namespace Ostrel::Contracts::App
