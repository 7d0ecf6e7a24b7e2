#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "EventLoop.h"
#include "IceServer.h"
#include "Transport.h"

typedef struct _NiceAgent NiceAgent;
typedef struct _NiceCandidate NiceCandidate;
typedef struct _GSocket GSocket;

namespace Ostrel::Rtc {

// ICE over libnice: one stream with one component (everything bundled and
// RTCP multiplexed), datagrams up and down.
//
// Datagrams sent on the event thread over a plain UDP pair (a host or
// server-reflexive local candidate) wait until the end of the thread's round,
// or until Batch of them are there, and leave with one sendmmsg on the pair's
// socket, runs of equal size as one segmented (UDP GSO) message: the system
// call per datagram was most of the data path's cost.
// On other threads the first datagram of a burst leaves at once and opens a
// window: those sent before the event thread closes it join the batch.
// Relayed and TCP pairs, and a batch the socket refuses, go through libnice
// one datagram at a time, after what waits, so that the order holds.
class IceTransport : public Transport, public std::enable_shared_from_this<IceTransport>, public RoundEnd
{
public:
    enum class State { New, Checking, Connected, Disconnected, Failed };

    struct Config
    {
        std::vector<IceServer> servers;
        std::string bindAddress;
        bool relayOnly = false;
        bool enableTcp = false;
        uint16_t portRangeBegin = 0;
        uint16_t portRangeEnd = 0;
    };

    // Consent (RFC 7675): once connected, the connection fails only when
    // nothing came from the remote for this long; shorter silences pass.
    static constexpr std::chrono::seconds ConsentTimeout{30};

    static std::shared_ptr<IceTransport> Create(const Config& config);
    ~IceTransport() override;

    std::function<void(State)> StateChanged;
    std::function<void()> GatheringDone;

    void SetControlling(bool controlling);
    // Starts gathering once; later calls do nothing.
    void Gather();
    bool IsGatheringDone() const { return m_gatheringDone; }
    bool HasGatheringStarted() const { return m_gatheringStarted; }

    const std::string& LocalUfrag() const { return m_ufrag; }
    const std::string& LocalPassword() const { return m_password; }
    // "candidate:..." lines of what is gathered so far.
    std::vector<std::string> LocalCandidates() const;
    // Credentials and "candidate:..." lines of the remote side.
    bool SetRemote(const std::string& ufrag, const std::string& password, const std::vector<std::string>& candidates);
    bool SelectedPair(std::string& local, std::string& remote) const;

    // Stops sending and receiving; the agent is released with the object.
    void Stop();

    bool Send(Bytes data) override;

    static constexpr size_t Batch = 32;
    // Larger datagrams (none of DTLS or SRTP at our packet sizes) are sent at once.
    static constexpr size_t BatchSlot = 1500;
    // Asked of the kernel for the selected pair's socket (it doubles it).
    static constexpr int ReceiveBuffer = 1024 * 1024;

#ifdef OSTREL_RTC_TEST_HOOKS
    // For tests of a lossy path: datagrams the filter answers false for are
    // dropped on their way out of every transport. Empty: none is. Only in
    // the tests' build of the library.
    static void SetSendFilter(std::function<bool(Bytes)> filter);
    // Sees every datagram of every transport as it is handed to the system,
    // in that order, and whether it left in a batch of ours.
    static void SetWireObserver(std::function<void(const IceTransport*, Bytes, bool batched)> observer);
#endif

private:
    explicit IceTransport(const Config& config);
    bool Init();
    void OnComponentState(unsigned state);
    void OnGatheringDone();
    void OnData(const char* data, unsigned length);
    void WatchConsent();
    // Event thread: takes the socket and remote address of the selected
    // pair when it can be batched.
    void RefreshPath();
    void AtRoundEnd() override;
    void FlushLocked();
    void CloseWindow();
    bool SendSingleLocked(Bytes data);

    struct Handle;
    static void ComponentStateThunk(NiceAgent*, unsigned, unsigned, unsigned, void*);
    static void GatheringDoneThunk(NiceAgent*, unsigned, void*);
    static void ReceiveThunk(NiceAgent*, unsigned, unsigned, unsigned, char*, void*);
    static void SelectedPairThunk(NiceAgent*, unsigned, unsigned, NiceCandidate*, NiceCandidate*, void*);

    Config m_config;
    NiceAgent* m_agent = nullptr;
    Handle* m_handle = nullptr;
    unsigned m_stream = 0;
    std::string m_ufrag;
    std::string m_password;
    std::atomic<bool> m_gatheringStarted{false};
    std::atomic<bool> m_gatheringDone{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_remoteSet{false};
    std::atomic<State> m_state{State::New}; // written on the event thread
    std::atomic<std::chrono::steady_clock::rep> m_lastReceived{0};
    bool m_watching = false;        // on the event thread
    std::atomic<bool> m_consentLost{false};

    // The batch and the path it leaves by, under m_sendMutex.
    mutable std::mutex m_sendMutex;
    GSocket* m_pathSocket = nullptr; // a reference of ours; null: libnice sends
    sockaddr_storage m_pathAddress{};
    socklen_t m_pathAddressLength = 0;
    std::unique_ptr<uint8_t[]> m_batch; // Batch slots of BatchSlot bytes
    std::array<size_t, Batch> m_batchSizes{};
    size_t m_batchCount = 0;
    bool m_roundEndPending = false;
    bool m_windowOpen = false; // a CloseWindow is posted
    bool m_segmenting = true; // until the kernel refuses UDP_SEGMENT
};

}
