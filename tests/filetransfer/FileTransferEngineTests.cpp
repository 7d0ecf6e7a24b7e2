/*
 * Drives a file transfer engine with frames, many of them written by the test itself, and checks
 * what it does with its transfers, its waiting requests and its peer. OnMessage only queues a
 * frame and the engine's own thread handles it later, so tests hold that thread with a Gate to
 * fill the queue, and call Flush or wait for a state before they check. Requests are answered
 * under the id of the control frame they sent, which the channel records. The last tests cover two
 * helpers: a value that can be set once, and a hash fed in pieces.
 */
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

#include <atomic>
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
using OstrelTest::Gate;

namespace {

// The other members keep their defaults; a test fills in what the type needs before it formats the
// record.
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

// A file over 4 GiB, sparse: this side offers it only to a peer that announced large files.
QString LargeFile(const QTemporaryDir& dir)
{
    // The random part keeps the names apart when one test makes several large files in the same
    // folder.
    const QString path = dir.filePath(QStringLiteral("large-%1.bin").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(FileTransferProtocol::MaxSmallFileSize + 1))
        return QString();
    return path;
}

class FileTransferEngineTest : public OstrelTest::EngineFixture {
protected:
    // Waits until every message queued so far has been handled.
    void Flush() { ASSERT_TRUE(OstrelTest::Flush(*m_engine, *m_channel)); }

    // Whether the engine takes the peer for one that accepts files over 4 GiB
    // (the large-files flag among the peer's capabilities); offers one when it does.
    bool OffersLargeFiles()
    {
        // Send refuses such a file by throwing, so the exception is the answer "no". When the
        // answer is "yes" an offer has really been made, which is why the tests ask only after
        // their checks on the sent frames.
        const QString path = LargeFile(m_dir);
        try {
            m_engine->Send(path, QStringLiteral("downloads"), std::nullopt, QUuid::createUuid(), false);
            return true;
        } catch (const Ostrel::InvalidOperation&) {
            return false;
        }
    }

