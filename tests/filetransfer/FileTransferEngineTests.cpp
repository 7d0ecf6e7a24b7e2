#include "EngineFixture.h"
#include "FileTransferFixtures.h"

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/Sha256.h"

#include "contracts/Files/FileTransferProtocol.h"

#include "support/TestSupport.h"

#include "FileSide.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Contracts::Files::FolderEntry;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferPtr;
using Ostrel::Transport::FileTransferState;
using Ostrel::Transport::FolderListing;
using Ostrel::Transport::PartialReceipts;
using OstrelTest::FileTransferEngineProbe;
using Probe = OstrelTest::FileTransferEngineProbe;

namespace {

FileControl Record(const QString& type, const QUuid& id)
{
    FileControl control;
    control.Type = type;
    control.Id = id;
    return control;
}

QByteArray Frame(const QString& type, const QUuid& id)
{
    return FileTransferProtocol::Format(Record(type, id));
}

// Holds the processing thread inside the handling of one message until released.
class Gate {
public:
    explicit Gate(FileTransferEngine& engine)
    {
        const QUuid id = QUuid::createUuid();
        m_request = Probe::AddPendingRequest(engine, id);
        m_registration = m_request->Done().Register([this] {
            std::unique_lock lock(m_mutex);
            m_entered = true;
            m_signal.notify_all();
            m_signal.wait(lock, [&] { return m_released; });
        });
        engine.OnMessage(Frame(QStringLiteral("ok"), id));
        std::unique_lock lock(m_mutex);
        m_signal.wait(lock, [&] { return m_entered; });
    }
    ~Gate() { Release(); }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_signal.notify_all();
    }

private:
    std::shared_ptr<Ostrel::Transport::OneShot<std::optional<FileControl>>> m_request;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_entered = false;
    bool m_released = false;
    Ostrel::CancellationRegistration m_registration;
};

class FileTransferEngineTest : public OstrelTest::EngineFixture {
protected:
    // Waits until every message queued so far has been handled.
    void Flush()
    {
        const QUuid id = QUuid::createUuid();
        const auto marker = Probe::AddPendingRequest(*m_engine, id);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), id));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return marker->TryGet().has_value(); }));
    }
};

TEST_F(FileTransferEngineTest, BytesInFlightCapDropsDataFramesAndFailsIncomingTransfers)
{
    Ostrel::TestAgent::FileSide& peer = Peer();
    const FileTransferPtr incoming = Probe::AddIncoming(*m_engine, m_dir.path(), false);
    const FileTransferPtr outgoing = Probe::AddOutgoing(*m_engine);
    const QString part = Probe::PartPath(*incoming);
    QByteArray full(FileTransferEngine::MaxBytesInFlight, 'x');
    full[0] = FileTransferProtocol::DataMarker;

    {
        Gate gate(*m_engine);
        m_engine->OnMessage(full);
        EXPECT_EQ(Probe::BytesInFlight(*m_engine), FileTransferEngine::MaxBytesInFlight) << "exactly at the cap is queued";
    }
    Flush();
    EXPECT_EQ(incoming->State(), FileTransferState::Transferring);
    EXPECT_EQ(Probe::BytesInFlight(*m_engine), 0);

    const QUuid lateId = QUuid::createUuid();
    const auto late = Probe::AddPendingRequest(*m_engine, lateId);
    {
        Gate gate(*m_engine);
        m_engine->OnMessage(full);
        m_engine->OnMessage(QByteArray(1, FileTransferProtocol::DataMarker));
        EXPECT_EQ(Probe::BytesInFlight(*m_engine), FileTransferEngine::MaxBytesInFlight) << "one byte more is dropped";
        // Control frames beyond the cap still go through.
        const QByteArray ok = Frame(QStringLiteral("ok"), lateId);
        m_engine->OnMessage(ok);
        EXPECT_EQ(Probe::BytesInFlight(*m_engine), FileTransferEngine::MaxBytesInFlight + ok.size());
        EXPECT_EQ(incoming->State(), FileTransferState::Transferring) << "failed at the next processed message only";
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return late->TryGet().has_value(); }));
    EXPECT_EQ(late->TryGet().value()->Type, QStringLiteral("ok"));

    EXPECT_EQ(incoming->State(), FileTransferState::Failed);
    EXPECT_EQ(incoming->Error(), FileTransferEngine::ReceiveOverflow());
    EXPECT_EQ(incoming->Error()->Code, QStringLiteral("file_receive_overflow"));
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(outgoing->State(), FileTransferState::Transferring);
    EXPECT_FALSE(outgoing->Error());
    EXPECT_EQ(Probe::BytesInFlight(*m_engine), 0);

    const auto sent = m_channel->SentControls();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Type, QStringLiteral("error"));
    EXPECT_EQ(sent[0].Id, incoming->Id());
    ASSERT_TRUE(sent[0].Reason);
    EXPECT_EQ(sent[0].Reason->Code, QStringLiteral("file_receive_overflow"));
    EXPECT_EQ(peer.Received(), QStringList { QStringLiteral("error") });
}

