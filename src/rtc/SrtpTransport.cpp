/*
 * Encrypts RTP and RTCP packets on their way to the transport below, and checks and decrypts those
 * coming back before it delivers them. Create cuts the handshake's key material into one key per
 * side and opens a libsrtp session for each direction. Each session has its own mutex, so sending
 * and receiving do not hold each other up. libsrtp works in place, so both paths run on a copy of
 * the packet.
 */
#include "SrtpTransport.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

#include "Rtp.h"
#include "Wipe.h"

namespace Ostrel::Rtc {

namespace {

// libsrtp is started once for the process, and a failure is remembered, so each later Create fails
// too.
bool InitLibrary()
{
    static const bool ready = srtp_init() == srtp_err_status_ok;
    return ready;
}

bool MakeSession(srtp_t& session, unsigned long profile, std::vector<uint8_t>& key, bool outbound)
{
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    // Whatever is not GCM gets AES-CM with HMAC-SHA1 here; Create has already turned away other
    // profiles through KeyLengths.
    if (profile == SrtpTransport::ProfileAeadAes128Gcm) {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    }
    // A wildcard for the direction: streams are set up as their SSRCs first appear, with no need
    // to announce them.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = key.data();
    // Repairs resend packets as they were; the receiver's window covers a
    // large frame's worth of late repairs.
    policy.allow_repeat_tx = 1;
    policy.window_size = 4096;
    return srtp_create(&session, &policy) == srtp_err_status_ok;
}

}

bool SrtpTransport::KeyLengths(unsigned long profile, size_t& key, size_t& salt)
{
    // Both supported profiles use 128-bit keys and differ only in the salt.
    key = 16;
    if (profile == ProfileAes128CmSha1_80)
        salt = 14;
    else if (profile == ProfileAeadAes128Gcm)
        salt = 12;
    else
        return false;
    return true;
}

std::shared_ptr<SrtpTransport> SrtpTransport::Create(std::shared_ptr<Transport> lower, unsigned long profile,
                                                     const std::vector<uint8_t>& material, bool client)
{
    size_t keyLength = 0;
    size_t saltLength = 0;
    if (!InitLibrary() || !KeyLengths(profile, keyLength, saltLength)
        || material.size() != 2 * (keyLength + saltLength))
        return nullptr;
    // Key then salt of each side, in buffers of their final size.
    std::vector<uint8_t> clientKey(keyLength + saltLength);
    std::vector<uint8_t> serverKey(keyLength + saltLength);
    const WipeOnExit wipeClient(clientKey);
    const WipeOnExit wipeServer(serverKey);
    std::memcpy(clientKey.data(), material.data(), keyLength);
    std::memcpy(serverKey.data(), material.data() + keyLength, keyLength);
    std::memcpy(clientKey.data() + keyLength, material.data() + 2 * keyLength, saltLength);
    std::memcpy(serverKey.data() + keyLength, material.data() + 2 * keyLength + saltLength, saltLength);

    std::shared_ptr<SrtpTransport> transport(new SrtpTransport(std::move(lower)));
    // Each side encrypts with its own key and decrypts with the other's. If the second session
    // fails, the destructor frees the first.
    if (!MakeSession(transport->m_outbound, profile, client ? clientKey : serverKey, true)
        || !MakeSession(transport->m_inbound, profile, client ? serverKey : clientKey, false))
        return nullptr;
    return transport;
}

SrtpTransport::~SrtpTransport()
{
    if (m_outbound)
        srtp_dealloc(m_outbound);
    if (m_inbound)
        srtp_dealloc(m_inbound);
}

bool SrtpTransport::Send(Bytes data)
{
    // 12 bytes is the fixed RTP header; the upper bound also keeps the size within libsrtp's int
    // length.
    if (data.size() < 12 || data.size() > 65536)
        return false;
    // Protecting lengthens the packet in place, so the buffer has room for the largest trailer.
    std::vector<uint8_t> buffer(data.size() + SRTP_MAX_TRAILER_LEN);
    std::memcpy(buffer.data(), data.data(), data.size());
    int length = static_cast<int>(data.size());
    {
        std::lock_guard lock(m_sendMutex);
        const srtp_err_status_t status = Rtp::IsRtcp(data) ? srtp_protect_rtcp(m_outbound, buffer.data(), &length)
                                                           : srtp_protect(m_outbound, buffer.data(), &length);
        if (status != srtp_err_status_ok)
            return false;
    }
    // Sent after the lock is released, with the length libsrtp has updated.
    return m_lower->Send(Bytes(buffer.data(), static_cast<size_t>(length)));
}

void SrtpTransport::Incoming(Bytes data)
{
    if (data.size() < 12 || data.size() > 65536)
        return;
    std::vector<uint8_t> buffer(data.begin(), data.end());
    int length = static_cast<int>(buffer.size());
    {
        std::lock_guard lock(m_receiveMutex);
        // The packet type can be read before decryption, as SRTP and SRTCP leave the first header
        // bytes in the clear.
        const srtp_err_status_t status = Rtp::IsRtcp(data) ? srtp_unprotect_rtcp(m_inbound, buffer.data(), &length)
                                                           : srtp_unprotect(m_inbound, buffer.data(), &length);
        // Forged, damaged and replayed packets go no further.
        if (status != srtp_err_status_ok)
            return;
    }
    // Outside the lock, so a slow receiver does not hold m_receiveMutex.
    Deliver(Bytes(buffer.data(), static_cast<size_t>(length)));
}

}
