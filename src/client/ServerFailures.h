#pragma once

#include "contracts/Texts/CodedText.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace Ostrel::Client {

// The base of the four failures of the server layer: a message in the
// technician's language, and the failure that caused it, if any.
class ServerFailure : public std::runtime_error {
public:
    ServerFailure(const QString& message, std::exception_ptr inner = nullptr)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_inner(std::move(inner))
    {
    }
    const QString& Message() const { return m_message; }
    std::exception_ptr InnerException() const { return m_inner; }

private:
    QString m_message;
    std::exception_ptr m_inner;
};

// The server cannot be had now; the caller may try again later.
class ServerUnavailableException : public ServerFailure {
public:
    ServerUnavailableException(const QString& message, std::optional<std::chrono::seconds> retryAfter,
                               std::optional<int> statusCode, std::exception_ptr inner = nullptr);
    std::optional<std::chrono::seconds> RetryAfter() const { return m_retryAfter; }
    std::optional<int> StatusCode() const { return m_statusCode; }

private:
    std::optional<std::chrono::seconds> m_retryAfter;
    std::optional<int> m_statusCode;
};

// This console is too old for the server; never retried.
class ClientOutdatedException : public ServerFailure {
public:
    ClientOutdatedException();
};

// The server refused the call.
class AppApiException : public ServerFailure {
public:
    AppApiException(int statusCode, std::optional<QString> errorCode, std::optional<QString> detail,
                    std::optional<Contracts::Texts::CodedText> reason);
    // A successful response whose body could not be read.
    AppApiException(const QString& message, std::exception_ptr inner);

    int StatusCode() const { return m_statusCode; }
    const std::optional<QString>& ErrorCode() const { return m_errorCode; }
    const std::optional<QString>& Detail() const { return m_detail; }
    const std::optional<Contracts::Texts::CodedText>& Reason() const { return m_reason; }

    static QString FormatMessage(int statusCode, const std::optional<QString>& errorCode);

private:
    int m_statusCode = 0;
    std::optional<QString> m_errorCode;
    std::optional<QString> m_detail;
    std::optional<Contracts::Texts::CodedText> m_reason;
};

// No usable refresh token remains: the technician signs in again.
class SessionEndedException : public ServerFailure {
public:
    SessionEndedException();
};

} // namespace Ostrel::Client
