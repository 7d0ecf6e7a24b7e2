#pragma once

#include "ISecurityKeyPlatform.h"

#include <QByteArrayView>

#include <cstddef>
#include <mutex>

struct fido_dev_info;

namespace Ostrel::Client::SecurityKeys {

// Security keys through libfido2: the first key found that holds an allowed
// credential signs, after the user touches it. Nothing on Linux asks for the
// key's PIN, so the console collects it and passes it in.
class Fido2SecurityKeys final : public ISecurityKeyPlatform {
public:
    // Fills a libfido2 device list with the keys to try, as
    // fido_dev_info_manifest does (the default).
    using Discovery = int (*)(fido_dev_info* list, size_t capacity, size_t* found);

    explicit Fido2SecurityKeys(Discovery discovery = nullptr);

    // Whether libfido2 is usable, worked out once, on the first question,
    // without touching any device.
    bool IsAvailable() const override;
    bool AsksForPin() const override { return true; }

    // The key is searched for and used on a thread of its own; the token
    // cancels the pending request on the key.
    QCoro::Task<SecurityKeyOutcome> SignAsync(SecurityKeyRequest request, quintptr window, std::optional<QString> pin,
                                              CancellationToken token) override;

    // The status of a libfido2 result other than success.
    static SecurityKeyStatus Status(int code);
    // What refuses a typed PIN before any key sees it, if anything.
    static std::optional<SecurityKeyStatus> CheckPin(const QString& pin);
    // The raw authenticator data inside the CBOR byte string libfido2 hands
    // out; nothing when the bytes are not exactly one byte string.
    static std::optional<QByteArray> AuthenticatorData(QByteArrayView cbor);

private:
    Discovery m_discovery;
    mutable std::once_flag m_probed;
    mutable bool m_available = false;
};

} // namespace Ostrel::Client::SecurityKeys
