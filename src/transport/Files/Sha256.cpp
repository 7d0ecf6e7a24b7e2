/*
 * Wraps one OpenSSL digest context: the constructor starts it, Add feeds it pieces in order, and
 * Finish closes it and yields the digest. A failing OpenSSL call becomes a std::runtime_error.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Ostrel::Transport {

struct Sha256::Context {
    EVP_MD_CTX* Md = nullptr;
    // Freeing null is a no-op in OpenSSL, so this also holds when the allocation failed.
    ~Context() { EVP_MD_CTX_free(Md); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    m_context->Md = EVP_MD_CTX_new();
    if (!m_context->Md || EVP_DigestInit_ex(m_context->Md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::Add(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context->Md, bytes.data(), static_cast<size_t>(bytes.size())) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

QByteArray Sha256::Finish()
{
    // Room for OpenSSL's largest digest; the reported length, 32 here, then cuts it.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->Md, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

} // namespace Ostrel::Transport
