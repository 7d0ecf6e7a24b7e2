#pragma once

#include <QMetaType>
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Ostrel {

// A caller passed a value the operation cannot take.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(const QString& parameter, const QString& message = QStringLiteral("Value cannot be null."))
        : std::invalid_argument((message + QStringLiteral(" (Parameter '") + parameter + QStringLiteral("')")).toStdString())
        , m_parameter(parameter)
    {
    }
    const QString& Parameter() const noexcept { return m_parameter; }

private:
    QString m_parameter;
};

// The object is not in a state where the operation makes sense.
class InvalidOperation : public std::logic_error {
public:
    explicit InvalidOperation(const QString& message)
        : std::logic_error(message.toStdString())
    {
    }
};

// The operation stopped because its cancellation token was cancelled.
class OperationCanceled : public std::runtime_error {
public:
    OperationCanceled()
        : std::runtime_error("The operation was canceled.")
    {
    }
    explicit OperationCanceled(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// A stored file could not be read, written or opened: the one failure of the
// storage layers (atomic saves, private and protected files). The code names
// the cause, a system error number as a rule.
class StorageError : public std::system_error {
public:
    StorageError(int error, const char* what)
        : std::system_error(error, std::generic_category(), what)
    {
    }
    StorageError(std::errc error, const char* what)
        : std::system_error(std::make_error_code(error), what)
    {
    }
};

// The text of any exception, for trace lines and logs.
QString ExceptionText(const std::exception& error);
QString ExceptionText(std::exception_ptr error);

} // namespace Ostrel

// Errors travel in queued signals as exception pointers.
Q_DECLARE_METATYPE(std::exception_ptr)