    // Made from members of the base class, which exist before this one and are destroyed after it.
    OstrelTest::TransferMaker m_maker { *m_engine, *m_channel, m_dir.path() };
};

// Bytes that bring the engine's queue to exactly the cap: filler the engine
// ignores, then 100 bytes of the transfer's file last, so that the transfer's
// count shows when the queue has drained.
void FillToTheCap(FileTransferEngine& engine, const FileTransferPtr& transfer, QByteArray& filler)
{
    const QByteArray last = FileTransferProtocol::FormatData(transfer->Id(), QByteArray(100, 'd'));
    // The two frames add up to MaxBytesInFlight exactly. The caller keeps the filler between
    // calls, so it is built only when its size does not fit yet. Its first byte marks it as a data
    // frame, but the x's after it name no transfer.
    if (filler.size() != FileTransferEngine::MaxBytesInFlight - last.size()) {
        filler = QByteArray(FileTransferEngine::MaxBytesInFlight - last.size(), 'x');
        filler[0] = FileTransferProtocol::DataMarker;
    }
    engine.OnMessage(filler);
    engine.OnMessage(last);
}

TEST_F(FileTransferEngineTest, BytesInFlightCapDropsDataFramesAndFailsIncomingTransfers)
{
    const FileTransferPtr incoming = m_maker.Receiving(false);
    const FileTransferPtr outgoing = m_maker.Sending(FileTransferState::Transferring);
    ASSERT_TRUE(incoming && outgoing);
    const QString part = m_maker.TargetOf(incoming) + QStringLiteral(".part");
    ASSERT_TRUE(QFile::exists(part));
    auto request = m_engine->CreateFolderAsync(QStringLiteral("/parent"), QStringLiteral("child"));
    // The call has sent its frame by the time it returns, so the last control sent carries the
    // request's id. It has to be read before the list is cleared.
    const QUuid requestId = m_channel->SentControls().last().Id;
    m_channel->ClearSent();
    QByteArray filler;

    // Exactly at the cap is queued: nothing was dropped, so nothing fails, and
    // what was taken from the queue is counted off again.
    for (int round = 1; round <= 2; ++round) {
        {
            // While the gate is held the engine's thread takes nothing from the queue, so both
            // frames lie in it together and reach the cap. The end of the scope lets the thread go
            // on.
            Gate gate(*m_engine, *m_channel);
            ASSERT_TRUE(gate.Entered());
            FillToTheCap(*m_engine, incoming, filler);
        }
        // The transfer starts with the 13 bytes of "partial bytes", so the rounds end at 113 and
        // 213. Round 2 can succeed only if the bytes of round 1 were counted off.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return incoming->Transferred() == 13 + 100 * round; })) << "round " << round;
        EXPECT_EQ(incoming->State(), FileTransferState::Transferring) << "round " << round;
    }

    {
        Gate gate(*m_engine, *m_channel);
        FillToTheCap(*m_engine, incoming, filler);
        // The queue is full to the last byte, so even a frame of one byte is too much. The drop
        // itself changes no state here; the transfer is failed later, on the engine's thread.
        m_engine->OnMessage(QByteArray(1, FileTransferProtocol::DataMarker)); // one byte more: dropped
        EXPECT_EQ(incoming->State(), FileTransferState::Transferring) << "failed at the next processed message only";
    }
    ASSERT_TRUE(m_maker.WaitFor(incoming, FileTransferState::Failed));
    // The loss is acted on when the next queued message is processed, here the filler. The 100
    // bytes behind it then find the transfer failed, so the count stays at 13 + 2 x 100.
    EXPECT_EQ(incoming->Transferred(), 213) << "the queued bytes came too late";
    EXPECT_EQ(incoming->Error(), FileTransferEngine::ReceiveOverflow());
    EXPECT_EQ(incoming->Error()->Code, QStringLiteral("file_receive_overflow"));
    EXPECT_FALSE(QFile::exists(part));
    // Requests and outgoing transfers are not affected.
    m_engine->OnMessage(Frame(QStringLiteral("ok"), requestId));
    EXPECT_EQ(OstrelTest::Run(std::move(request)).Path, QStringLiteral("/parent"));
    EXPECT_EQ(outgoing->State(), FileTransferState::Transferring);
    EXPECT_FALSE(outgoing->Error());
    EXPECT_FALSE(m_engine->IsClosed());

    const auto sent = m_channel->SentControls();
    // The list was cleared before the rounds, so the error for the download is all that the engine
    // has sent since.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Type, QStringLiteral("error"));
    EXPECT_EQ(sent[0].Id, incoming->Id());
    ASSERT_TRUE(sent[0].Reason);
    EXPECT_EQ(sent[0].Reason->Code, QStringLiteral("file_receive_overflow"));

    // The dropped byte was never counted: a later download takes a full cap again.
    const FileTransferPtr later = m_maker.Receiving(false);
    ASSERT_TRUE(later);
    {
        Gate gate(*m_engine, *m_channel);
        FillToTheCap(*m_engine, later, filler);
    }
    // This is 13 + 100. Had the dropped byte stayed in the count, this full load would have been
    // one byte over the cap.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return later->Transferred() == 113; }));
    EXPECT_EQ(later->State(), FileTransferState::Transferring);
}

// The cap holds for control frames too: one that would pass it is not dropped
// in silence; the engine ends every transfer and request with the overflow
// reason, tells the peer, closes, and takes nothing more.
TEST_F(FileTransferEngineTest, ControlFramesPastTheCapEndTheEngine)
{
    const FileTransferPtr incoming = m_maker.Receiving(false);
    const FileTransferPtr outgoing = m_maker.Sending(FileTransferState::Transferring);
    ASSERT_TRUE(incoming && outgoing);
    auto request = m_engine->RenameAsync(QStringLiteral("/a"), QStringLiteral("b"));
    const QUuid requestId = m_channel->SentControls().last().Id;
    std::atomic<int> faulted { 0 };
    std::optional<CodedText> faultReason;
    // The direct connection runs the handler on the thread that raises the signal. The reason is
    // stored before the counter goes up, so a test that has seen 1 can read the reason.
    QObject::connect(m_engine.get(), &FileTransferEngine::Faulted, m_engine.get(),
        [&](FileTransferEngine* engine, const CodedText& reason) {
            EXPECT_EQ(engine, m_engine.get());
            faultReason = reason;
            ++faulted;
        },
        Qt::DirectConnection);
    m_channel->ClearSent();

    // A control frame that reaches the cap exactly is still taken.
    const QUuid first = m_channel->NewMark(false);
    // Filler and request together make exactly the cap. The answer to the request, which WaitMark
    // sees, proves that the frame was taken and handled.
    const QByteArray firstRequest = OstrelTest::BrowseRequest(first);
    QByteArray filler(FileTransferEngine::MaxBytesInFlight - firstRequest.size(), 'x');
    filler[0] = FileTransferProtocol::DataMarker;
    const QUuid after = m_channel->NewMark(false);
    {
        Gate gate(*m_engine, *m_channel);
        m_engine->OnMessage(filler);
        m_engine->OnMessage(firstRequest);
    }
    ASSERT_TRUE(m_channel->WaitMark(first));
    EXPECT_FALSE(m_engine->IsClosed());

    // This leaves 10 bytes of room. The "ok" frame carries an id of 36 characters besides its
    // other text, so it cannot fit.
    filler = QByteArray(FileTransferEngine::MaxBytesInFlight - 10, 'x');
    filler[0] = FileTransferProtocol::DataMarker;
    {
        Gate gate(*m_engine, *m_channel);
        m_engine->OnMessage(filler);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), requestId)); // past the cap
        m_engine->OnMessage(OstrelTest::BrowseRequest(after)); // no longer taken
        EXPECT_FALSE(m_engine->IsClosed()) << "the engine ends on its own thread";
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return faulted.load() == 1; }));
    EXPECT_TRUE(m_engine->IsClosed());
    EXPECT_EQ(faultReason, FileTransferEngine::ReceiveOverflow());
    for (const FileTransferPtr& transfer : { incoming, outgoing }) {
        EXPECT_EQ(transfer->State(), FileTransferState::Failed);
        EXPECT_EQ(transfer->Error(), FileTransferEngine::ReceiveOverflow());
    }
    EXPECT_FALSE(QFile::exists(m_maker.TargetOf(incoming) + QStringLiteral(".part")));
    const auto renamed = OstrelTest::Run(std::move(request));
    EXPECT_EQ(renamed.Error, FileTransferEngine::ReceiveOverflow()) << "the \"ok\" past the cap was not taken";

    // Gathered by id, so the check does not depend on which transfer the peer is told about first.
    QHash<QUuid, QString> told;
    for (const FileControl& control : m_channel->SentControls()) {
        if (control.Type == QStringLiteral("error") && control.Reason)
            told.insert(control.Id, control.Reason->Code);
    }
    EXPECT_EQ(told.value(incoming->Id()), QStringLiteral("file_receive_overflow"));
    EXPECT_EQ(told.value(outgoing->Id()), QStringLiteral("file_receive_overflow"));
    EXPECT_FALSE(m_channel->WaitMark(after, std::chrono::milliseconds(50))) << "nothing queued after the overflow is handled";

    // Closed for good: later frames are not taken, the owner's Close changes nothing.
    m_engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("Perdue.")));
    EXPECT_EQ(incoming->Error(), FileTransferEngine::ReceiveOverflow());
    m_engine->Dispose();
    EXPECT_EQ(faulted.load(), 1);
}

