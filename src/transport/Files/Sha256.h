#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace Ostrel::Transport {

// An incremental SHA-256 (OpenSSL).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(QByteArrayView bytes);
    // The 32-byte digest; the object is spent afterwards.
    QByteArray Finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace Ostrel::Transport
