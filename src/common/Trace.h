#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcOstrel)

namespace Ostrel {

// Diagnostic lines for developers: never shown to the technician, and never
// given a password, token, PIN, key or relay credential.
void Trace(const QString& line);
// One line: the prefix (which carries its own separator) and the exception's text.
void Trace(const QString& prefix, const std::exception& error);
void Trace(const QString& prefix, std::exception_ptr error);

} // namespace Ostrel