TEST_F(FileTransferEngineTest, UnknownAndUnfitMessagesAreIgnoredWithoutAnswer)
{
    const FileTransferPtr incoming = m_maker.Receiving(false);
    ASSERT_TRUE(incoming);
    m_channel->ClearSent();
    const QUuid unknown = QUuid::createUuid();
    // The rows hold known types under an unknown id, an "accept" for a transfer this side
    // receives, odd first bytes, an empty message, broken JSON and a hello of version 2. The row
    // of three bytes passes its length, because the constructor would otherwise stop at the
    // leading zero byte. The hello announces 4, the large-files flag, so it is the version that
    // must keep it from taking effect.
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
        QByteArray("\x01{\"v\":2,\"t\":\"hello\",\"caps\":4,\"id\":\"") + unknown.toByteArray(QUuid::WithoutBraces) + "\"}",
    };
    for (const QByteArray& message : messages)
        m_engine->OnMessage(message);
    // A check that nothing happened means something only once the queue has been worked off.
    Flush();
    EXPECT_TRUE(m_channel->Sent().isEmpty());
    EXPECT_EQ(incoming->State(), FileTransferState::Transferring);
    EXPECT_EQ(incoming->Transferred(), QByteArray("partial bytes").size());
    EXPECT_EQ(m_engine->Transfers().size(), 1);
    EXPECT_FALSE(OffersLargeFiles()) << "a hello of another version widens nothing";
}

TEST_F(FileTransferEngineTest, PeersHelloWidensItsFlagsAndIsNotAnswered)
{
    FileControl hello = Record(QStringLiteral("hello"), QUuid::createUuid());
    // The flags are bits, and large files are 4: 5 is 4 + 1 and has it, 2 does not. A hello adds
    // its flags to those already known, so 4 is still set after the second one.
    hello.Capabilities = 5;
    m_engine->OnMessage(FileTransferProtocol::Format(hello));
    hello.Capabilities = 2;
    m_engine->OnMessage(FileTransferProtocol::Format(hello));
    Flush();
    EXPECT_TRUE(m_channel->Sent().isEmpty());
    EXPECT_TRUE(OffersLargeFiles()) << "a later hello without the flag does not narrow";
}