TEST_F(FileTransferEngineTest, UnknownAndUnfitMessagesAreIgnoredWithoutAnswer)
{
    const FileTransferPtr incoming = Probe::AddIncoming(*m_engine, m_dir.path(), false);
    const QUuid unknown = QUuid::createUuid();
    const QByteArray messages[] = {
        FileTransferProtocol::FormatData(unknown, "data for nobody"),
        Frame(QStringLiteral("accept"), unknown),
        Frame(QStringLiteral("done"), unknown),
        Frame(QStringLiteral("cancel"), unknown),
        Frame(QStringLiteral("ok"), unknown),
        Frame(QStringLiteral("folders"), unknown),
        Frame(QStringLiteral("reject"), unknown),
        Frame(QStringLiteral("accept"), incoming->Id()),
        QByteArray("\x03junk"),
        QByteArray("\x00\x01\x02", 3),
        QByteArray(),
        QByteArray("\x01{not json"),
        QByteArray("\x01{\"v\":2,\"t\":\"hello\",\"id\":\"") + unknown.toByteArray(QUuid::WithoutBraces) + "\"}",
    };
    for (const QByteArray& message : messages)
        m_engine->OnMessage(message);
    Flush();
    EXPECT_TRUE(m_channel->Sent().isEmpty());
    EXPECT_EQ(incoming->State(), FileTransferState::Transferring);
    EXPECT_EQ(m_engine->Transfers().size(), 1);
    EXPECT_EQ(Probe::PeerCapabilities(*m_engine), 0);
    EXPECT_EQ(Probe::BytesInFlight(*m_engine), 0);
}

TEST_F(FileTransferEngineTest, PeersHelloWidensItsFlagsAndIsNotAnswered)
{
    FileControl hello = Record(QStringLiteral("hello"), QUuid::createUuid());
    hello.Capabilities = 5;
    m_engine->OnMessage(FileTransferProtocol::Format(hello));
    Flush();
    EXPECT_EQ(Probe::PeerCapabilities(*m_engine), 5);
    hello.Capabilities = 2;
    m_engine->OnMessage(FileTransferProtocol::Format(hello));
    Flush();
    EXPECT_EQ(Probe::PeerCapabilities(*m_engine), 7) << "only ever widened";
    EXPECT_TRUE(m_channel->Sent().isEmpty());
}

