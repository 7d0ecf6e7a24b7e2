#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Transport.h"

typedef struct srtp_ctx_t_ srtp_ctx_t;

namespace Ostrel::Rtc {

// SRTP and SRTCP (RFC 3711, libsrtp2) over the datagrams of the layer below,
// keyed from the DTLS handshake (RFC 5764). Sends and delivers plain RTP and
// RTCP; RTCP is told apart by its packet type (RFC 5761).
class SrtpTransport : public Transport
{
public:
    // DTLS-SRTP protection profiles (RFC 5764, RFC 7714).
    static constexpr unsigned long ProfileAes128CmSha1_80 = 0x0001;
    static constexpr unsigned long ProfileAeadAes128Gcm = 0x0007;

    // Key and salt lengths of a profile; false for one not supported.
    static bool KeyLengths(unsigned long profile, size_t& key, size_t& salt);

    // material: client key, server key, client salt, server salt.
    static std::shared_ptr<SrtpTransport> Create(std::shared_ptr<Transport> lower, unsigned long profile,
                                                 const std::vector<uint8_t>& material, bool client);
    ~SrtpTransport() override;

    bool Send(Bytes data) override;
    void Incoming(Bytes data);

private:
    explicit SrtpTransport(std::shared_ptr<Transport> lower) : m_lower(std::move(lower)) {}

    std::shared_ptr<Transport> m_lower;
    std::mutex m_sendMutex;
    std::mutex m_receiveMutex;
    srtp_ctx_t* m_outbound = nullptr;
    srtp_ctx_t* m_inbound = nullptr;
};

}