TEST_F(FileTransferEngineTest, AnswersCompleteTheirPendingEntries)
{
    auto hello = m_engine->HelloAsync();
    // Each answer below goes under the id of the last control sent, so it must be built before the
    // next request is made. The 3 is 2 + 1 and lacks the large-files flag; it comes back as the
    // result of the hello.
    FileControl answer = Record(QStringLiteral("hello"), m_channel->SentControls().last().Id);
    answer.Capabilities = 3;
    m_engine->OnMessage(FileTransferProtocol::Format(answer));

    // A hello that answers another request is that request's answer: it
    // refuses the operation and widens nothing.
    auto helloForMkdir = m_engine->CreateFolderAsync(QStringLiteral("/a"), QStringLiteral("b"));
    FileControl misplaced = Record(QStringLiteral("hello"), m_channel->SentControls().last().Id);
    misplaced.Capabilities = 4;
    m_engine->OnMessage(FileTransferProtocol::Format(misplaced));

    // A reject under the id of a request and of a fetch answers the request only.
    auto refused = m_engine->DeleteAsync(QStringLiteral("/x"), false);
    const QUuid refusedId = m_channel->SentControls().last().Id;
    Ostrel::CancellationTokenSource stopFetch;
    // Shares its id with the delete on purpose. The reject completes the delete and leaves the
    // fetch waiting, which the cancel further down shows: the fetch then ends as cancelled, not as
    // refused.
    auto fetchToo = m_engine->FetchAsync(QStringLiteral("/x"), m_dir.filePath(QStringLiteral("x")), false, refusedId, stopFetch.Token());
    m_engine->OnMessage(Frame(QStringLiteral("reject"), refusedId));

    // A reject without a reason gets the engine's own code and text, while one with a reason
    // passes on the peer's code.
    const QUuid plainFetchId = QUuid::createUuid();
    auto plainFetch = m_engine->FetchAsync(QStringLiteral("/p"), m_dir.filePath(QStringLiteral("p")), false, plainFetchId);
    m_engine->OnMessage(Frame(QStringLiteral("reject"), plainFetchId));
    const QUuid reasonFetchId = QUuid::createUuid();
    auto reasonFetch = m_engine->FetchAsync(QStringLiteral("/r"), m_dir.filePath(QStringLiteral("r")), false, reasonFetchId);
    FileControl reject = Record(QStringLiteral("reject"), reasonFetchId);
    reject.Reason = CodedText(QStringLiteral("file_not_found"), QStringLiteral("Introuvable."));
    m_engine->OnMessage(FileTransferProtocol::Format(reject));

    // Entries decides the outcome: a list, even an empty one, is a success, and no list is an
    // error. The error is the peer's reason if there is one, otherwise "folder_unreadable".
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
    std::vector<QCoro::Task<FolderListing>> listings;
    // The answers name "/" although "/asked" was requested, so the results show that the peer's
    // folder is the one reported. The calls are stored in the order of the cases, because the
    // checks pair them by index.
    for (const ListingCase& c : listingCases) {
        listings.push_back(m_engine->BrowseAsync(QStringLiteral("/asked"), 0));
        FileControl folders = Record(QStringLiteral("folders"), m_channel->SentControls().last().Id);
        folders.Folder = QStringLiteral("/");
        folders.Entries = c.Entries;
        folders.Next = c.Next;
        folders.Reason = c.Reason;
        m_engine->OnMessage(FileTransferProtocol::Format(folders));
    }
    Flush();
    const auto sentBefore = m_channel->Sent().size();

    EXPECT_EQ(OstrelTest::Run(std::move(hello)), 3);
    const auto mkdir = OstrelTest::Run(std::move(helloForMkdir));
    EXPECT_FALSE(mkdir.Path);
    ASSERT_TRUE(mkdir.Error);
    EXPECT_EQ(mkdir.Error->Code, QStringLiteral("file_rejected_by_peer"));
    const auto deleted = OstrelTest::Run(std::move(refused));
    ASSERT_TRUE(deleted.Error);
    EXPECT_EQ(deleted.Error->Code, QStringLiteral("file_rejected_by_peer"));
    // No answer will come for this fetch any more, so without the cancel the next line would wait
    // for good.
    stopFetch.Cancel();
    EXPECT_THROW(OstrelTest::Run(std::move(fetchToo)), Ostrel::OperationCanceled) << "a reject that answers a request answers nothing else";
    const auto plain = OstrelTest::Run(std::move(plainFetch));
    ASSERT_TRUE(plain.Error);
    EXPECT_EQ(plain.Error->Code, QStringLiteral("file_rejected_by_peer"));
    EXPECT_EQ(plain.Error->Text, QStringLiteral("Refusé par l'autre poste."));
    const auto withReason = OstrelTest::Run(std::move(reasonFetch));
    ASSERT_TRUE(withReason.Error);
    EXPECT_EQ(withReason.Error->Code, QStringLiteral("file_not_found"));
    for (size_t i = 0; i < listings.size(); ++i) {
        const FolderListing page = OstrelTest::Run(std::move(listings[i]));
        EXPECT_EQ(page.Folder, listingCases[i].Expected.Folder) << listingCases[i].Label;
        EXPECT_EQ(page.Entries, listingCases[i].Expected.Entries) << listingCases[i].Label;
        EXPECT_EQ(page.Next, listingCases[i].Expected.Next) << listingCases[i].Label;
        ASSERT_EQ(page.Error.has_value(), listingCases[i].Expected.Error.has_value()) << listingCases[i].Label;
        if (page.Error) {
            EXPECT_EQ(page.Error->Code, listingCases[i].Expected.Error->Code) << listingCases[i].Label;
            EXPECT_EQ(page.Error->Text, listingCases[i].Expected.Error->Text) << listingCases[i].Label;
        }
    }
    EXPECT_EQ(m_channel->Sent().size(), sentBefore) << "answers are not answered";
    EXPECT_FALSE(OffersLargeFiles()) << "neither answer widened the peer's flags";
}

