/*
 * Runs a DTLS session whose network side is a custom BIO. Incoming places one datagram in m_input
 * and lets OpenSSL pull it through BioRead, while whatever OpenSSL writes goes through BioWrite to
 * the lower transport at once. Create sets up the session, Start begins the handshake, and a timer
 * on the event loop drives retransmission until the session is connected or finished. m_mutex
 * guards the SSL object and the flags, and is released before StateChanged or Deliver runs. Once
 * m_finished is set it stays set.
 */
#include "DtlsTransport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EventLoop.h"
#include "SrtpTransport.h"

namespace Ostrel::Rtc {

namespace {

constexpr long Mtu = 1200;

// Built on the first call and kept for the life of the process; later calls get the same method
// and their arguments are not used. The callbacks are passed in because they are private to
// DtlsTransport.
BIO_METHOD* DatagramMethod(int (*write)(BIO*, const char*, int), int (*read)(BIO*, char*, int),
                           long (*ctrl)(BIO*, int, long, void*), int (*create)(BIO*))
{
    static BIO_METHOD* method = [&] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "rtc-datagram");
        BIO_meth_set_write(m, write);
        BIO_meth_set_read(m, read);
        BIO_meth_set_ctrl(m, ctrl);
        BIO_meth_set_create(m, create);
        return m;
    }();
    return method;
}

// One slot number for the whole process: Init stores the transport there and Verify reads it back.
int TransportIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}

std::shared_ptr<DtlsTransport> DtlsTransport::Create(std::shared_ptr<Transport> lower,
                                                     std::shared_ptr<Certificate> certificate, bool client,
                                                     std::string fingerprintAlgorithm, std::string fingerprint)
{
    std::shared_ptr<DtlsTransport> transport(new DtlsTransport(std::move(lower), std::move(certificate), client,
                                                               std::move(fingerprintAlgorithm), std::move(fingerprint)));
    // After a failed Init the destructor cleans up whatever was made; freeing a null SSL or
    // SSL_CTX does nothing.
    if (!transport->Init())
        return nullptr;
    return transport;
}

DtlsTransport::DtlsTransport(std::shared_ptr<Transport> lower, std::shared_ptr<Certificate> certificate, bool client,
                             std::string fingerprintAlgorithm, std::string fingerprint)
    : m_lower(std::move(lower)), m_certificate(std::move(certificate)), m_client(client),
      m_fingerprintAlgorithm(std::move(fingerprintAlgorithm)), m_fingerprint(std::move(fingerprint))
{
}

