/*
 * Turns an exception into text for logs; the pointer form must rethrow it to reach its message,
 * and gives empty text for null.
 */
#include "Errors.h"

namespace Ostrel {

QString ExceptionText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString ExceptionText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ExceptionText(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace Ostrel