// A control frame written by hand: the given type and id, then the members.
QByteArray Raw(const char* type, const QUuid& id, const QByteArray& members)
{
    // The members bring their own leading comma, so none at all still gives valid JSON. With
    // ,"next":-1 and type "ok" the text is {"v":1,"t":"ok","id":"...","next":-1} behind the marker
    // byte.
    return QByteArray("\x01{\"v\":1,\"t\":\"") + type + "\",\"id\":\"" + id.toByteArray(QUuid::WithoutBraces) + "\"" + members + "}";
}

// An answer that names a waiting request but fails the reader's checks ends
// that request at once, instead of leaving it to the caller's time limit.
TEST_F(FileTransferEngineTest, UnreadableAnswersEndTheirRequestsAtOnce)
{
    using Call = QCoro::Task<std::optional<CodedText>> (*)(FileTransferEngine&, QUuid, Ostrel::CancellationToken);
    // Start is a plain function pointer, so the lambdas below may capture nothing. That also suits
    // coroutines: a capture would live in the lambda object, while parameters are kept in the
    // coroutine's own frame. Each lambda reduces its call to the error, so one loop can check
    // results of different types.
    struct Case {
        const char* Label;
        Call Start;
        bool Fetch; // the request's id is the caller's
        const char* Type;
        QByteArray Members;
    };
    const Call browse = [](FileTransferEngine& e, QUuid, Ostrel::CancellationToken t) -> QCoro::Task<std::optional<CodedText>> {
        co_return (co_await e.BrowseAsync(QStringLiteral("/"), 0, t)).Error;
    };
    const Call walk = [](FileTransferEngine& e, QUuid, Ostrel::CancellationToken t) -> QCoro::Task<std::optional<CodedText>> {
        co_return (co_await e.WalkAsync(QStringLiteral("/"), 0, t)).Error;
    };
    const Call mkdir = [](FileTransferEngine& e, QUuid, Ostrel::CancellationToken t) -> QCoro::Task<std::optional<CodedText>> {
        co_return (co_await e.CreateFolderAsync(QStringLiteral("/"), QStringLiteral("n"), t)).Error;
    };
    const Call remove = [](FileTransferEngine& e, QUuid, Ostrel::CancellationToken t) -> QCoro::Task<std::optional<CodedText>> {
        co_return (co_await e.DeleteAsync(QStringLiteral("/f"), false, t)).Error;
    };
    const Call fetch = [](FileTransferEngine& e, QUuid id, Ostrel::CancellationToken t) -> QCoro::Task<std::optional<CodedText>> {
        co_return (co_await e.FetchAsync(QStringLiteral("/f"), QStringLiteral("/tmp/never-saved"), false, id, t)).Error;
    };
    // Version, type and id are right in each frame, so the waiting request can still be found;
    // what follows them is wrong or lacks a needed member.
    const Case cases[] = {
        { "a listing with an entry that is none", browse, false, "folders", R"(,"entries":[{"name":5}])" },
        { "a walk page whose entries are a number", walk, false, "folders", R"(,"entries":7)" },
        { "an ok with a negative next", mkdir, false, "ok", R"(,"next":-1)" },
        { "a reject whose reason is far too long", remove, false, "reject", R"(,"reason":")" + QByteArray(400, 'r') + "\"" },
        { "a fetch's reject with a negative next", fetch, true, "reject", R"(,"next":-1)" },
        { "a fetch's offer without a name", fetch, true, "offer", R"(,"size":3)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Ostrel::CancellationTokenSource limit;
        // If the engine left the request waiting, the token would end it after 5 seconds and Run
        // would throw. The test then fails with "still waiting" instead of hanging.
        limit.CancelAfter(std::chrono::seconds(5));
        const QUuid fetchId = QUuid::createUuid();
        auto call = c.Start(*m_engine, fetchId, limit.Token());
        // A fetch waits under the id its caller chose; the other calls make their own, which is
        // read from the frame just sent.
        const QUuid id = c.Fetch ? fetchId : m_channel->SentControls().last().Id;
        m_engine->OnMessage(Raw(c.Type, id, c.Members));
        std::optional<CodedText> error;
        ASSERT_NO_THROW(error = OstrelTest::Run(std::move(call))) << "still waiting";
        EXPECT_EQ(error, FileTransferEngine::UnreadableAnswer());
        if (c.Fetch) {
            // A readable offer after the failure is an ordinary offer, not saved for the caller.
            m_engine->OnMessage(Raw("offer", id, R"(,"name":"f","size":3)"));
            Flush();
            // The failed fetch no longer claims the id, so the offer becomes a transfer that waits
            // to be accepted.
            const FileTransferPtr late = m_engine->TryGetTransfer(id);
            ASSERT_TRUE(late);
            EXPECT_EQ(late->State(), FileTransferState::Offered);
        }
    }
    EXPECT_EQ(FileTransferEngine::UnreadableAnswer().Code, QStringLiteral("file_answer_unreadable"));

    // The handshake ends at once too, without flags.
    Ostrel::CancellationTokenSource limit;
    limit.CancelAfter(std::chrono::seconds(5));
    auto hello = m_engine->HelloAsync(limit.Token());
    m_engine->OnMessage(Raw("hello", m_channel->SentControls().last().Id, R"(,"caps":"6")"));
    // Starts at -1 so that the 0 must come from the call. The frame gives its flags as the text
    // "6" instead of a number, and none of them may be taken from it.
    int32_t flags = -1;
    ASSERT_NO_THROW(flags = OstrelTest::Run(std::move(hello))) << "still waiting";
    EXPECT_EQ(flags, 0);

    // Unreadable answers that name nothing waiting are ignored, as before.
    m_channel->ClearSent();
    m_engine->OnMessage(Raw("folders", QUuid::createUuid(), R"(,"entries":7)"));
    m_engine->OnMessage(Raw("ok", QUuid::createUuid(), R"(,"next":-1)"));
    Flush();
    EXPECT_TRUE(m_channel->Sent().isEmpty());
}

