// A hostile peer's flood of offers through a real "files" channel: the rtc
// binding over the scripted stand-in for the library, messages copied in by
// the peer's receive callback as the library delivers them.
#include "FileTransferFixtures.h"

#include "shim/RtcShim.h"

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/RtcFileChannel.h"
#include "transport/Rtc.h"
#include "transport/RtcPeer.h"

#include "contracts/Files/FileTransferProtocol.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::DataChannelMessage;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferPtr;
using Ostrel::Transport::FileTransferState;
using Ostrel::Transport::RtcPeer;

namespace {

// A peer with the one channel the engine needs.
class FilesPeer : public RtcPeer {
public:
    FilesPeer()
        : RtcPeer(QStringList(), true)
    {
        m_files = Ostrel::Transport::Rtc::CreateDataChannelEx(PeerConnectionId(), QStringLiteral("files"),
            Ostrel::Transport::DataChannelInit::Reliable());
        Track(m_files);
    }
    ~FilesPeer() override { Dispose(); }
    int Files() const { return m_files; }

private:
    int m_files = -1;
};

// Heap bytes in use by the whole process, mapped blocks included.
int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
}

// An offer of about `bytes` bytes: a member the reader does not know pads it.
QByteArray PaddedOffer(const QUuid& id, qsizetype bytes)
{
    const QByteArray head = QByteArray("\x01{\"v\":1,\"t\":\"offer\",\"id\":\"") + id.toByteArray(QUuid::WithoutBraces)
        + "\",\"name\":\"f.txt\",\"size\":1,\"dest\":\"downloads\",\"pad\":\"";
    return head + QByteArray(std::max<qsizetype>(bytes - head.size() - 2, 0), 'p') + "\"}";
}

TEST(FileTransferFlood, OffersPastTheCapEndTheEngineAndHoldItsMemory)
{
    Ostrel::Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_RTC_SHIM_PATH));
    rtcShimReset();
    FilesPeer peer;
    const int files = peer.Files();
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        RtcShim::Get().open[files] = true;
    }
    auto engine = std::make_unique<FileTransferEngine>(std::make_shared<Ostrel::Transport::RtcFileChannel>(&peer));
    FileTransferEngine* raw = engine.get();
    QObject::connect(&peer, &RtcPeer::MessageReceived, &peer,
        [raw](const DataChannelMessage& message) {
            if (message.Label == QLatin1String("files"))
                raw->OnMessage(message.Data);
        },
        Qt::DirectConnection);

    // The first offer holds the processing thread, so that nothing drains:
    // the worst case of a disk or a subscriber slower than the link.
    const QUuid gateId = QUuid::createUuid();
    std::mutex mutex;
    std::condition_variable signal;
    bool entered = false, released = false;
    QObject::connect(raw, &FileTransferEngine::Changed, raw,
        [&](FileTransferEngine*, const FileTransferPtr& transfer) {
            if (transfer->Id() != gateId)
                return;
            std::unique_lock lock(mutex);
            entered = true;
            signal.notify_all();
            signal.wait(lock, [&] { return released; });
        },
        Qt::DirectConnection);
    std::atomic<int> faulted { 0 };
    QObject::connect(raw, &FileTransferEngine::Faulted, raw,
        [&](FileTransferEngine*, const CodedText&) { ++faulted; }, Qt::DirectConnection);

    const QByteArray gate = PaddedOffer(gateId, 200);
    RtcShim::FireMessage(files, gate.constData(), static_cast<int>(gate.size()));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(signal.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }

    constexpr qsizetype FrameBytes = 1048576;
    constexpr int Frames = 2 * FileTransferEngine::MaxBytesInFlight / FrameBytes;
    QByteArray frame = PaddedOffer(QUuid::createUuid(), FrameBytes);
    const qsizetype idAt = frame.indexOf("\"id\":\"") + 6;
    const int64_t before = HeapInUse();
    int64_t peak = 0;
    for (int i = 0; i < Frames; ++i) {
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        frame.replace(idAt, id.size(), id);
        RtcShim::FireMessage(files, frame.constData(), static_cast<int>(frame.size()));
        peak = std::max(peak, HeapInUse() - before);
    }
    // The cap and the frame in hand; a little room for the allocator's own books.
    EXPECT_LE(peak, FileTransferEngine::MaxBytesInFlight + FrameBytes + 4 * 1048576)
        << "the flood queued " << peak / 1048576 << " MiB";
    EXPECT_GE(peak, FileTransferEngine::MaxBytesInFlight - FrameBytes) << "the queue filled up to the cap";

    {
        std::lock_guard lock(mutex);
        released = true;
        signal.notify_all();
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return faulted.load() == 1; }));
    EXPECT_TRUE(engine->IsClosed());
    const FileTransferPtr held = engine->TryGetTransfer(gateId);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->State(), FileTransferState::Failed);
    EXPECT_EQ(held->Error(), FileTransferEngine::ReceiveOverflow());
    EXPECT_EQ(engine->Transfers().size(), 1) << "the queued offers were let go, not handled";
    EXPECT_LE(HeapInUse() - before, 8 * 1048576) << "and their memory with them";

    // The peer heard why, on the files channel.
    std::optional<FileControl> told;
    {
        std::lock_guard lock(RtcShim::Get().mutex);
        for (const RtcShim::Sent& sent : RtcShim::Get().sent) {
            FileControl control;
            if (sent.id == files && FileTransferProtocol::TryParseControl(QByteArray::fromStdString(sent.bytes), control)
                && control.Type == QStringLiteral("error") && control.Id == gateId)
                told = control;
        }
    }
    ASSERT_TRUE(told);
    ASSERT_TRUE(told->Reason);
    EXPECT_EQ(told->Reason->Code, QStringLiteral("file_receive_overflow"));

    // Later frames are refused at once.
    RtcShim::FireMessage(files, frame.constData(), static_cast<int>(frame.size()));
    EXPECT_LE(HeapInUse() - before, 8 * 1048576);

    engine.reset();
    peer.Dispose();
}

} // namespace