DtlsTransport::~DtlsTransport()
{
    // The last reference may be dropped on another thread, so the cancel is posted to the event
    // thread. The id is copied because this object is gone by then; if the timer fires first, its
    // weak pointer is already expired.
    if (m_timer) {
        const guint timer = m_timer;
        EventLoop::Instance().Post([timer] { EventLoop::Instance().Cancel(timer); });
    }
    // This frees the BIO too, which SSL_set_bio handed over.
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

bool DtlsTransport::Init()
{
    m_context = SSL_CTX_new(DTLS_method());
    if (!m_context)
        return false;
    SSL_CTX_set_min_proto_version(m_context, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, DTLS1_2_VERSION);
    // The MTU is the one set below, not one asked of the BIO. Without renegotiation the peer stays
    // the one whose certificate was checked in the handshake.
    SSL_CTX_set_options(m_context, SSL_OP_NO_QUERY_MTU | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
    if (SSL_CTX_set_cipher_list(m_context, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-RSA-AES256-GCM-SHA384") != 1)
        return false;
    // Offered always: media tracks key SRTP from this handshake. Zero is success.
    if (SSL_CTX_set_tlsext_use_srtp(m_context, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80") != 0)
        return false;
    // The certificate goes first, so that a key that doesn't belong to it makes the second call
    // fail.
    if (SSL_CTX_use_certificate(m_context, m_certificate->X509Certificate()) != 1
        || SSL_CTX_use_PrivateKey(m_context, m_certificate->Key()) != 1)
        return false;
    // Self-signed certificates are the rule here; Verify checks the
    // fingerprint instead of a chain.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, Verify);

    m_ssl = SSL_new(m_context);
    if (!m_ssl)
        return false;
    // Must be in place before the handshake, as Verify has no other way to this object. The
    // pointer doesn't own; the SSL is freed in the destructor.
    SSL_set_ex_data(m_ssl, TransportIndex(), this);
    // One BIO both ways: it reads the datagram in hand where it lies and
    // writes straight to the layer below.
    BIO* bio = BIO_new(DatagramMethod(BioWrite, BioRead, BioCtrl, BioCreate));
    if (!bio)
        return false;
    BIO_set_data(bio, this);
    // With the same BIO on both sides, only one reference is taken over.
    SSL_set_bio(m_ssl, bio, bio);
    SSL_set_mtu(m_ssl, Mtu);
    DTLS_set_link_mtu(m_ssl, Mtu);
    // The client sends the first flight from Start; a server finds no input there and waits for
    // Incoming.
    if (m_client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    return true;
}

void DtlsTransport::Start()
{
    bool failed;
    {
        std::lock_guard lock(m_mutex);
        // The lock ends with this block, before Report: the handler may call Send or Stop, which
        // take the same non-recursive mutex.
        failed = !HandshakeLocked();
    }
    if (failed)
        Report(State::Failed);
}

// True covers both a finished handshake and one still waiting for the peer; callers tell them
// apart by m_connected.
bool DtlsTransport::HandshakeLocked()
{
    const int rc = SSL_do_handshake(m_ssl);
    if (rc == 1) {
        m_connected = true;
        return true;
    }
    const int error = SSL_get_error(m_ssl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        ScheduleTimerLocked();
        return true;
    }
    // OpenSSL's error queue belongs to the thread, so an entry left here could make a later call
    // on another session look failed.
    ERR_clear_error();
    m_finished = true;
    return false;
}

void DtlsTransport::ScheduleTimerLocked()
{
    timeval timeout{};
    // Zero means no flight is waiting to be resent, so no timer is needed.
    if (!DTLSv1_get_timeout(m_ssl, &timeout))
        return;
    EventLoop& loop = EventLoop::Instance();
    // At most one timer is pending; Cancel ignores an id of 0.
    loop.Cancel(m_timer);
    // One second gives 1000 ms. A remainder of 400 microseconds rounds down to 0 and is raised to
    // 1; if the timer then fires a little early, OnTimer finds nothing due and schedules again.
    const unsigned delay = static_cast<unsigned>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000);
    // A weak pointer, so a pending timer doesn't keep the transport alive.
    std::weak_ptr<DtlsTransport> weak = weak_from_this();
    m_timer = loop.PostDelayed(delay == 0 ? 1 : delay, [weak] {
        if (auto self = weak.lock())
            self->OnTimer();
    });
}

void DtlsTransport::OnTimer()
{
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        // The source runs once and is gone after this call, so its id must not be cancelled later.
        m_timer = 0;
        if (m_connected || m_finished)
            return;
        // Resends the last flight if its time has come; a negative result means that OpenSSL has
        // given up.
        if (DTLSv1_handle_timeout(m_ssl) < 0) {
            m_finished = true;
            failed = true;
        } else {
            ScheduleTimerLocked();
        }
    }
    if (failed)
        Report(State::Failed);
}

void DtlsTransport::Incoming(Bytes data)
{
    bool connectedNow = false;
    bool failed = false;
    bool closed = false;
    std::unique_lock lock(m_mutex);
    if (m_finished)
        return;
    // Not copied, so the caller's memory must stay valid until Incoming returns.
    m_input = data;
    if (!m_connected) {
        if (!HandshakeLocked())
            failed = true;
        else if (m_connected)
            connectedNow = true;
    }
    // Reported before any record is read, so the layers above can get ready for the first message.
    if (connectedNow) {
        lock.unlock();
        Report(State::Connected);
        lock.lock();
    }
    // Records are handed up one by one from this buffer, without the lock:
    // the layers above send from inside their receive handlers.
    uint8_t buffer[16384 + 2048];
    // Both flags are checked again under the lock after each Deliver, as a handler may have called
    // Stop. One datagram can hold several records; when they are used up, SSL_read asks for more
    // input and the loop ends.
    while (m_connected && !m_finished) {
        const int rc = SSL_read(m_ssl, buffer, sizeof buffer);
        if (rc > 0) {
            lock.unlock();
            Deliver(Bytes(buffer, static_cast<size_t>(rc)));
            lock.lock();
            continue;
        }
        const int error = SSL_get_error(m_ssl, rc);
        // The peer sent close_notify: an orderly end, reported as Closed and not as Failed.
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_finished = true;
            closed = true;
        } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            m_finished = true;
            failed = true;
        }
        break;
    }
    // What is left unread belongs to nothing.
    m_input = {};
    lock.unlock();
    if (closed)
        Report(State::Closed);
    else if (failed)
        Report(State::Failed);
}

bool DtlsTransport::Send(Bytes data)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected || m_finished)
        return false;
    return SSL_write(m_ssl, data.data(), static_cast<int>(data.size())) > 0;
}

bool DtlsTransport::SrtpKeys(unsigned long& profile, std::vector<uint8_t>& material)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return false;
    const SRTP_PROTECTION_PROFILE* selected = SSL_get_selected_srtp_profile(m_ssl);
    size_t key = 0;
    size_t salt = 0;
    if (!selected || !SrtpTransport::KeyLengths(selected->id, key, salt))
        return false;
    profile = selected->id;
    // A key and a salt for each direction: 16 and 14 bytes make 2 * 30 = 60.
    material.resize(2 * (key + salt));
    static const char label[] = "EXTRACTOR-dtls_srtp";
    // The label goes in without its terminating zero, 19 characters, and the exporter gets no
    // context.
    if (SSL_export_keying_material(m_ssl, material.data(), material.size(), label, sizeof label - 1, nullptr, 0, 0) == 1)
        return true;
    // The vector keeps its size when this fails, so callers must go by the result.
    OPENSSL_cleanse(material.data(), material.size());
    return false;
}