TEST_F(FileTransferEngineTest, CloseActsOnceAndDisposeKeepsTheFirstReason)
{
    const FileTransferPtr incoming = m_maker.Receiving(true);
    const FileTransferPtr offered = m_maker.Sending(FileTransferState::Offered);
    const FileTransferPtr finished = m_maker.Sending(FileTransferState::Completed);
    ASSERT_TRUE(incoming && offered && finished);
    const QString part = m_maker.TargetOf(incoming) + QStringLiteral(".part");
    const CodedText first(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue."));
    m_channel->ClearSent();
    // Bringing the transfers into their states may already have raised changes, so only the
    // difference from here on counts.
    const int incomingBefore = ChangesOf(incoming), offeredBefore = ChangesOf(offered), finishedBefore = ChangesOf(finished);

    m_engine->Close(first);
    m_engine->Close(CodedText(QStringLiteral("second"), QStringLiteral("Deuxième.")));
    // The second Close and Dispose meet a closed engine: the open transfers change once, not three
    // times, and keep the first reason. The finished one does not change at all.
    m_engine->Dispose();

    EXPECT_TRUE(m_engine->IsClosed());
    EXPECT_EQ(incoming->State(), FileTransferState::Failed);
    EXPECT_EQ(incoming->Error(), first);
    EXPECT_EQ(ChangesOf(incoming), incomingBefore + 1);
    EXPECT_EQ(offered->State(), FileTransferState::Failed);
    EXPECT_EQ(offered->Error(), first);
    EXPECT_EQ(ChangesOf(offered), offeredBefore + 1);
    EXPECT_EQ(finished->State(), FileTransferState::Completed);
    EXPECT_EQ(ChangesOf(finished), finishedBefore);
    EXPECT_FALSE(QFile::exists(part)) << "no store: nothing is kept";
    EXPECT_TRUE(m_channel->Sent().isEmpty()) << "closing tells the peer nothing";
}

TEST_F(FileTransferEngineTest, CloseKeepsResumableDownloadsInTheStore)
{
    auto store = std::make_shared<PartialReceipts>();
    m_engine->SetReceipts(store);
    // Of the 5000 bytes announced only the 15 of "resumable bytes" arrive, so the download is
    // still open when Close comes. The receipt must carry the full size, not what has arrived.
    const FileTransferPtr resumable = m_maker.Receiving(true, "resumable bytes", 5000);
    const FileTransferPtr plain = m_maker.Receiving(false);
    ASSERT_TRUE(resumable && plain);
    const QString resumablePart = m_maker.TargetOf(resumable) + QStringLiteral(".part");
    const QString plainPart = m_maker.TargetOf(plain) + QStringLiteral(".part");
    ASSERT_TRUE(QFile::exists(plainPart));

    m_engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("Perdue.")));

    EXPECT_EQ(resumable->State(), FileTransferState::Failed);
    EXPECT_EQ(plain->State(), FileTransferState::Failed);
    EXPECT_EQ(OstrelTest::ReadFile(resumablePart), QByteArray("resumable bytes"));
    EXPECT_FALSE(QFile::exists(plainPart));
    ASSERT_EQ(store->Count(), 1);
    // The receipt is found under the transfer's id and holds what a later resume needs: both
    // paths, the overwrite choice and the size.
    const auto receipt = store->Take(resumable->Id());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->PartPath, resumablePart);
    EXPECT_EQ(receipt->TargetPath, m_maker.TargetOf(resumable));
    EXPECT_TRUE(receipt->Overwrite);
    EXPECT_EQ(receipt->Size, 5000);

    // The engine's end no longer owns the kept file.
    m_engine.reset();
    EXPECT_TRUE(QFile::exists(resumablePart));
}

