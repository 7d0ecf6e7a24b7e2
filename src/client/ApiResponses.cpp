/*
 * Turns an unsuccessful HTTP response, or a request that got none, into typed values and
 * exceptions. EnsureSuccess is the main path: it lets a success through, throws for 426 and for
 * the transient statuses without reading the body, and reads the problem details for the rest.
 * ReadProblem and ReadErrorCode are narrower views of ReadProblemDetails, which answers with empty
 * members when the body is not a JSON object of an accepted media type. MapMissingResponse covers
 * requests that ended in an exception. No call leaves state behind for the next.
 */
#include "ApiResponses.h"

#include "client/ClientTexts.h"
#include "client/Http/HttpHandler.h"
#include "client/ServerFailures.h"
#include "contracts/Json/JsonRead.h"
#include "localization/Texts/ServerTexts.h"
#include "localization/Texts/SessionTexts.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Ostrel::Client {

namespace CoreTexts = Ostrel::App::Core::Texts;

using namespace Contracts;

// Built once, on first use, and handed out by reference; a method that returns ApiProblem by value
// gives its caller a copy.
const ApiProblem& ApiProblem::None()
{
    static const ApiProblem none;
    return none;
}

// The empty status is tested first, because reading the value of an empty optional is undefined.
// 501 counts as transient like 503; 404 does not.
bool ApiResponses::IsTransient(std::optional<int> status)
{
    return !status || *status == 408 || *status == 429 || *status >= 500;
}

std::optional<std::chrono::seconds> ApiResponses::GetRetryAfter(const Http::HttpResponse& response, const TimeSource& time)
{
    auto header = response.Header("Retry-After");
    if (!header)
        return std::nullopt;
    const QByteArray value = header->trimmed();
    qint64 seconds = 0;
    bool isNumber = false;
    // Plain seconds are tried first. Digits too large for qint64 leave isNumber false, then fail
    // as a date as well, so the result is no delay.
    qint64 delay = value.toLongLong(&isNumber);
    if (isNumber) {
        seconds = delay;
    } else {
        QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
        if (!date.isValid()) {
            // The IMF-fixdate form, "Sun, 06 Nov 1994 08:49:37 GMT".
            date = QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
            date.setTimeZone(QTimeZone::utc());
        }
        if (!date.isValid())
            return std::nullopt;
        seconds = time.UtcNow().secsTo(date);
    }
    // A date in the past gives a negative difference and becomes 0; a header of 7200 becomes 3600.
    seconds = std::clamp<qint64>(seconds, 0, 3600);
    return std::chrono::seconds(seconds);
}

ApiProblem ApiResponses::ReadProblemDetails(const Http::HttpResponse& response)
{
    const QByteArray type = response.MediaType();
    if (type != "application/problem+json" && type != "application/json")
        return ApiProblem::None();
    // Checked before parsing, so an oversized body costs no parse. A body of exactly 1 MiB is
    // still read.
    if (response.Body.size() > MaxProblemBytes)
        return ApiProblem::None();
    auto document = Json::Parse(response.Body);
    if (!document || !document->is_object())
        return ApiProblem::None();
    ApiProblem problem;
    // A reason that cannot be read stays empty, and the code and detail are still taken.
    if (const Json::json* reason = Json::Member(*document, "reason")) {
        std::optional<Texts::CodedText> coded;
        if (Texts::CodedText::TryRead(*reason, "code", "text", "args", coded))
            problem.Reason = coded;
    }
    problem.Code = Json::AsString(Json::Member(*document, "code"));
    problem.Detail = Json::AsString(Json::Member(*document, "detail"));
    return problem;
}

std::pair<std::optional<QString>, std::optional<QString>> ApiResponses::ReadProblem(const Http::HttpResponse& response)
{
    ApiProblem problem = ReadProblemDetails(response);
    return { problem.Code, problem.Detail };
}

std::optional<QString> ApiResponses::ReadErrorCode(const Http::HttpResponse& response)
{
    return ReadProblem(response).first;
}

