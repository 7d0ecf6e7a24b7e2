#pragma once

#include <QString>

#include <stdexcept>

namespace Ostrel::Contracts::Crypto {

// A key or cipher operation of the crypto library failed (a key that cannot be
// imported, a curve that does not match, a text that is not Base64).
class CryptographicError : public std::runtime_error {
public:
    explicit CryptographicError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

} // namespace Ostrel::Contracts::Crypto
