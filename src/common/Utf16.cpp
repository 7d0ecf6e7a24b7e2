/*
 * Shortens text to a UTF-16 limit; a lone emoji cut at 1 comes back empty.
 */
#include "Utf16.h"

namespace Ostrel::Utf16 {

QString Cut(const QString& text, qsizetype limit)
{
    if (limit < 0)
        limit = 0;
    if (text.size() <= limit)
        return text;
    if (limit > 0 && text.at(limit - 1).isHighSurrogate())
        --limit;
    return text.left(limit);
}

} // namespace Ostrel::Utf16
