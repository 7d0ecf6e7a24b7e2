/*
 * Maps each ceremony status to its enumerator name, which the text forms of the outcome and result
 * records print.
 */
#include "SecurityKeyStatus.h"

namespace Ostrel::Client::SecurityKeys {

QString StatusName(SecurityKeyStatus status)
{
    // There is no default label, so a compiler that checks enum switches can point out a status
    // added to the enum but not here.
    switch (status) {
    case SecurityKeyStatus::Succeeded: return QStringLiteral("Succeeded");
    case SecurityKeyStatus::Cancelled: return QStringLiteral("Cancelled");
    case SecurityKeyStatus::NotRecognized: return QStringLiteral("NotRecognized");
    case SecurityKeyStatus::NoDevice: return QStringLiteral("NoDevice");
    case SecurityKeyStatus::PinRequired: return QStringLiteral("PinRequired");
    case SecurityKeyStatus::PinInvalid: return QStringLiteral("PinInvalid");
    case SecurityKeyStatus::PinBlocked: return QStringLiteral("PinBlocked");
    case SecurityKeyStatus::PinNotSet: return QStringLiteral("PinNotSet");
    case SecurityKeyStatus::PinTooLong: return QStringLiteral("PinTooLong");
    case SecurityKeyStatus::UvInvalid: return QStringLiteral("UvInvalid");
    case SecurityKeyStatus::UvBlocked: return QStringLiteral("UvBlocked");
    case SecurityKeyStatus::ForeignRequest: return QStringLiteral("ForeignRequest");
    case SecurityKeyStatus::Failed: return QStringLiteral("Failed");
    }
    // Reached for a number cast to the enum without being one of its members: 13, one past Failed,
    // gives "13".
    return QString::number(static_cast<int32_t>(status));
}

} // namespace Ostrel::Client::SecurityKeys