namespace {

// Splits one WWW-Authenticate value into challenges: a new challenge starts at
// a token that is followed by a space and not by "=" (a scheme, not a parameter).
QList<QPair<QByteArray, QByteArray>> SplitChallenges(const QByteArray& value)
{
    QList<QPair<QByteArray, QByteArray>> challenges;
    qsizetype i = 0;
    const qsizetype n = value.size();
    auto isToken = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c); };
    // Takes one challenge per round: Bearer realm="a", error="x", Basic realm="b" gives Bearer
    // with realm="a", error="x" and then Basic with realm="b".
    while (i < n) {
        while (i < n && (value[i] == ' ' || value[i] == ',' || value[i] == '\t'))
            ++i;
        qsizetype start = i;
        while (i < n && isToken(value[i]))
            ++i;
        // A character that can start no scheme, such as a stray quote, is stepped over; without
        // this the loop would not advance.
        if (i == start) {
            ++i;
            continue;
        }
        QByteArray scheme = value.mid(start, i - start);
        // Parameters run until the next "," that precedes a scheme.
        qsizetype paramsStart = i;
        bool quoted = false;
        qsizetype end = i;
        for (; end < n; ++end) {
            char c = value[end];
            if (c == '"' && (end == 0 || value[end - 1] != '\\'))
                quoted = !quoted;
            // A comma inside quotes belongs to the value. Outside them the next token decides:
            // error= continues this challenge, while Basic and a space end it.
            if (c == ',' && !quoted) {
                qsizetype j = end + 1;
                while (j < n && (value[j] == ' ' || value[j] == '\t'))
                    ++j;
                qsizetype k = j;
                while (k < n && isToken(value[k]))
                    ++k;
                if (k > j && (k == n || value[k] == ' ' || value[k] == ','))
                    break; // a scheme follows
            }
        }
        challenges.append({ scheme, value.mid(paramsStart, end - paramsStart).trimmed() });
        i = end;
    }
    return challenges;
}

} // namespace

bool ApiResponses::IsInvalidToken(const Http::HttpResponse& response)
{
    if (response.StatusCode != 401)
        return false;
    QList<QByteArray> values;
    // Qt joins repeated headers into one value, with "\n" or ", ".
    for (const QByteArray& header : Http::FindHeaders(response.Headers, "WWW-Authenticate"))
        values.append(header.split('\n'));
    for (const QByteArray& header : values) {
        for (const auto& [scheme, parameters] : SplitChallenges(header)) {
            // The parameters are lowered before the search, so Error="Invalid_Token" matches too.
            if (scheme.compare("Bearer", Qt::CaseInsensitive) == 0
                && parameters.toLower().contains("error=\"invalid_token\""))
                return true;
        }
    }
    // The body is consulted only when no Bearer challenge matched; a missing code compares unequal
    // and gives false.
    return ReadErrorCode(response) == QStringLiteral("invalid_token");
}

void ApiResponses::EnsureSuccess(const Http::HttpResponse& response, const std::function<void()>& notifyClientOutdated,
                                 const TimeSource& time)
{
    if (response.IsSuccess())
        return;
    // The callback may be empty; the exception is thrown either way.
    if (response.StatusCode == 426) {
        if (notifyClientOutdated)
            notifyClientOutdated();
        throw ClientOutdatedException();
    }
    if (IsTransient(response.StatusCode)) {
        QString message = response.StatusCode == 429 ? CoreTexts::ServerTexts::RateLimited()
                                                     : CoreTexts::ServerTexts::TemporarilyUnavailable();
        throw ServerUnavailableException(message, GetRetryAfter(response, time), response.StatusCode);
    }
    ApiProblem problem = ReadProblemDetails(response);
    throw AppApiException(response.StatusCode, problem.Code, problem.Detail, problem.Reason);
}

// The error must not be null, since rethrowing a null exception_ptr is undefined. It is rethrown
// here only to select by type; the result is returned, not thrown, and a mapped failure carries
// the original error.
std::exception_ptr ApiResponses::MapMissingResponse(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Http::HttpTimeoutError&) {
        return std::make_exception_ptr(
            ServerUnavailableException(CoreTexts::ServerTexts::NotResponding(), std::nullopt, std::nullopt, error));
    } catch (const Http::HttpRequestError&) {
        return std::make_exception_ptr(
            ServerUnavailableException(CoreTexts::ServerTexts::Unreachable(), std::nullopt, std::nullopt, error));
    } catch (...) {
        return error;
    }
}

} // namespace Ostrel::Client
