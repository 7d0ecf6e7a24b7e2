#pragma once

#include "contracts/App/DirectorySignInRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ostrel::App::Core::Auth {

// Directory sign-in: whether the server's "directory" answer can be sealed
// for, and the sealing of the Windows password for each connector.
class DirectoryPasswords {
public:
    static bool IsUsable(const Contracts::App::SignInMethodResponse& method);
    // One envelope per connector, in the connectors' order. A null password,
    // or a method that is not usable, is an argument error.
    static QList<Contracts::App::DirectoryPasswordEnvelope> Seal(const Contracts::App::SignInMethodResponse& method,
                                                                 const QString& password);
    // A backslash, or no at sign.
    static bool IsWindowsLogin(const QString& login);
    // Standard Base64 of at most 1,024 characters (white space ignored) that
    // decodes to `requiredLength` bytes, or to at least one byte without it.
    static bool IsBase64(const QString& text, std::optional<qsizetype> requiredLength = std::nullopt);

    static constexpr qsizetype MaxChallengeIdLength = 128;
    static constexpr qsizetype NonceBytes = 32;
};

} // namespace Ostrel::App::Core::Auth
