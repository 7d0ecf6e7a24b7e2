/*
 * Adapts the platform's per-user encryption to the IDataProtector interface used by the protected
 * stores. UserKeyDataProtector forwards both operations and translates the platform's error type,
 * and DataProtectors supplies the instance that uses the default key file path.
 */
#include "DataProtectors.h"

#include "contracts/Crypto/CryptographicError.h"

namespace Ostrel::App::Core::Storage {

UserKeyDataProtector::UserKeyDataProtector(QString keyFilePath, Platform::DataProtection::KeyPlace place)
    : m_protection(std::move(keyFilePath), place)
{
}

QByteArray UserKeyDataProtector::Protect(QByteArrayView bytes, QByteArrayView entropy)
{
    try {
        return m_protection.Protect(bytes, entropy);
    } catch (const Platform::DataProtectionError& error) {
        // Callers such as ProtectedFile catch CryptographicError, so the platform error must not
        // escape as itself. Exceptions of unrelated types pass through unchanged.
        throw Contracts::Crypto::CryptographicError(QString::fromUtf8(error.what()));
    }
}

QByteArray UserKeyDataProtector::Unprotect(QByteArrayView bytes, QByteArrayView entropy)
{
    try {
        return m_protection.Unprotect(bytes, entropy);
    } catch (const Platform::DataProtectionError& error) {
        throw Contracts::Crypto::CryptographicError(QString::fromUtf8(error.what()));
    }
}

// Asks for the secret service explicitly, since the constructor's own default is the key file.
// Each call makes a new protector; Default shares one.
std::shared_ptr<IDataProtector> DataProtectors::CreateDefault()
{
    return std::make_shared<UserKeyDataProtector>(Platform::DataProtection::DefaultKeyFilePath(),
                                                  Platform::DataProtection::KeyPlace::SecretService);
}

std::shared_ptr<IDataProtector> DataProtectors::Default()
{
    static const std::shared_ptr<IDataProtector> instance = CreateDefault();
    return instance;
}

} // namespace Ostrel::App::Core::Storage