// Fetches too: a caller without a time limit of its own must not hang on a dead link.
TEST_F(FileTransferEngineTest, CloseCompletesPendingListingsRequestsAndFetches)
{
    auto listing = m_engine->BrowseAsync(QStringLiteral("/"), 0);
    auto request = m_engine->RenameAsync(QStringLiteral("/a"), QStringLiteral("b"));
    auto hello = m_engine->HelloAsync();
    const QUuid fetchId = QUuid::createUuid();
    auto fetch = m_engine->FetchAsync(QStringLiteral("/f"), m_dir.filePath(QStringLiteral("f")), false, fetchId);
    const CodedText reason(QStringLiteral("file_link_lost"), QStringLiteral("Perdue."));

    m_engine->Close(reason);

    // Each kind of call ends in its own form. The listing names no folder, not even the one asked
    // for, the hello has no place for a reason and gives 0 flags, and the fetch returns the
    // caller's id with the reason.
    EXPECT_EQ(OstrelTest::Run(std::move(listing)), (FolderListing { std::nullopt, {}, reason, std::nullopt }));
    EXPECT_EQ(OstrelTest::Run(std::move(request)), Ostrel::Transport::FileOperationResult::Failed(reason));
    EXPECT_EQ(OstrelTest::Run(std::move(hello)), 0);
    EXPECT_EQ(OstrelTest::Run(std::move(fetch)), (Ostrel::Transport::FileFetch { fetchId, reason }));
}

// Not queued: the peer's request after Close is never answered.
TEST_F(FileTransferEngineTest, MessagesAfterCloseAreNotQueued)
{
    m_engine->Close(CodedText(QStringLiteral("closed"), QStringLiteral("Fermé.")));
    const QUuid mark = m_channel->NewMark(false);
    m_engine->OnMessage(OstrelTest::BrowseRequest(mark));
    m_engine->OnMessage(FileTransferProtocol::FormatData(mark, "late data"));
    // Dispose waits for the engine's thread, so a frame queued by mistake would have its chance to
    // be answered before the checks below.
    m_engine->Dispose();
    EXPECT_FALSE(m_channel->WaitMark(mark, std::chrono::milliseconds(50)));
    EXPECT_TRUE(m_channel->Sent().isEmpty());
}

