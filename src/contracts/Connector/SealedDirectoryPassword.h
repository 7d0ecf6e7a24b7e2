#pragma once

#include "contracts/Records/Record.h"

namespace Ostrel::Contracts::Connector {

// A directory password sealed for one connector; every member is standard Base64.
struct SealedDirectoryPassword {
    QString EphemeralKey{};
    QString Iv{};
    QString Ciphertext{};

    static constexpr auto Fields()
    {
        using T = SealedDirectoryPassword;
        return std::tuple{ Records::Member("ephemeralKey", &T::EphemeralKey), Records::Member("iv", &T::Iv),
                           Records::Member("ciphertext", &T::Ciphertext) };
    }
    OSTREL_RECORD_OWN_TEXT(SealedDirectoryPassword)
};

inline QString SealedDirectoryPassword::ToString() const
{
    return QStringLiteral("SealedDirectoryPassword { *** }");
}

} // namespace Ostrel::Contracts::Connector
