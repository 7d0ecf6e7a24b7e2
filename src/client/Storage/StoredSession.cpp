/*
 * Renders a remembered session as one line of text, with asterisks in place of the refresh token
 * so that the text can be shown without it.
 */
#include "StoredSession.h"

#include "contracts/Records/Record.h"

namespace Ostrel::App::Core::Storage {

QString StoredSession::ToString() const
{
    return QStringLiteral("StoredSession { Origin = ") + Origin + QStringLiteral(", RefreshToken = ***, Email = ") + Email
        + QStringLiteral(", SavedAt = ") + Contracts::Records::DateTimeText(SavedAt) + QStringLiteral(" }");
}

} // namespace Ostrel::App::Core::Storage