TEST_F(FileTransferEngineTest, AnswersCompleteTheirPendingEntries)
{
    const QUuid helloId = QUuid::createUuid();
    const auto hello = Probe::AddPendingRequest(*m_engine, helloId);
    FileControl answer = Record(QStringLiteral("hello"), helloId);
    answer.Capabilities = 3;
    m_engine->OnMessage(FileTransferProtocol::Format(answer));

    const QUuid refusedId = QUuid::createUuid();
    const auto refused = Probe::AddPendingRequest(*m_engine, refusedId);
    const auto fetchToo = Probe::AddPendingFetch(*m_engine, refusedId);
    m_engine->OnMessage(Frame(QStringLiteral("reject"), refusedId));

    const QUuid plainFetchId = QUuid::createUuid();
    const auto plainFetch = Probe::AddPendingFetch(*m_engine, plainFetchId);
    m_engine->OnMessage(Frame(QStringLiteral("reject"), plainFetchId));
    const QUuid reasonFetchId = QUuid::createUuid();
    const auto reasonFetch = Probe::AddPendingFetch(*m_engine, reasonFetchId);
    FileControl reject = Record(QStringLiteral("reject"), reasonFetchId);
    reject.Reason = CodedText(QStringLiteral("file_not_found"), QStringLiteral("Introuvable."));
    m_engine->OnMessage(FileTransferProtocol::Format(reject));

    struct ListingCase {
        const char* Label;
        std::optional<QList<FolderEntry>> Entries;
        std::optional<int64_t> Next;
        std::optional<CodedText> Reason;
        FolderListing Expected;
    };
    FolderEntry entry { QStringLiteral("a.txt"), QStringLiteral("/a.txt"), true, 3, std::nullopt };
    const CodedText denied(QStringLiteral("access_denied"), QStringLiteral("Accès refusé."));
    const ListingCase listingCases[] = {
        { "a page with a next offset", QList<FolderEntry> { entry }, 2000, std::nullopt,
          FolderListing { QStringLiteral("/"), { entry }, std::nullopt, 2000 } },
        { "an empty page is a success", QList<FolderEntry> {}, std::nullopt, std::nullopt,
          FolderListing { QStringLiteral("/"), {}, std::nullopt, std::nullopt } },
        { "no entries, no reason", std::nullopt, std::nullopt, std::nullopt,
          FolderListing { QStringLiteral("/"), {}, CodedText(QStringLiteral("folder_unreadable"), QStringLiteral("Dossier illisible.")), std::nullopt } },
        { "no entries, the peer's reason", std::nullopt, std::nullopt, denied, FolderListing { QStringLiteral("/"), {}, denied, std::nullopt } },
    };
    std::vector<std::shared_ptr<Ostrel::Transport::OneShot<FolderListing>>> listings;
    for (const ListingCase& c : listingCases) {
        const QUuid id = QUuid::createUuid();
        listings.push_back(Probe::AddPendingListing(*m_engine, id));
        FileControl folders = Record(QStringLiteral("folders"), id);
        folders.Folder = QStringLiteral("/");
        folders.Entries = c.Entries;
        folders.Next = c.Next;
        folders.Reason = c.Reason;
        m_engine->OnMessage(FileTransferProtocol::Format(folders));
    }
    Flush();

    ASSERT_TRUE(hello->TryGet().has_value());
    EXPECT_EQ(hello->TryGet().value()->Capabilities, 3);
    EXPECT_EQ(Probe::PeerCapabilities(*m_engine), 0) << "an answer is its waiter's to read";
    ASSERT_TRUE(refused->TryGet().has_value());
    EXPECT_EQ(refused->TryGet().value()->Type, QStringLiteral("reject"));
    EXPECT_FALSE(fetchToo->TryGet()) << "a reject that answers a request answers nothing else";
    ASSERT_TRUE(plainFetch->TryGet().has_value());
    EXPECT_EQ(plainFetch->TryGet().value()->Code, QStringLiteral("file_rejected_by_peer"));
    EXPECT_EQ(plainFetch->TryGet().value()->Text, QStringLiteral("Refusé par l'autre poste."));
    ASSERT_TRUE(reasonFetch->TryGet().has_value());
    EXPECT_EQ(reasonFetch->TryGet().value()->Code, QStringLiteral("file_not_found"));
    for (size_t i = 0; i < listings.size(); ++i) {
        const auto page = listings[i]->TryGet();
        ASSERT_TRUE(page) << listingCases[i].Label;
        EXPECT_EQ(page->Folder, listingCases[i].Expected.Folder) << listingCases[i].Label;
        EXPECT_EQ(page->Entries, listingCases[i].Expected.Entries) << listingCases[i].Label;
        EXPECT_EQ(page->Next, listingCases[i].Expected.Next) << listingCases[i].Label;
        ASSERT_EQ(page->Error.has_value(), listingCases[i].Expected.Error.has_value()) << listingCases[i].Label;
        if (page->Error) {
            EXPECT_EQ(page->Error->Code, listingCases[i].Expected.Error->Code) << listingCases[i].Label;
            EXPECT_EQ(page->Error->Text, listingCases[i].Expected.Error->Text) << listingCases[i].Label;
        }
    }
    EXPECT_TRUE(m_channel->Sent().isEmpty());
}

