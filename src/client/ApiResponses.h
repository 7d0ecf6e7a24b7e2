#pragma once

#include "client/Http/HttpMessages.h"
#include "common/TimeSource.h"
#include "contracts/Texts/CodedText.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace Ostrel::Client {

// The server's problem details, as far as they could be read.
struct ApiProblem {
    std::optional<QString> Code;
    std::optional<QString> Detail;
    std::optional<Contracts::Texts::CodedText> Reason;

    static const ApiProblem& None();
    bool operator==(const ApiProblem&) const = default;
};

// Reading of unsuccessful responses. The handlers buffer every body, so
// nothing here waits.
class ApiResponses {
public:
    // No response, 408, 429, or 500 and above.
    static bool IsTransient(std::optional<int> status);
    // The "Retry-After" delay or date, kept within 0 to 1 hour.
    static std::optional<std::chrono::seconds> GetRetryAfter(const Http::HttpResponse& response, const TimeSource& time);
    static ApiProblem ReadProblemDetails(const Http::HttpResponse& response);
    static std::pair<std::optional<QString>, std::optional<QString>> ReadProblem(const Http::HttpResponse& response);
    static std::optional<QString> ReadErrorCode(const Http::HttpResponse& response);
    // A 401 whose Bearer challenge or body says the token is invalid.
    static bool IsInvalidToken(const Http::HttpResponse& response);

    // Nothing for a success; otherwise throws the failure the status stands
    // for. A 426 calls notifyClientOutdated first.
    static void EnsureSuccess(const Http::HttpResponse& response, const std::function<void()>& notifyClientOutdated,
                              const TimeSource& time);
    // The failure for a request that got no response: HttpRequestError and
    // HttpTimeoutError become ServerUnavailableException; anything else
    // (the caller's cancellation included) is returned unchanged.
    static std::exception_ptr MapMissingResponse(std::exception_ptr error);

    static constexpr qint64 MaxProblemBytes = 1024 * 1024;
};

} // namespace Ostrel::Client
