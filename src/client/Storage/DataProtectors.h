#pragma once

#include "platform/DataProtection.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace Ostrel::App::Core::Storage {

// Encryption bound to the current user, with an entropy chosen by the caller.
class IDataProtector {
public:
    virtual ~IDataProtector() = default;
    virtual QByteArray Protect(QByteArrayView bytes, QByteArrayView entropy) = 0;
    // Throws Contracts::Crypto::CryptographicError when the bytes were not
    // protected by this user with this entropy.
    virtual QByteArray Unprotect(QByteArrayView bytes, QByteArrayView entropy) = 0;
};

// The user's own key (Platform::DataProtection): in the key file, or in the
// desktop's secret service with the key file as its fallback.
class UserKeyDataProtector : public IDataProtector {
public:
    explicit UserKeyDataProtector(QString keyFilePath,
                                  Platform::DataProtection::KeyPlace place = Platform::DataProtection::KeyPlace::File);
    QByteArray Protect(QByteArrayView bytes, QByteArrayView entropy) override;
    QByteArray Unprotect(QByteArrayView bytes, QByteArrayView entropy) override;

private:
    Platform::DataProtection m_protection;
};

class DataProtectors {
public:
    static std::shared_ptr<IDataProtector> CreateDefault();
    // Made once, on first use; may be null where no protection exists.
    static std::shared_ptr<IDataProtector> Default();
};

} // namespace Ostrel::App::Core::Storage
