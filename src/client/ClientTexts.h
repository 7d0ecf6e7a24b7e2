/*
 * Returns fixed English wording through static functions that hold no state, so callers need
 * neither an instance nor any loading step beforehand.
 */
#pragma once
// TEMPORARY stub until the generated tables land.
#include <QString>
namespace Ostrel::Client {
struct ClientTexts {
    // The {0} marker is returned as it stands; the caller has to put the number in before showing
    // the text.
    static QString UnexpectedHttpError() { return QStringLiteral("Unexpected server error (HTTP {0})."); }
};
namespace CoreTexts {
struct ServerTexts {
    static QString NotResponding() { return QStringLiteral("The server is not responding."); }
    static QString RateLimited() { return QStringLiteral("The server is limiting requests: retrying in a moment."); }
    static QString TemporarilyUnavailable() { return QStringLiteral("The server is temporarily unavailable."); }
    static QString Unreachable() { return QStringLiteral("The server cannot be reached."); }
};
struct SessionTexts {
    static QString SessionEnded() { return QStringLiteral("The session has ended: sign in again."); }
    static QString UnknownComputer() { return QStringLiteral("Unknown computer"); }
};
}
}
