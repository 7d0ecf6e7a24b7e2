// Two peers on 127.0.0.1, one reliable channel, messages (16 KiB unless told)
// sent while the buffered amount stays under a threshold. Prints Mbit/s,
// messages per second, CPU time per MiB and per message, and the peak
// resident memory of the process.
//
//   rtc_throughput [megabytes=512] [threshold-kib=1024] [message-bytes=16384]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <rtc/rtc.h>

#include "../common/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using OstrelBench::WaitFor;

struct Peer : OstrelBench::LoopbackPeer
{
    std::atomic<int> remoteChannel{-1};
    std::atomic<uint64_t> received{0};
    // The count main waits on to know that everything sent has arrived.
    std::atomic<uint64_t> messages{0};
};

// Sets up either end the same way. The channel callback fires just on the end that did not create
// the channel. Returns the peer's id, negative on failure.
int Create(Peer& peer)
{
    OstrelBench::CreateLoopbackPeer(peer);
    rtcSetDataChannelCallback(peer.id, [](int, int dc, void* p) {
        rtcSetUserPointer(dc, p);
        rtcSetMessageCallback(dc, [](int, const char*, int size, void* q) {
            // The library passes a negative size for text messages. It counts as zero here, since
            // the cast would turn it into a huge unsigned number.
            OstrelBench::Of<Peer>(q)->received += static_cast<uint64_t>(size < 0 ? 0 : size);
            ++OstrelBench::Of<Peer>(q)->messages;
        });
        // Stored after the message callback is set, so main does not start sending before the
        // counting works.
        OstrelBench::Of<Peer>(p)->remoteChannel = dc;
    });
    return peer.id;
}

// User plus system time of the whole process, so it covers both peers and the library's threads.
// Just the difference between two calls is of use.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}

int main(int argc, char** argv)
{
    // The shift turns MiB into bytes: 512 becomes 536870912.
    const uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512) << 20;
    const int threshold = (argc > 2 ? std::atoi(argv[2]) : 1024) * 1024;
    const int messageSize = argc > 3 ? std::atoi(argv[3]) : 16384;
    // With a size of zero the sent total would not grow and the loop below would not end.
    if (messageSize <= 0)
        return 1;

    Peer sender;
    Peer receiver;
    if (Create(sender) < 0 || Create(receiver) < 0)
        return 1;
    rtcDataChannelInit init{};
    // The channel has to exist before the negotiation for the offer to include it.
    const int dc = rtcCreateDataChannelEx(sender.id, "bench", &init);
    if (!OstrelBench::Negotiate(sender, receiver))
        return 2;
    if (!WaitFor([&] { return rtcIsOpen(dc) && receiver.remoteChannel >= 0; })) {
        std::fprintf(stderr, "channel did not open\n");
        return 3;
    }

    const std::vector<char> message(messageSize, 'b');
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    uint64_t count = 0;
    while (sent < total) {
        // The check comes before the send, so the buffer can pass the threshold by about one
        // message: 1048576 + 16384 bytes by default. The short sleep leaves the library time to
        // drain it.
        if (rtcGetBufferedAmount(dc) > threshold) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        if (rtcSendMessage(dc, message.data(), messageSize) < 0) {
            std::fprintf(stderr, "send failed\n");
            return 4;
        }
        // Whole messages are sent, so the total can overshoot: 1 MiB in messages of 100000 bytes
        // takes 11 of them, 1100000 bytes. The figures below use this sum, not the requested
        // total.
        sent += static_cast<uint64_t>(messageSize);
        ++count;
    }
    // The clock runs until the last message is delivered; stopping at the last send would leave
    // out what is still buffered.
    if (!WaitFor([&] { return receiver.messages >= count; }, 300s)) {
        std::fprintf(stderr, "not everything arrived\n");
        return 5;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    rusage usage{};
    // ru_maxrss is the peak since the process started, not just during the transfer, and is in KiB
    // on Linux.
    getrusage(RUSAGE_SELF, &usage);
    const double mib = static_cast<double>(sent) / (1 << 20);
    // The CPU share can exceed 100%, since several threads add up: 3 s of CPU in 2 s of transfer
    // is 150% of one core.
    std::printf("%.0f MiB in %d-byte messages in %.2f s: %.0f Mbit/s, %.0f messages/s, CPU %.2f s (%.0f%% of one "
                "core), %.1f ms CPU/MiB, %.2f us CPU/message, peak RSS %ld KiB\n",
                mib, messageSize, seconds, static_cast<double>(sent) * 8 / seconds / 1e6,
                static_cast<double>(count) / seconds, cpu, cpu / seconds * 100, cpu * 1e3 / mib,
                cpu * 1e6 / static_cast<double>(count), usage.ru_maxrss);

    rtcDeletePeerConnection(sender.id);
    rtcDeletePeerConnection(receiver.id);
    return 0;
}