TEST_F(FileTransferEngineTest, CloseActsOnceAndDisposeKeepsTheFirstReason)
{
    const FileTransferPtr incoming = Probe::AddIncoming(*m_engine, m_dir.path(), true);
    const FileTransferPtr offered = Probe::AddOutgoing(*m_engine, FileTransferState::Offered);
    const FileTransferPtr finished = Probe::AddOutgoing(*m_engine, FileTransferState::Completed);
    const QString part = Probe::PartPath(*incoming);
    const CodedText first(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue."));

    m_engine->Close(first);
    m_engine->Close(CodedText(QStringLiteral("second"), QStringLiteral("Deuxième.")));
    m_engine->Dispose();

    EXPECT_TRUE(m_engine->IsClosed());
    for (const FileTransferPtr& transfer : { incoming, offered }) {
        EXPECT_EQ(transfer->State(), FileTransferState::Failed);
        EXPECT_EQ(transfer->Error(), first);
        EXPECT_EQ(ChangesOf(transfer), 1);
    }
    EXPECT_EQ(finished->State(), FileTransferState::Completed);
    EXPECT_EQ(ChangesOf(finished), 0);
    EXPECT_FALSE(QFile::exists(part)) << "no store: nothing is kept";
    EXPECT_TRUE(m_channel->Sent().isEmpty()) << "closing tells the peer nothing";
}

TEST_F(FileTransferEngineTest, CloseKeepsResumableDownloadsInTheStore)
{
    auto store = std::make_shared<PartialReceipts>();
    m_engine->SetReceipts(store);
    const FileTransferPtr resumable = Probe::AddIncoming(*m_engine, m_dir.path(), true, "resumable bytes", 5000);
    const FileTransferPtr plain = Probe::AddIncoming(*m_engine, m_dir.path(), false);
    const QString resumablePart = Probe::PartPath(*resumable);
    const QString plainPart = Probe::PartPath(*plain);

    m_engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("Perdue.")));

    EXPECT_EQ(resumable->State(), FileTransferState::Failed);
    EXPECT_EQ(plain->State(), FileTransferState::Failed);
    EXPECT_EQ(OstrelTest::ReadFile(resumablePart), QByteArray("resumable bytes"));
    EXPECT_FALSE(QFile::exists(plainPart));
    ASSERT_EQ(store->Count(), 1);
    const auto receipt = store->Take(resumable->Id());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->PartPath, resumablePart);
    EXPECT_EQ(receipt->TargetPath, QString(resumablePart).chopped(5));
    EXPECT_TRUE(receipt->Overwrite);
    EXPECT_EQ(receipt->Size, 5000);

    // The engine's end no longer owns the kept file.
    m_engine.reset();
    EXPECT_TRUE(QFile::exists(resumablePart));
}

// Fetches too: a caller without a time limit of its own must not hang on a dead link.
TEST_F(FileTransferEngineTest, CloseCompletesPendingListingsRequestsAndFetches)
{
    const auto listing = Probe::AddPendingListing(*m_engine, QUuid::createUuid());
    const QUuid requestId = QUuid::createUuid();
    const auto request = Probe::AddPendingRequest(*m_engine, requestId);
    const auto fetch = Probe::AddPendingFetch(*m_engine, QUuid::createUuid());
    const CodedText reason(QStringLiteral("file_link_lost"), QStringLiteral("Perdue."));

    m_engine->Close(reason);

    const FolderListing page = OstrelTest::Run(listing->WaitAsync());
    EXPECT_EQ(page, (FolderListing { std::nullopt, {}, reason, std::nullopt }));
    const auto refusal = OstrelTest::Run(request->WaitAsync());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Type, QStringLiteral("reject"));
    EXPECT_EQ(refusal->Id, requestId);
    EXPECT_EQ(refusal->Reason, reason);
    const auto fetched = fetch->TryGet();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, reason);
}