// Doesn't call StateChanged. Before the connection it only sets the flag, after which Incoming,
// Send and a pending timer do nothing more.
void DtlsTransport::Stop()
{
    std::lock_guard lock(m_mutex);
    if (m_connected && !m_finished)
        SSL_shutdown(m_ssl);
    m_finished = true;
}

void DtlsTransport::Report(State state)
{
    if (StateChanged)
        StateChanged(state);
}

// OpenSSL's own verdict is ignored, since a self-signed certificate arrives here as an error;
// returning 1 overrides it.
int DtlsTransport::Verify(int, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<DtlsTransport*>(SSL_get_ex_data(ssl, TransportIndex())) : nullptr;
    if (!self)
        return 0;
    // Only the peer's own certificate counts; a chain above it means nothing.
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    const std::string actual = Certificate::FingerprintOf(certificate, self->m_fingerprintAlgorithm);
    // The check for an empty result keeps a digest that couldn't be computed from matching an
    // empty expected fingerprint.
    return !actual.empty() && actual == self->m_fingerprint ? 1 : 0;
}

// Runs inside OpenSSL calls made under m_mutex, so the lower layer's Send must not call back into
// this transport on the same thread.
int DtlsTransport::BioWrite(BIO* bio, const char* data, int length)
{
    auto* self = static_cast<DtlsTransport*>(BIO_get_data(bio));
    if (self && length > 0)
        self->m_lower->Send(Bytes(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length)));
    return length; // a lost datagram is DTLS's to retransmit
}

int DtlsTransport::BioRead(BIO* bio, char* data, int length)
{
    auto* self = static_cast<DtlsTransport*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!self || self->m_input.empty() || length <= 0) {
        // Without the retry flag, -1 would count as a real I/O error and end the session instead
        // of waiting for the next datagram.
        BIO_set_retry_read(bio);
        return -1;
    }
    // A datagram is read whole or not at all; DTLS never asks for less.
    const size_t size = std::min(self->m_input.size(), static_cast<size_t>(length));
    std::memcpy(data, self->m_input.data(), size);
    // Emptied so that the same datagram isn't read twice.
    self->m_input = {};
    return static_cast<int>(size);
}

long DtlsTransport::BioCtrl(BIO*, int command, long, void*)
{
    switch (command) {
    // OpenSSL flushes after a handshake flight and takes 0 as not done, so this must report
    // success although nothing is buffered.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
        return Mtu;
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING:
        return 0;
    default:
        return 0;
    }
}

int DtlsTransport::BioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write a BIO that isn't marked as initialised. Its data pointer is
    // set later, by Init.
    BIO_set_init(bio, 1);
    return 1;
}

}
