/*
 * Sends every line through one info-level logging call; the exception overloads append the error's
 * text and forward to it.
 */
#include "Trace.h"

#include "Errors.h"

Q_LOGGING_CATEGORY(lcOstrel, "ostrel")

namespace Ostrel {

void Trace(const QString& line)
{
    qCInfo(lcOstrel).noquote() << line;
}

void Trace(const QString& prefix, const std::exception& error)
{
    Trace(prefix + ExceptionText(error));
}

void Trace(const QString& prefix, std::exception_ptr error)
{
    Trace(prefix + ExceptionText(error));
}

} // namespace Ostrel
