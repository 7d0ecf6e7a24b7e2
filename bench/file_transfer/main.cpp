// Two peers on 127.0.0.1 with one reliable channel each way of use: the raw
// channel figure (16 KiB messages, 1 MiB threshold) and a file sent by one
// engine and saved by the other, in both directions, from and to a tmpfs
// folder, in rounds whose first run moves round so that each kind sees the
// same load. Every received file's SHA-256 is checked against the sent one's;
// a mismatch fails the run. Prints each round, the median rates and the ratio
// of each transfer's median to the raw one's.
//
//   file_transfer [megabytes=256] [folder=/dev/shm] [rounds=5]
#include "transport/Files/FileTransferEngine.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtc/rtc.h>

#include "../common/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using OstrelBench::WaitFor;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferState;

// One end: its peer connection, its own channel and the one the other side opened.
struct Peer : OstrelBench::LoopbackPeer {
    std::atomic<int> remoteChannel { -1 };
    std::atomic<uint64_t> received { 0 };
    std::atomic<FileTransferEngine*> engine { nullptr };
};

class Channel : public Ostrel::Transport::IFileChannel {
public:
    explicit Channel(int dc)
        : m_dc(dc)
    {
    }
    bool TrySend(QByteArrayView frame) override
    {
        return rtcSendMessage(m_dc, frame.data(), static_cast<int>(frame.size())) >= 0;
    }
    int32_t BufferedAmount() const override { return std::max(rtcGetBufferedAmount(m_dc), 0); }

private:
    int m_dc;
};

void Create(Peer& peer)
{
    OstrelBench::CreateLoopbackPeer(peer);
    rtcSetDataChannelCallback(peer.id, [](int, int dc, void* p) {
        rtcSetUserPointer(dc, p);
        rtcSetMessageCallback(dc, [](int, const char* data, int size, void* q) {
            Peer* self = OstrelBench::Of<Peer>(q);
            self->received += static_cast<uint64_t>(size < 0 ? 0 : size);
            if (FileTransferEngine* engine = self->engine.load(); engine && size >= 0)
                engine->OnMessage(QByteArray(data, size));
        });
        OstrelBench::Of<Peer>(p)->remoteChannel = dc;
    });
}