TEST_F(FileTransferEngineTest, QueuedMessagesAreStillHandledAfterClose)
{
    auto request = m_engine->CreateFolderAsync(QStringLiteral("/p"), QStringLiteral("c"));
    const QUuid id = m_channel->SentControls().last().Id;
    const QUuid queuedMark = m_channel->NewMark(false);
    {
        // Both frames must be in the queue before Close is called, so the thread is held until
        // then.
        Gate gate(*m_engine, *m_channel);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), id));
        m_engine->OnMessage(OstrelTest::BrowseRequest(queuedMark));
        FileTransferEngine* engine = m_engine.get();
        std::thread closer([engine] { engine->Close(CodedText(QStringLiteral("closed"), QStringLiteral("Fermé."))); });
        // The join lies inside the gate's scope, so it returns only because Close does not wait
        // for the held thread. If Close did wait, neither side could go on.
        closer.join();
    }
    EXPECT_TRUE(m_channel->WaitMark(queuedMark)) << "the queued request is still answered";
    // Close answered it first with its refusal; the queued "ok" then found it done.
    const auto result = OstrelTest::Run(std::move(request));
    ASSERT_TRUE(result.Error);
    EXPECT_EQ(result.Error->Code, QStringLiteral("closed"));
}

TEST_F(FileTransferEngineTest, DisposeWaitsForAStuckProcessingThreadAtMostTwoSeconds)
{
    // Kept behind a pointer so that the test can choose when the gate opens and when it is
    // destroyed, apart from any scope.
    auto gate = std::make_unique<Gate>(*m_engine, *m_channel);
    ASSERT_TRUE(gate->Entered());
    const auto start = std::chrono::steady_clock::now();
    m_engine->Dispose();
    // The bound is wider than the two seconds of the wait itself, which leaves a slow machine some
    // time to spare.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(m_engine->IsClosed());
    // The thread is let go before the engine is destroyed, so that the destruction does not meet a
    // thread that is still stuck. The gate object stays until the engine is gone.
    gate->Release();
    m_engine.reset();
    gate.reset();
}

TEST_F(FileTransferEngineTest, FailureWhileHandlingAMessageIsSkipped)
{
    const FileTransferPtr incoming = m_maker.Receiving(false);
    ASSERT_TRUE(incoming);
    bool thrown = false;
    QObject::connect(m_engine.get(), &FileTransferEngine::Changed, m_engine.get(),
        [&](FileTransferEngine*, const FileTransferPtr&) {
            // Throws on the first change only, since std::exchange returns the old value and
            // leaves true behind. The direct connection makes the exception pass through the
            // engine's own message handling.
            if (!std::exchange(thrown, true))
                throw std::runtime_error("subscriber failure");
        },
        Qt::DirectConnection);
    {
        Gate gate(*m_engine, *m_channel);
        // A single frame of one byte over the cap is dropped even when the queue is empty. The
        // "ok" behind it is addressed to nobody; it is there to be the next processed message, at
        // which the download is failed and the handler throws.
        QByteArray full(FileTransferEngine::MaxBytesInFlight + 1, 'x');
        full[0] = FileTransferProtocol::DataMarker;
        m_engine->OnMessage(full);
        m_engine->OnMessage(Frame(QStringLiteral("ok"), QUuid::createUuid()));
    }
    Flush();
    EXPECT_TRUE(thrown);
    // The state was set although a subscriber threw while it was being told.
    EXPECT_EQ(incoming->State(), FileTransferState::Failed);
    // The engine goes on: a later download is received whole.
    const FileTransferPtr later = m_maker.Received();
    ASSERT_TRUE(later);
    EXPECT_EQ(OstrelTest::ReadFile(later->LocalPath()), QByteArray("whole file"));
}

TEST(FileTransferEngineConstructionTest, NullChannelOrFreeSpaceIsRefused)
{
    // ArgumentErrorOf gives the name of the refused argument, so the checks also show which of the
    // two was at fault. In the second case the channel is real, and only the free space function
    // is empty.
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
    // The cancel may come before or during the wait, and the wait has to throw in both cases.
    // Nothing has been set yet, so no value could end it instead.
    std::thread canceller([&] { cancel.Cancel(); });
    EXPECT_THROW(OstrelTest::Run(shot.WaitAsync(cancel.Token())), Ostrel::OperationCanceled);
    canceller.join();

    // The cancelled wait has not used up the shot: a new wait on it still gets the value, whether
    // the set comes before or during it.
    std::thread setter([&] { shot.TrySet(1); });
    EXPECT_EQ(OstrelTest::Run(shot.WaitAsync()), 1);
    setter.join();
    // A later set is refused and reports it, and the first value can still be read after a wait
    // has returned it.
    EXPECT_FALSE(shot.TrySet(2));
    EXPECT_EQ(shot.TryGet(), 1);
}

} // namespace

namespace {

TEST(Sha256Test, PiecesHashAsTheWhole)
{
    Ostrel::Transport::Sha256 hash;
    hash.Add("ab");
    // An empty piece must change nothing: the expected digest is the SHA-256 of "abc", given here
    // as "ab", nothing and "c".
    hash.Add(QByteArrayView());
    hash.Add("c");
    EXPECT_EQ(hash.Finish().toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

} // namespace
