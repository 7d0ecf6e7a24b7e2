/*
 * Builds a screen's display label, counting from 1: a primary screen with index 0 gives "Écran 1
 * (principal)".
 */
#include "ScreenInfo.h"

namespace Ostrel::Contracts::Screen {

QString ScreenInfo::Label() const
{
    // Widened before adding 1, so the largest int32_t index does not overflow.
    QString label = QStringLiteral("Écran ") + QString::number(static_cast<qlonglong>(Index) + 1);
    if (IsPrimary)
        label += QStringLiteral(" (principal)");
    return label;
}

} // namespace Ostrel::Contracts::Screen
