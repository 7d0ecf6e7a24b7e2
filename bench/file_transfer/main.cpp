// Two peers on 127.0.0.1 with one reliable channel each way of use: first the
// raw channel figure (16 KiB messages, 1 MiB threshold), then a file sent by
// one engine and saved by the other, in both directions, from and to a tmpfs
// folder. Prints the three rates and the ratio of each transfer to the raw one.
//
//   file_transfer [megabytes=256] [folder=/dev/shm]
#include "transport/Files/FileTransferEngine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// Sends the file from one engine to the other and returns the seconds it took, or a negative value.
double Transfer(FileTransferEngine& from, FileTransferEngine& to, const QString& source, const QString& target)
{
    QObject::connect(&to, &FileTransferEngine::Offered, &to,
        [target](FileTransferEngine* engine, const Ostrel::Transport::FileTransferPtr& transfer) {
            engine->Accept(transfer->Id(), target, true);
        },
        Qt::DirectConnection);
    const auto start = std::chrono::steady_clock::now();
    const auto transfer = from.Send(source, QStringLiteral("downloads"), std::nullopt, QUuid::createUuid(), false);
    if (!WaitFor([&] { return !transfer->IsActive(); }, 600s) || transfer->State() != FileTransferState::Completed) {
        std::fprintf(stderr, "transfer did not complete: %s\n",
                     transfer->Error() ? qPrintable(transfer->Error()->Code) : "time");
        return -1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(&to, &FileTransferEngine::Offered, nullptr, nullptr);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) << 20;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/dev/shm");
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

    // The raw figure: the same channel, the same message size and threshold.
    const std::vector<char> message(16384, 'b');
    auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (sent < total) {
        if (rtcGetBufferedAmount(dc) > 1048576) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        if (rtcSendMessage(dc, message.data(), static_cast<int>(message.size())) < 0)
            return 4;
        sent += message.size();
    }
    if (!WaitFor([&] { return b.received >= total; }, 300s))
        return 5;
    const double raw = Rate(total, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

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

    auto engineA = std::make_unique<FileTransferEngine>(std::make_shared<Channel>(dc));
    auto engineB = std::make_unique<FileTransferEngine>(std::make_shared<Channel>(b.remoteChannel.load()));
    a.engine = engineA.get();
    b.engine = engineB.get();
    const double forward = Transfer(*engineA, *engineB, source, dir.filePath(QStringLiteral("forward.bin")));
    if (forward < 0)
        return 7;
    const double back = Transfer(*engineB, *engineA, source, dir.filePath(QStringLiteral("back.bin")));
    if (back < 0)
        return 7;
    a.engine = nullptr;
    b.engine = nullptr;

    const double forwardRate = Rate(total, forward);
    const double backRate = Rate(total, back);
    std::printf("%llu MiB: raw channel %.0f Mbit/s; file a->b %.0f Mbit/s (%.2fx); file b->a %.0f Mbit/s (%.2fx)\n",
                static_cast<unsigned long long>(total >> 20), raw, forwardRate, forwardRate / raw, backRate, backRate / raw);
    engineA.reset();
    engineB.reset();
    rtcDeletePeerConnection(a.id);
    rtcDeletePeerConnection(b.id);
    return 0;
}