TEST_F(FileTransferEngineTest, MessagesAfterCloseAreNeitherQueuedNorCounted)
{
    m_engine->Close(CodedText(QStringLiteral("closed"), QStringLiteral("Fermé.")));
    const QUuid id = QUuid::createUuid();
    const auto request = Probe::AddPendingRequest(*m_engine, id);
    m_engine->OnMessage(Frame(QStringLiteral("ok"), id));
    m_engine->OnMessage(FileTransferProtocol::FormatData(id, "late data"));
    EXPECT_EQ(Probe::BytesInFlight(*m_engine), 0);
    m_engine->Dispose();
    EXPECT_FALSE(request->TryGet());
}

TEST_F(FileTransferEngineTest, QueuedMessagesAreStillHandledAfterClose)
{
    const QUuid id = QUuid::createUuid();
    const auto request = Probe::AddPendingRequest(*m_engine, id);
    {
        Gate gate(*m_engine);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), id));
        FileTransferEngine* engine = m_engine.get();
        std::thread closer([engine] { engine->Close(CodedText(QStringLiteral("closed"), QStringLiteral("Fermé."))); });
        closer.join();
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return request->TryGet().has_value(); }));
    // Close answered it first with its refusal; the queued "ok" then found it done.
    EXPECT_EQ(request->TryGet().value()->Type, QStringLiteral("reject"));
}

TEST_F(FileTransferEngineTest, DisposeWaitsForAStuckProcessingThreadAtMostTwoSeconds)
{
    auto gate = std::make_unique<Gate>(*m_engine);
    m_engine->Dispose();
    EXPECT_TRUE(m_engine->IsClosed());
    gate->Release();
    m_engine.reset();
    gate.reset();
}

TEST_F(FileTransferEngineTest, FailureWhileHandlingAMessageIsSkipped)
{
    const FileTransferPtr incoming = Probe::AddIncoming(*m_engine, m_dir.path(), false);
    bool thrown = false;
    QObject::connect(m_engine.get(), &FileTransferEngine::Changed, m_engine.get(),
        [&](FileTransferEngine*, const FileTransferPtr&) {
            if (!std::exchange(thrown, true))
                throw std::runtime_error("subscriber failure");
        },
        Qt::DirectConnection);
    {
        Gate gate(*m_engine);
        QByteArray full(FileTransferEngine::MaxBytesInFlight + 1, 'x');
        full[0] = FileTransferProtocol::DataMarker;
        m_engine->OnMessage(full);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), QUuid::createUuid()));
    }
    Flush();
    EXPECT_TRUE(thrown);
    EXPECT_EQ(incoming->State(), FileTransferState::Failed);
    EXPECT_EQ(Probe::BytesInFlight(*m_engine), 0);
}

TEST(FileTransferEngineConstructionTest, NullChannelOrFreeSpaceIsRefused)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { FileTransferEngine engine(nullptr); }), QStringLiteral("channel"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] {
        FileTransferEngine engine(std::make_shared<OstrelTest::MemoryChannel>(), FileTransferEngine::FreeSpace());
    }),
        QStringLiteral("freeSpace"));
}

} // namespace

namespace {

TEST(OneShotTest, FirstValueWinsAndAWaitEndsWithItsCancellation)
{
    Ostrel::Transport::OneShot<int> shot;
    Ostrel::CancellationTokenSource cancel;
    std::thread canceller([&] { cancel.Cancel(); });
    EXPECT_THROW(OstrelTest::Run(shot.WaitAsync(cancel.Token())), Ostrel::OperationCanceled);
    canceller.join();

    std::thread setter([&] { shot.TrySet(1); });
    EXPECT_EQ(OstrelTest::Run(shot.WaitAsync()), 1);
    setter.join();
    EXPECT_FALSE(shot.TrySet(2));
    EXPECT_EQ(shot.TryGet(), 1);
}

} // namespace

namespace {

TEST(Sha256Test, PiecesHashAsTheWhole)
{
    Ostrel::Transport::Sha256 hash;
    hash.Add("ab");
    hash.Add(QByteArrayView());
    hash.Add("c");
    EXPECT_EQ(hash.Finish().toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

} // namespace
