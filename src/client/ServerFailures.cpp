/*
 * Builds the messages and state of the exceptions thrown for server calls. Each constructor hands
 * its text to ServerFailure, which keeps it both as a QString and as the standard what() text.
 * Fixed texts are chosen here, while the unavailable failure and the unreadable-body failure take
 * theirs from the caller.
 */
#include "ServerFailures.h"

#include "client/ClientTexts.h"
#include "localization/CompositeFormat.h"
#include "localization/Texts/ServerTexts.h"
#include "localization/Texts/SessionTexts.h"

namespace Ostrel::Client {

namespace CoreTexts = Ostrel::App::Core::Texts;

ServerUnavailableException::ServerUnavailableException(const QString& message,
                                                       std::optional<std::chrono::seconds> retryAfter,
                                                       std::optional<int> statusCode, std::exception_ptr inner)
    : ServerFailure(message, std::move(inner))
    , m_retryAfter(retryAfter)
    , m_statusCode(statusCode)
{
}

ClientOutdatedException::ClientOutdatedException()
    : ServerFailure(QStringLiteral("Redémarrez l'application pour la mettre à jour."))
{
}

// Fills the pattern with one argument: 409 and the code "conflict" give "409, conflict", and 409
// without a code gives "409". If formatting fails, the unfilled pattern is the message.
QString AppApiException::FormatMessage(int statusCode, const std::optional<QString>& errorCode)
{
    QString argument = QString::number(statusCode);
    if (errorCode)
        argument += QStringLiteral(", ") + *errorCode;
    QString pattern = ClientTexts::UnexpectedHttpError();
    return Localization::CompositeFormat(pattern, { argument }).value_or(pattern);
}

// The base is initialised before the members, so FormatMessage reads errorCode before it is moved
// from.
AppApiException::AppApiException(int statusCode, std::optional<QString> errorCode, std::optional<QString> detail,
                                 std::optional<Contracts::Texts::CodedText> reason)
    : ServerFailure(FormatMessage(statusCode, errorCode))
    , m_statusCode(statusCode)
    , m_errorCode(std::move(errorCode))
    , m_detail(std::move(detail))
    , m_reason(std::move(reason))
{
}

// The status code stays 0 here and the optional members stay empty, so StatusCode does not tell
// the HTTP status of this failure.
AppApiException::AppApiException(const QString& message, std::exception_ptr inner)
    : ServerFailure(message, std::move(inner))
{
}

SessionEndedException::SessionEndedException()
    : ServerFailure(CoreTexts::SessionTexts::SessionEnded())
{
}

} // namespace Ostrel::Client
