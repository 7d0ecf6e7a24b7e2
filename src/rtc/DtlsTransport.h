#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "Certificate.h"
#include "Transport.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace Ostrel::Rtc {

// DTLS 1.2 (OpenSSL) over the datagrams of the layer below. The remote
// certificate must match the fingerprint of the remote description; anything
// else fails the handshake, so no relay can sit in the middle.
class DtlsTransport : public Transport, public std::enable_shared_from_this<DtlsTransport>
{
public:
    enum class State { Connecting, Connected, Failed, Closed };

    static std::shared_ptr<DtlsTransport> Create(std::shared_ptr<Transport> lower, std::shared_ptr<Certificate> certificate,
                                                 bool client, std::string fingerprintAlgorithm, std::string fingerprint);
    ~DtlsTransport() override;

    // Set before Start; called on the event thread, no lock held.
    std::function<void(State)> StateChanged;

    // On the event thread.
    void Start();
    void Incoming(Bytes data);

    bool Send(Bytes data) override;
    // Once connected: the SRTP profile the handshake chose and the keying
    // material exported for it (RFC 5764 4.2); false without one.
    bool SrtpKeys(unsigned long& profile, std::vector<uint8_t>& material);
    // Sends close_notify once connected; the transport then stays closed.
    void Stop();

private:
    DtlsTransport(std::shared_ptr<Transport> lower, std::shared_ptr<Certificate> certificate, bool client,
                  std::string fingerprintAlgorithm, std::string fingerprint);
    bool Init();
    // Under m_mutex: advances the handshake; false when it failed.
    bool HandshakeLocked();
    void ScheduleTimerLocked();
    void OnTimer();
    void Report(State state);

    static int Verify(int preverified, X509_STORE_CTX* store);
    static int BioWrite(BIO* bio, const char* data, int length);
    static int BioRead(BIO* bio, char* data, int length);
    static long BioCtrl(BIO* bio, int command, long number, void* pointer);
    static int BioCreate(BIO* bio);

    std::shared_ptr<Transport> m_lower;
    std::shared_ptr<Certificate> m_certificate;
    const bool m_client;
    const std::string m_fingerprintAlgorithm;
    const std::string m_fingerprint;

    std::mutex m_mutex; // the SSL object
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    Bytes m_input; // the datagram being read, under m_mutex
    bool m_connected = false;
    bool m_finished = false; // failed or closed
    guint m_timer = 0;       // event thread
};

}
