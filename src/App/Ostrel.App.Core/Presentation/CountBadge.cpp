/*
 * Turns a count into a short badge text, so 99 shows as "99" and 100 as "99+".
 */
#include "App/Ostrel.App.Core/Presentation/CountBadge.h"

namespace Ostrel::App::Core::Presentation {

std::optional<QString> CountBadge::Label(int32_t count)
{
    if (count <= 0)
        return std::nullopt;
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

} // namespace Ostrel::App::Core::Presentation