double Rate(uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) * 8 / seconds / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray Sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// The raw figure: the same channel, the same message size and threshold, no
// engine on either end. Seconds until the other end has every byte, or a
// negative value.
double RawSend(int dc, const Peer& to, uint64_t total)
{
    static const std::vector<char> message(16384, 'b');
    const uint64_t before = to.received;
    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (sent < total) {
        if (rtcGetBufferedAmount(dc) > 1048576) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        if (rtcSendMessage(dc, message.data(), static_cast<int>(message.size())) < 0) {
            std::fprintf(stderr, "raw send failed\n");
            return -1;
        }
        sent += message.size();
    }
    if (!WaitFor([&] { return to.received - before >= total; }, 300s)) {
        std::fprintf(stderr, "raw bytes did not all arrive\n");
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends the file from one engine to the other and returns the seconds until
// both ends have finished, or a negative value. The saved file must hash as
// the sent one; it is deleted after the check.
double Transfer(FileTransferEngine& from, FileTransferEngine& to, const QString& source, const QByteArray& sourceHash,
                const QString& target)
{
    std::mutex lock;
    Ostrel::Transport::FileTransferPtr incoming;
    QObject::connect(&to, &FileTransferEngine::Offered, &to,
        [target, &lock, &incoming](FileTransferEngine* engine, const Ostrel::Transport::FileTransferPtr& transfer) {
            {
                std::lock_guard guard(lock);
                incoming = transfer;
            }
            engine->Accept(transfer->Id(), target, true);
        },
        Qt::DirectConnection);
    const auto receiving = [&] {
        std::lock_guard guard(lock);
        return incoming;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto transfer = from.Send(source, QStringLiteral("downloads"), std::nullopt, QUuid::createUuid(), false);
    const bool ended = WaitFor([&] {
        const auto in = receiving();
        return !transfer->IsActive() && in && !in->IsActive();
    }, 600s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(&to, &FileTransferEngine::Offered, nullptr, nullptr);
    const auto in = receiving();
    if (!ended || transfer->State() != FileTransferState::Completed || in->State() != FileTransferState::Completed) {
        const auto& failed = transfer->Error() ? transfer : in;
        std::fprintf(stderr, "transfer did not complete: %s\n",
                     failed && failed->Error() ? qPrintable(failed->Error()->Code) : "time");
        return -1;
    }
    const QByteArray received = Sha256Of(target);
    if (received != sourceHash) {
        std::fprintf(stderr, "SHA-256 MISMATCH: sent %s, received %s (%s)\n", sourceHash.toHex().constData(),
                     received.isEmpty() ? "unreadable" : received.toHex().constData(), qPrintable(target));
        return -1;
    }
    QFile::remove(target);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) << 20;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/dev/shm");
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    QTemporaryDir dir(base + QStringLiteral("/ostrel-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;

    Peer a;
    Peer b;
    Create(a);
    Create(b);
    rtcDataChannelInit init {};
    const int dc = rtcCreateDataChannelEx(a.id, "files", &init);
    if (!OstrelBench::Negotiate(a, b))
        return 2;
    if (!WaitFor([&] { return rtcIsOpen(dc) && b.remoteChannel >= 0; })) {
        std::fprintf(stderr, "channel did not open\n");
        return 3;
    }
    rtcSetUserPointer(dc, static_cast<OstrelBench::LoopbackPeer*>(&a));
    rtcSetMessageCallback(dc, [](int, const char* data, int size, void* q) {
        if (FileTransferEngine* engine = OstrelBench::Of<Peer>(q)->engine.load(); engine && size >= 0)
            engine->OnMessage(QByteArray(data, size));
    });

    const QString source = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 6;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        for (uint64_t written = 0; written < total; written += block.size())
            file.write(block);
    }
    const QByteArray sourceHash = Sha256Of(source);
    if (sourceHash.isEmpty())
        return 6;

    auto engineA = std::make_unique<FileTransferEngine>(std::make_shared<Channel>(dc));
    auto engineB = std::make_unique<FileTransferEngine>(std::make_shared<Channel>(b.remoteChannel.load()));
    // Each run's Mbit/s: raw, a->b, b->a.
    std::vector<double> rates[3];
    for (int round = 0; round < rounds; ++round) {
        double roundRates[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int kind = (round + k) % 3;
            double seconds = -1;
            if (kind == 0) {
                seconds = RawSend(dc, b, total);
            } else {
                a.engine = engineA.get();
                b.engine = engineB.get();
                seconds = kind == 1 ? Transfer(*engineA, *engineB, source, sourceHash, dir.filePath(QStringLiteral("forward.bin")))
                                    : Transfer(*engineB, *engineA, source, sourceHash, dir.filePath(QStringLiteral("back.bin")));
                a.engine = nullptr;
                b.engine = nullptr;
            }
            if (seconds < 0) {
                std::fprintf(stderr, "round %d failed\n", round + 1);
                return 7;
            }
            roundRates[kind] = Rate(total, seconds);
            rates[kind].push_back(roundRates[kind]);
        }
        std::printf("round %d: raw %.0f Mbit/s, file a->b %.0f, file b->a %.0f (SHA-256 matched)\n", round + 1,
                    roundRates[0], roundRates[1], roundRates[2]);
    }

    const double raw = Median(rates[0]);
    const double forwardRate = Median(rates[1]);
    const double backRate = Median(rates[2]);
    std::printf("%llu MiB, median of %d rounds: raw channel %.0f Mbit/s; file a->b %.0f Mbit/s (%.2fx); "
                "file b->a %.0f Mbit/s (%.2fx)\n",
                static_cast<unsigned long long>(total >> 20), rounds, raw, forwardRate, forwardRate / raw, backRate,
                backRate / raw);
    engineA.reset();
    engineB.reset();
    rtcDeletePeerConnection(a.id);
    rtcDeletePeerConnection(b.id);
    return 0;
}
