#include "EngineFixture.h"
#include "FileTransferFixtures.h"

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/Sha256.h"

#include "contracts/Files/FileTransferProtocol.h"

#include "localization/Plural.h"

#include "support/TestSupport.h"

#include "FileSide.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <mutex>

using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferPtr;
using Ostrel::Transport::FileTransferState;
using Ostrel::Transport::Sha256;

namespace {

constexpr int64_t Reserve = 536870912;

QByteArray Bytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}

QString HexHash(const QByteArray& bytes)
{
    Sha256 hash;
    hash.Add(bytes);
    return QString::fromLatin1(hash.Finish().toHex());
}

QByteArray Control(const QString& type, const QUuid& id, const std::function<void(FileControl&)>& fill = {})
{
    FileControl control;
    control.Type = type;
    control.Id = id;
    if (fill)
        fill(control);
    return FileTransferProtocol::Format(control);
}

class FileTransferFlowTest : public OstrelTest::EngineFixture {
public:
    // Public for the scenario tables, which take the fixture as an argument.
    FileTransferFlowTest()
    {
        QObject::connect(m_engine.get(), &FileTransferEngine::Offered, m_engine.get(),
            [this](FileTransferEngine*, const FileTransferPtr&) { ++m_offered; }, Qt::DirectConnection);
    }

    // An offer from a peer that the test plays itself.
    FileTransferPtr Offer(const QUuid& id, int64_t size, const QString& name = QStringLiteral("report.txt"))
    {
        m_engine->OnMessage(Control(QStringLiteral("offer"), id, [&](FileControl& c) {
            c.Name = name;
            c.Size = size;
            c.Destination = QStringLiteral("downloads");
        }));
        FileTransferPtr transfer;
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return (transfer = m_engine->TryGetTransfer(id)) != nullptr; }));
        return transfer;
    }

    // The last record of that type sent for the id.
    std::optional<FileControl> LastSent(const QString& type, const QUuid& id) const
    {
        std::optional<FileControl> found;
        for (const FileControl& control : m_channel->SentControls())
            if (control.Type == type && control.Id == id)
                found = control;
        return found;
    }

    // Records that follow a state change are sent from the engine's thread
    // just after it.
    bool WaitSent(const QString& type, const QUuid& id) const
    {
        return OstrelTest::WaitUntil([&] { return LastSent(type, id).has_value(); });
    }

    bool WaitState(const FileTransferPtr& transfer, FileTransferState state)
    {
        return OstrelTest::WaitUntil([&] { return transfer->State() == state; });
    }

    QString LocalFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        OstrelTest::WriteFile(path, bytes);
        return path;
    }

    std::atomic<int> m_offered { 0 };
};

} // namespace

// Sizes around the frame payload: empty, one byte, exactly one frame, one past, several.
TEST_F(FileTransferFlowTest, SentFilesArriveWholeAtTheAgent)
{
    Peer();
    for (const qsizetype size : { 0, 1, 16384, 16385, 100000 }) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Bytes(size);
        const QString name = QStringLiteral("sent-%1.bin").arg(size);
        const FileTransferPtr transfer = m_engine->Send(LocalFile(name, bytes), QStringLiteral("downloads"), std::nullopt,
                                                        QUuid::createUuid(), true);
        ASSERT_TRUE(WaitState(transfer, FileTransferState::Completed)) << (transfer->Error() ? transfer->Error()->Text.toStdString() : "");
        EXPECT_EQ(transfer->Transferred(), size);
        EXPECT_EQ(transfer->SavedAs(), name);
        EXPECT_FALSE(transfer->Destination().has_value() && transfer->Folder().has_value());
        EXPECT_EQ(OstrelTest::ReadFile(QDir(m_peerDir.path()).filePath(*transfer->SavedAs())), bytes);
    }
}

TEST_F(FileTransferFlowTest, FetchedFileIsAcceptedWithoutOfferedAndSavedWhole)
{
    const QByteArray bytes = Bytes(70000);
    OstrelTest::WriteFile(QDir(m_peerDir.path()).filePath(QStringLiteral("remote.bin")), bytes);
    Peer();
    const QUuid id = QUuid::createUuid();
    const QString local = m_dir.filePath(QStringLiteral("fetched.bin"));
    const auto fetch = OstrelTest::Run(m_engine->FetchAsync(QStringLiteral("/remote.bin"), local, false, id));
    EXPECT_EQ(fetch.Id, id);
    EXPECT_FALSE(fetch.Error.has_value());
    const FileTransferPtr transfer = m_engine->TryGetTransfer(id);
    ASSERT_TRUE(transfer);
    ASSERT_TRUE(WaitState(transfer, FileTransferState::Completed));
    EXPECT_EQ(m_offered.load(), 0);
    EXPECT_EQ(transfer->LocalPath(), local);
    EXPECT_EQ(OstrelTest::ReadFile(local), bytes);
    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".part")));
    // Saved files never carry execute bits; the part file was private.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(local).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

TEST_F(FileTransferFlowTest, FetchUnderAnIdInUseReturnsAtOnceAndLeavesTheFirst)
{
    const QUuid id = QUuid::createUuid();
    // Nobody answers: the first fetch waits.
    auto first = m_engine->FetchAsync(QStringLiteral("/a.bin"), m_dir.filePath(QStringLiteral("a.bin")), false, id);
    const auto second = OstrelTest::Run(m_engine->FetchAsync(QStringLiteral("/b.bin"), m_dir.filePath(QStringLiteral("b.bin")), false, id));
    ASSERT_TRUE(second.Error);
    EXPECT_EQ(second.Error->Code, QStringLiteral("file_operation_failed"));
    EXPECT_EQ(second.Error->Args, QStringList { id.toString(QUuid::WithoutBraces) });
    EXPECT_EQ(m_channel->SentControls().size(), 1);
    // The first one still completes when its offer comes.
    Offer(id, 0);
    const auto done = OstrelTest::Run(std::move(first));
    EXPECT_FALSE(done.Error.has_value());
}

TEST_F(FileTransferFlowTest, AcceptRefusals)
{
    struct Case {
        const char* name;
        std::function<QString(const QString& dir)> target;
        std::optional<int64_t> freeSpace;
        const char* code;
    };
    const int64_t size = 1000;
    const std::vector<Case> cases {
        { "missing folder", [](const QString& d) { return d + QStringLiteral("/none/file.txt"); }, std::nullopt, "file_destination_missing" },
        { "no folder part", [](const QString&) { return QStringLiteral("file.txt"); }, std::nullopt, "file_write_failed" },
        { "disk full by one byte", [](const QString& d) { return d + QStringLiteral("/file.txt"); }, size + Reserve - 1, "file_disk_full" },
        { "exactly enough", [](const QString& d) { return d + QStringLiteral("/file.txt"); }, size + Reserve, nullptr },
        { "space unknown", [](const QString& d) { return d + QStringLiteral("/file2.txt"); }, std::nullopt, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_freeSpace->Set(c.freeSpace);
        const QUuid id = QUuid::createUuid();
        const FileTransferPtr transfer = Offer(id, size);
        ASSERT_TRUE(transfer);
        m_engine->Accept(id, c.target(m_dir.path()), false);
        if (!c.code) {
            EXPECT_EQ(transfer->State(), FileTransferState::Transferring);
            EXPECT_TRUE(LastSent(QStringLiteral("accept"), id));
            m_engine->Cancel(id);
            continue;
        }
        EXPECT_EQ(transfer->State(), FileTransferState::Rejected);
        ASSERT_TRUE(transfer->Error());
        EXPECT_EQ(transfer->Error()->Code, QString::fromLatin1(c.code));
        const auto reject = LastSent(QStringLiteral("reject"), id);
        ASSERT_TRUE(reject);
        ASSERT_TRUE(reject->Reason);
        EXPECT_EQ(reject->Reason->Code, transfer->Error()->Code);
        EXPECT_EQ(reject->Reason->Text, transfer->Error()->Text);
    }
    // The folderless target names the reason inside the text and as the argument.
    for (const FileTransferPtr& t : m_engine->Transfers()) {
        if (t->Error() && t->Error()->Code == QStringLiteral("file_write_failed")) {
            EXPECT_EQ(t->Error()->Text, QStringLiteral("Écriture impossible (Dossier de destination invalide.)."));
            EXPECT_EQ(t->Error()->Args, QStringList { QStringLiteral("Dossier de destination invalide.") });
        }
    }
    EXPECT_TRUE(QDir(m_dir.path()).entryList({ QStringLiteral("*.part") }, QDir::Files).isEmpty());
}

TEST_F(FileTransferFlowTest, TheTwentyFirstWaitingOfferIsRefusedThroughChanged)
{
    QList<QUuid> ids;
    for (int i = 0; i < 21; ++i) {
        ids.append(QUuid::createUuid());
        Offer(ids.last(), 10);
    }
    const FileTransferPtr last = m_engine->TryGetTransfer(ids.last());
    ASSERT_TRUE(WaitState(last, FileTransferState::Rejected));
    EXPECT_EQ(last->Error()->Code, QStringLiteral("file_too_many_pending"));
    EXPECT_EQ(m_offered.load(), 20);
    EXPECT_TRUE(LastSent(QStringLiteral("reject"), ids.last()));
}

TEST_F(FileTransferFlowTest, ThousandTransfersArePrunedOfFinalOnesFirst)
{
    OstrelTest::TransferMaker maker(*m_engine, *m_channel, m_dir.path());
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE(maker.Sending(i < 10 ? FileTransferState::Completed : FileTransferState::Offered));
    ASSERT_TRUE(Offer(QUuid::createUuid(), 1)); // the 1000th: recorded, nothing pruned
    EXPECT_EQ(m_engine->Transfers().size(), 1000);

    const QUuid pruned = QUuid::createUuid();
    ASSERT_TRUE(Offer(pruned, 1)); // finals go, the offer is recorded
    EXPECT_EQ(m_engine->Transfers().size(), 991);

    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(maker.Sending(FileTransferState::Offered));
    const QUuid refused = QUuid::createUuid();
    m_engine->OnMessage(Control(QStringLiteral("offer"), refused, [](FileControl& c) {
        c.Name = QStringLiteral("x");
        c.Size = 1;
    }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LastSent(QStringLiteral("reject"), refused).has_value(); }));
    EXPECT_EQ(LastSent(QStringLiteral("reject"), refused)->Reason->Code, QStringLiteral("file_too_many_transfers"));
    EXPECT_FALSE(m_engine->TryGetTransfer(refused));
}

TEST_F(FileTransferFlowTest, SendChecksInOrderAndSizeLimitFollowsThePeerFlag)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { m_engine->Send(QString(), std::nullopt, std::nullopt, QUuid::createUuid(), false); }),
              QStringLiteral("path"));
    EXPECT_THROW(m_engine->Send(m_dir.filePath(QStringLiteral("missing")), std::nullopt, std::nullopt, QUuid::createUuid(), false),
                 Ostrel::Transport::FileNotFoundError);

    const QString big = m_dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(5LL * 1024 * 1024 * 1024)); // sparse
    }
    try {
        m_engine->Send(big, QStringLiteral("downloads"), std::nullopt, QUuid::createUuid(), false);
        ADD_FAILURE() << "no error";
    } catch (const Ostrel::InvalidOperation& error) {
        const QString text = QString::fromStdString(error.what());
        EXPECT_TRUE(text.contains(Ostrel::Localization::FileSize::Format(5LL * 1024 * 1024 * 1024))) << error.what();
        EXPECT_TRUE(text.contains(Ostrel::Localization::FileSize::Format(FileTransferProtocol::MaxSmallFileSize))) << error.what();
    }
    EXPECT_TRUE(m_engine->Transfers().isEmpty());

    m_engine->OnMessage(Control(QStringLiteral("hello"), QUuid::createUuid(), [](FileControl& c) { c.Capabilities = 4; }));
    ASSERT_TRUE(OstrelTest::Flush(*m_engine, *m_channel));
    const QUuid id = QUuid::createUuid();
    const FileTransferPtr sent = m_engine->Send(big, QStringLiteral("downloads"), std::nullopt, id, false);
    EXPECT_EQ(sent->State(), FileTransferState::Offered);

    // The same id again: refused, the first one untouched.
    try {
        m_engine->Send(LocalFile(QStringLiteral("small"), "x"), std::nullopt, std::nullopt, id, false);
        ADD_FAILURE() << "no error";
    } catch (const Ostrel::InvalidOperation& error) {
        EXPECT_EQ(QString::fromStdString(error.what()),
                  QStringLiteral("Échange %1 déjà en cours sur cette liaison.").arg(id.toString(QUuid::WithoutBraces)));
    }
    EXPECT_EQ(m_engine->TryGetTransfer(id), sent);
    EXPECT_EQ(sent->Size(), 5LL * 1024 * 1024 * 1024);
}

TEST_F(FileTransferFlowTest, SendOnAClosedLinkFailsWithoutARecord)
{
    m_channel->SetOpen(false);
    const FileTransferPtr transfer = m_engine->Send(LocalFile(QStringLiteral("a"), "abc"), QStringLiteral("clipboard"), std::nullopt,
                                                    QUuid::createUuid(), true);
    EXPECT_EQ(transfer->State(), FileTransferState::Failed);
    EXPECT_EQ(transfer->Error()->Code, QStringLiteral("file_link_not_established"));
}

TEST_F(FileTransferFlowTest, CancelTwiceSendsOneCancelAndLateRejectIsIgnored)
{
    const QUuid id = QUuid::createUuid();
    const FileTransferPtr transfer = m_engine->Send(LocalFile(QStringLiteral("a"), Bytes(10)), QStringLiteral("clipboard"), std::nullopt, id, false);
    m_engine->OnMessage(Control(QStringLiteral("accept"), id));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LastSent(QStringLiteral("end"), id).has_value(); }));
    m_engine->OnMessage(Control(QStringLiteral("reject"), id));
    m_engine->Cancel(id);
    EXPECT_EQ(transfer->State(), FileTransferState::Canceled); // the reject did not end it first
    m_engine->Cancel(id);
    int cancels = 0;
    for (const FileControl& c : m_channel->SentControls())
        cancels += c.Type == QStringLiteral("cancel") ? 1 : 0;
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(LastSent(QStringLiteral("cancel"), id)->Reason->Code, QStringLiteral("file_canceled_by_peer"));
    EXPECT_EQ(transfer->Error()->Code, QStringLiteral("file_canceled"));
}

TEST_F(FileTransferFlowTest, SourceThatGrowsOrShrinksFailsAsChanged)
{
    for (const int delta : { +1, -1 }) {
        SCOPED_TRACE(delta);
        const QUuid id = QUuid::createUuid();
        const QString path = LocalFile(QStringLiteral("src-%1").arg(delta), Bytes(20000));
        const FileTransferPtr transfer = m_engine->Send(path, QStringLiteral("clipboard"), std::nullopt, id, false);
        OstrelTest::WriteFile(path, Bytes(20000 + delta));
        m_engine->OnMessage(Control(QStringLiteral("accept"), id));
        ASSERT_TRUE(WaitState(transfer, FileTransferState::Failed));
        EXPECT_EQ(transfer->Error()->Code, QStringLiteral("file_changed_during_send"));
        EXPECT_TRUE(WaitSent(QStringLiteral("error"), id));
        EXPECT_FALSE(LastSent(QStringLiteral("end"), id));
    }
}

// Incoming files from a peer the test plays: names, case of the hash, size checks.
TEST_F(FileTransferFlowTest, CompletionOfIncomingFiles)
{
    struct Case {
        const char* name;
        bool overwrite;
        bool upperHash;
        qsizetype extra; // bytes sent beyond the size
        const char* savedAs; // null: fails
        const char* code;
    };
    const std::vector<Case> cases {
        { "unique name", false, false, 0, "report (2).txt", nullptr },
        { "overwrite", true, false, 0, "report.txt", nullptr },
        { "upper-case hash", true, true, 0, "report.txt", nullptr },
        { "one byte too many", true, false, 1, nullptr, "file_too_large" },
    };
    const QByteArray bytes = Bytes(40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = m_dir.filePath(QStringLiteral("report.txt"));
        OstrelTest::WriteFile(target, "existing");
        const QUuid id = QUuid::createUuid();
        const FileTransferPtr transfer = Offer(id, bytes.size());
        m_engine->Accept(id, target, c.overwrite);
        ASSERT_EQ(transfer->State(), FileTransferState::Transferring);
        const QString part = target + QStringLiteral(".part");
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(part).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const QByteArray sent = bytes + Bytes(c.extra);
        for (qsizetype at = 0; at < sent.size(); at += 16384)
            m_engine->OnMessage(FileTransferProtocol::FormatData(id, QByteArrayView(sent).sliced(at, std::min<qsizetype>(16384, sent.size() - at))));
        QString hash = HexHash(bytes);
        m_engine->OnMessage(Control(QStringLiteral("end"), id, [&](FileControl& f) { f.Hash = c.upperHash ? hash.toUpper() : hash; }));
        if (c.savedAs) {
            ASSERT_TRUE(WaitState(transfer, FileTransferState::Completed));
            ASSERT_TRUE(WaitSent(QStringLiteral("done"), id));
            EXPECT_EQ(LastSent(QStringLiteral("done"), id)->SavedAs, QString::fromUtf8(c.savedAs));
            EXPECT_EQ(OstrelTest::ReadFile(transfer->LocalPath()), bytes);
            EXPECT_EQ(OstrelTest::ReadFile(target), c.overwrite ? bytes : QByteArray("existing"));
        } else {
            ASSERT_TRUE(WaitState(transfer, FileTransferState::Failed));
            EXPECT_EQ(transfer->Error()->Code, QString::fromLatin1(c.code));
            EXPECT_EQ(transfer->Transferred(), 32768); // the last frame wrote nothing
            EXPECT_TRUE(WaitSent(QStringLiteral("error"), id));
            EXPECT_FALSE(QFileInfo::exists(part));
        }
        QFile::remove(m_dir.filePath(QStringLiteral("report (2).txt")));
    }
    EXPECT_TRUE(QDir(m_dir.path()).entryList({ QStringLiteral("*Zone.Identifier*") }, QDir::Files).isEmpty());
}

// A long CJK name from the agent: cleaned to what a Linux name can hold, its
// part file and its numbered second copy created on disk.
TEST_F(FileTransferFlowTest, LongNonAsciiNamesAreSavedOnDisk)
{
    const QString offered = QString::fromUtf8("\u5831\u544A").repeated(50) + QStringLiteral(".txt"); // 304 bytes
    const QByteArray bytes = Bytes(20000);
    QStringList saved;
    for (int copy = 1; copy <= 2; ++copy) {
        SCOPED_TRACE(copy);
        const QUuid id = QUuid::createUuid();
        const FileTransferPtr transfer = Offer(id, bytes.size(), offered);
        ASSERT_TRUE(transfer);
        EXPECT_LE(transfer->Name().toUtf8().size(), 243);
        EXPECT_TRUE(transfer->Name().endsWith(QStringLiteral(".txt")));
        m_engine->Accept(id, m_dir.filePath(transfer->Name()), false);
        ASSERT_EQ(transfer->State(), FileTransferState::Transferring) << transfer->Error()->Text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(transfer->Name() + QStringLiteral(".part"))));
        for (qsizetype at = 0; at < bytes.size(); at += 16384)
            m_engine->OnMessage(FileTransferProtocol::FormatData(id, QByteArrayView(bytes).sliced(at, std::min<qsizetype>(16384, bytes.size() - at))));
        m_engine->OnMessage(Control(QStringLiteral("end"), id, [&](FileControl& f) { f.Hash = HexHash(bytes); }));
        ASSERT_TRUE(WaitState(transfer, FileTransferState::Completed)) << transfer->Error()->Text.toStdString();
        EXPECT_EQ(OstrelTest::ReadFile(transfer->LocalPath()), bytes);
        saved.append(QFileInfo(transfer->LocalPath()).fileName());
    }
    const QString stem = saved[0].chopped(4);
    EXPECT_EQ(saved[1], stem + QStringLiteral(" (2).txt"));
    QStringList onDisk = QDir(m_dir.path()).entryList(QDir::Files);
    onDisk.sort();
    saved.sort();
    EXPECT_TRUE(onDisk == saved) << onDisk.join(QLatin1Char('|')).toStdString();
}

TEST_F(FileTransferFlowTest, RemoteRequestsAgainstTheAgent)
{
    OstrelTest::WriteFile(QDir(m_peerDir.path()).filePath(QStringLiteral("one.txt")), "1");
    Peer();
    EXPECT_EQ(OstrelTest::Run(m_engine->HelloAsync()) & FileTransferEngine::ServesFilesFlag, FileTransferEngine::ServesFilesFlag);
    const auto page = OstrelTest::Run(m_engine->BrowseAsync(QStringLiteral("/"), 0));
    EXPECT_FALSE(page.Error.has_value());
    ASSERT_EQ(page.Entries.size(), 1);
    EXPECT_EQ(page.Entries[0].Name, QStringLiteral("one.txt"));
    const auto made = OstrelTest::Run(m_engine->CreateFolderAsync(QStringLiteral("/"), QStringLiteral("sub")));
    EXPECT_FALSE(made.Error.has_value());
    EXPECT_TRUE(QFileInfo(QDir(m_peerDir.path()).filePath(QStringLiteral("sub"))).isDir());
    const auto deleted = OstrelTest::Run(m_engine->DeleteAsync(QStringLiteral("/one.txt"), true));
    EXPECT_FALSE(deleted.Error.has_value());
    EXPECT_FALSE(QFileInfo::exists(QDir(m_peerDir.path()).filePath(QStringLiteral("one.txt"))));
    const auto outside = OstrelTest::Run(m_engine->RenameAsync(QStringLiteral("/../x"), QStringLiteral("y")));
    EXPECT_TRUE(outside.Error.has_value());
    EXPECT_FALSE(outside.Path.has_value());
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { OstrelTest::Run(m_engine->WalkAsync(QString(), 0)); }), QStringLiteral("folder"));
}

TEST_F(FileTransferFlowTest, RequestRecordsAndAnswersWithoutAPeer)
{
    // Nobody answers the first ones: a cancelled wait leaves nothing pending.
    Ostrel::CancellationTokenSource cancel;
    auto waiting = m_engine->DeleteAsync(QStringLiteral("/a"), false, cancel.Token());
    auto browsing = m_engine->BrowseAsync(std::nullopt, 0, cancel.Token());
    const auto sent = m_channel->SentControls();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent[0].Permanent);
    EXPECT_FALSE(sent[1].Folder.has_value());
    EXPECT_EQ(sent[1].Offset, 0);
    EXPECT_FALSE(m_channel->Sent()[0].contains("permanent"));
    EXPECT_FALSE(m_channel->Sent()[1].contains("offset"));
    cancel.Cancel();
    EXPECT_THROW(OstrelTest::Run(std::move(waiting)), Ostrel::OperationCanceled);
    EXPECT_THROW(OstrelTest::Run(std::move(browsing)), Ostrel::OperationCanceled);

    // "ok" without a path gives the parent folder that was sent.
    auto made = m_engine->CreateFolderAsync(QStringLiteral("/parent"), QStringLiteral("child"));
    const QUuid mkdirId = m_channel->SentControls().last().Id;
    m_engine->OnMessage(Control(QStringLiteral("ok"), mkdirId));
    EXPECT_EQ(OstrelTest::Run(std::move(made)).Path, QStringLiteral("/parent"));

    // An empty entries array is a page; no member is an error.
    for (const bool withEntries : { true, false }) {
        auto listing = m_engine->BrowseAsync(QStringLiteral("/f"), 5);
        const FileControl request = m_channel->SentControls().last();
        EXPECT_EQ(request.Offset, 5);
        m_engine->OnMessage(Control(QStringLiteral("folders"), request.Id, [&](FileControl& c) {
            c.Folder = QStringLiteral("/f");
            if (withEntries)
                c.Entries = QList<Ostrel::Contracts::Files::FolderEntry> {};
        }));
        const auto page = OstrelTest::Run(std::move(listing));
        EXPECT_EQ(page.Error.has_value(), !withEntries);
        if (!withEntries) {
            EXPECT_EQ(page.Error->Code, QStringLiteral("folder_unreadable"));
        }
    }

    // Close answers a waiting hello with 0; later calls return at once.
    auto hello = m_engine->HelloAsync();
    m_engine->Close(CodedText(QStringLiteral("file_link_lost"), QStringLiteral("Perdue.")));
    EXPECT_EQ(OstrelTest::Run(std::move(hello)), 0);
    const auto count = m_channel->Sent().size();
    EXPECT_EQ(OstrelTest::Run(m_engine->HelloAsync()), 0);
    EXPECT_EQ(OstrelTest::Run(m_engine->BrowseAsync(QStringLiteral("/"), 0)).Error->Code, QStringLiteral("folders_link_not_established"));
    EXPECT_EQ(OstrelTest::Run(m_engine->MoveAsync(QStringLiteral("/a"), QStringLiteral("/b"))).Error->Code, QStringLiteral("file_link_not_established"));
    EXPECT_EQ(m_channel->Sent().size(), count);
}

TEST_F(FileTransferFlowTest, TheAgentsOwnRequestsAreRefusedWithoutTouchingTheDisk)
{
    auto& peer = Peer();
    OstrelTest::WriteFile(m_dir.filePath(QStringLiteral("keep.txt")), "keep");
    const QUuid browse = peer.SendRequest(QStringLiteral("browse"), m_dir.path());
    const QUuid remove = peer.SendRequest(QStringLiteral("delete"), m_dir.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LastSent(QStringLiteral("folders"), browse) && LastSent(QStringLiteral("reject"), remove); }));
    EXPECT_EQ(LastSent(QStringLiteral("folders"), browse)->Reason->Code, QStringLiteral("folders_not_listed"));
    EXPECT_EQ(LastSent(QStringLiteral("reject"), remove)->Reason->Code, QStringLiteral("file_rejected_by_peer"));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("keep.txt"))));
}

namespace {

// A channel whose send queue stays as full as the test says.
class StalledChannel : public OstrelTest::MemoryChannel {
public:
    int32_t BufferedAmount() const override { return Buffered.load(); }
    std::atomic<int32_t> Buffered { 0 };
};

int DataFrames(const OstrelTest::MemoryChannel& channel)
{
    int frames = 0;
    for (const QByteArray& frame : channel.Sent())
        frames += !frame.isEmpty() && frame[0] == FileTransferProtocol::DataMarker ? 1 : 0;
    return frames;
}

} // namespace

TEST(FileTransferBackPressure, SenderHoldsWhileTheQueueIsFullAndCancelEndsTheWait)
{
    QTemporaryDir dir;
    auto channel = std::make_shared<StalledChannel>();
    FileTransferEngine engine(channel);
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    OstrelTest::WriteFile(path, Bytes(100000));
    for (const bool cancel : { false, true }) {
        SCOPED_TRACE(cancel);
        const int before = DataFrames(*channel);
        channel->Buffered = 1048577;
        const QUuid id = QUuid::createUuid();
        const FileTransferPtr transfer = engine.Send(path, QStringLiteral("clipboard"), std::nullopt, id, false);
        engine.OnMessage(Control(QStringLiteral("accept"), id));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return transfer->State() == FileTransferState::Transferring; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(DataFrames(*channel), before);
        if (cancel) {
            engine.Cancel(id);
            channel->Buffered = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(DataFrames(*channel), before);
            for (const QByteArray& frame : channel->Sent()) {
                FileControl control;
                if (FileTransferProtocol::TryParseControl(frame, control) && control.Id == id) {
                    EXPECT_NE(control.Type, QStringLiteral("error"));
                }
            }
        } else {
            channel->Buffered = 1048576; // at the limit: goes on
            ASSERT_TRUE(OstrelTest::WaitUntil([&] { return DataFrames(*channel) == before + 7; }));
            EXPECT_EQ(transfer->Transferred(), 100000);
        }
    }
}

// A download cut when the agent drops the link goes on from the kept part on a new engine.
TEST(FileTransferResume, CutDownloadResumesFromTheKeptPartOnANewEngine)
{
    QTemporaryDir dir;
    QTemporaryDir agentDir;
    const QByteArray bytes = Bytes(300000);
    OstrelTest::WriteFile(QDir(agentDir.path()).filePath(QStringLiteral("big.bin")), bytes);
    auto receipts = std::make_shared<Ostrel::Transport::PartialReceipts>();
    const QUuid id = QUuid::createUuid();
    const QString local = dir.filePath(QStringLiteral("big.bin"));
    const CodedText lost(QStringLiteral("file_link_lost"), QStringLiteral("La liaison avec l'autre poste a été perdue."));

    {
        auto channel = std::make_shared<OstrelTest::MemoryChannel>();
        auto engine = std::make_unique<FileTransferEngine>(channel);
        engine->SetReceipts(receipts);
        FileTransferEngine* raw = engine.get();
        Ostrel::TestAgent::FileSide agent(agentDir.path(), [raw](const QByteArray& frame) {
            raw->OnMessage(frame);
            return true;
        });
        agent.SetFaults({ 100000, false, false });
        std::atomic<bool> dropped { false };
        agent.OnDrop = [&] { dropped = true; };
        channel->Deliver = [&agent](const QByteArray& frame) { agent.OnMessage(frame); };
        const auto fetch = OstrelTest::Run(engine->FetchAsync(QStringLiteral("/big.bin"), local, false, id));
        ASSERT_FALSE(fetch.Error.has_value());
        const FileTransferPtr transfer = engine->TryGetTransfer(id);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return dropped.load() && transfer->Transferred() > 0; }));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return transfer->Transferred() == 98304; }));
        engine->Close(lost);
        EXPECT_EQ(transfer->State(), FileTransferState::Failed);
        EXPECT_EQ(receipts->Count(), 1);
        agent.Stop();
        channel->Deliver = nullptr;
    }

    auto channel = std::make_shared<OstrelTest::MemoryChannel>();
    auto engine = std::make_unique<FileTransferEngine>(channel);
    engine->SetReceipts(receipts);
    FileTransferEngine* raw = engine.get();
    Ostrel::TestAgent::FileSide agent(agentDir.path(), [raw](const QByteArray& frame) {
        raw->OnMessage(frame);
        return true;
    });
    channel->Deliver = [&agent](const QByteArray& frame) { agent.OnMessage(frame); };
    const auto fetch = OstrelTest::Run(engine->FetchAsync(QStringLiteral("/big.bin"), local, false, id));
    ASSERT_FALSE(fetch.Error.has_value());
    const FileTransferPtr transfer = engine->TryGetTransfer(id);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !transfer->IsActive(); }));
    ASSERT_EQ(transfer->State(), FileTransferState::Completed) << transfer->Error()->Text.toStdString();
    EXPECT_EQ(OstrelTest::ReadFile(local), bytes);
    std::optional<FileControl> accept;
    for (const FileControl& control : channel->SentControls())
        if (control.Type == QStringLiteral("accept"))
            accept = control;
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->Offset, 98304);
    EXPECT_EQ(receipts->Count(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("big.bin") });
    agent.Stop();
    channel->Deliver = nullptr;
}

// Every reason a transfer can end with, its fallback text and what the peer hears.
TEST_F(FileTransferFlowTest, EveryEndingReason)
{
    struct Case {
        const char* code;
        const char* text; // the whole text, or the part before the platform's message
        bool withMessage;
        const char* toPeer; // the record the peer receives, or null
        std::function<QUuid(FileTransferFlowTest&)> run;
    };
    auto offered = [](FileTransferFlowTest& t, int64_t size) {
        const QUuid id = QUuid::createUuid();
        t.Offer(id, size, QStringLiteral("in-%1.bin").arg(id.toString(QUuid::Id128)));
        return id;
    };
    auto accepted = [offered](FileTransferFlowTest& t, int64_t size) {
        const QUuid id = offered(t, size);
        t.m_engine->Accept(id, t.m_dir.filePath(QStringLiteral("in-%1.bin").arg(id.toString(QUuid::Id128))), false);
        return id;
    };
    auto sent = [](FileTransferFlowTest& t, const QByteArray& bytes) {
        const QUuid id = QUuid::createUuid();
        t.m_engine->Send(t.LocalFile(id.toString(QUuid::Id128), bytes), QStringLiteral("clipboard"), std::nullopt, id, false);
        return id;
    };
    auto data = [](FileTransferFlowTest& t, const QUuid& id, const QByteArray& bytes) {
        t.m_engine->OnMessage(FileTransferProtocol::FormatData(id, bytes));
    };
    auto end = [](FileTransferFlowTest& t, const QUuid& id, const QString& hash) {
        t.m_engine->OnMessage(Control(QStringLiteral("end"), id, [&](FileControl& c) { c.Hash = hash; }));
    };
    auto peer = [](FileTransferFlowTest& t, const QUuid& id, const char* type) {
        t.m_engine->OnMessage(Control(QString::fromLatin1(type), id));
    };
    const std::vector<Case> cases {
        { "file_link_not_established", "La liaison avec l'autre poste n'est pas établie.", false, nullptr,
          [sent](FileTransferFlowTest& t) { t.m_channel->SetOpen(false); return sent(t, "x"); } },
        { "file_link_lost", "La liaison avec l'autre poste a été perdue.", false, nullptr,
          [](FileTransferFlowTest& t) {
              const QUuid id = QUuid::createUuid();
              t.Offer(id, 5);
              t.m_channel->SetOpen(false);
              t.m_engine->Accept(id, t.m_dir.filePath(QStringLiteral("lost.bin")), false);
              return id;
          } },
        { "file_too_many_transfers", "Trop de fichiers pour cette liaison.", false, "reject",
          [](FileTransferFlowTest& t) {
              OstrelTest::TransferMaker maker(*t.m_engine, *t.m_channel, t.m_dir.path());
              for (int i = 0; i < 1000; ++i)
                  EXPECT_TRUE(maker.Sending(FileTransferState::Offered));
              const QUuid id = QUuid::createUuid();
              t.m_engine->OnMessage(Control(QStringLiteral("offer"), id, [](FileControl& c) { c.Name = QStringLiteral("x"); c.Size = 1; }));
              return id;
          } },
        { "file_too_many_pending", "Trop de fichiers en attente.", false, "reject",
          [offered](FileTransferFlowTest& t) {
              QUuid id;
              for (int i = 0; i < 21; ++i)
                  id = offered(t, 1);
              return id;
          } },
        { "file_disk_full", "Espace disque insuffisant.", false, "reject",
          [accepted](FileTransferFlowTest& t) { t.m_freeSpace->Set(0); return accepted(t, 1); } },
        { "file_destination_missing", "Le dossier de destination n'existe pas.", false, "reject",
          [offered](FileTransferFlowTest& t) {
              const QUuid id = offered(t, 1);
              t.m_engine->Accept(id, t.m_dir.filePath(QStringLiteral("gone/x.bin")), false);
              return id;
          } },
        { "file_write_failed", "Écriture impossible (", true, "reject",
          [offered](FileTransferFlowTest& t) {
              const QUuid id = offered(t, 1);
              t.m_engine->Accept(id, QStringLiteral("x.bin"), false);
              return id;
          } },
        { "file_read_failed", "Lecture impossible (", true, "error",
          [sent, peer](FileTransferFlowTest& t) {
              const QUuid id = sent(t, "abc");
              QFile::remove(t.m_engine->TryGetTransfer(id)->LocalPath());
              peer(t, id, "accept");
              return id;
          } },
        { "file_changed_during_send", "Le fichier a changé pendant l'envoi.", false, "error",
          [sent, peer](FileTransferFlowTest& t) {
              const QUuid id = sent(t, "abc");
              OstrelTest::WriteFile(t.m_engine->TryGetTransfer(id)->LocalPath(), "ab");
              peer(t, id, "accept");
              return id;
          } },
        { "file_too_large", "Le fichier reçu dépasse la taille annoncée.", false, "error",
          [accepted, data](FileTransferFlowTest& t) { const QUuid id = accepted(t, 1); data(t, id, "ab"); return id; } },
        { "file_incomplete", "Fichier incomplet.", false, "error",
          [accepted, data, end](FileTransferFlowTest& t) {
              const QUuid id = accepted(t, 2);
              data(t, id, "a");
              end(t, id, HexHash("a"));
              return id;
          } },
        { "file_incomplete", "Fichier incomplet.", false, "error",
          [sent](FileTransferFlowTest& t) {
              const QUuid id = sent(t, "abc");
              t.m_engine->OnMessage(Control(QStringLiteral("accept"), id, [](FileControl& c) { c.Offset = 4; }));
              return id;
          } },
        { "file_altered", "Fichier altéré pendant l'échange (empreinte différente).", false, "error",
          [accepted, data, end](FileTransferFlowTest& t) {
              const QUuid id = accepted(t, 1);
              data(t, id, "a");
              end(t, id, HexHash("b"));
              return id;
          } },
        { "file_save_failed", "Enregistrement impossible (", true, "error",
          [accepted, data, end](FileTransferFlowTest& t) {
              const QUuid id = accepted(t, 1);
              data(t, id, "a");
              EXPECT_TRUE(OstrelTest::WaitUntil([&] { return t.m_engine->TryGetTransfer(id)->Transferred() == 1; }));
              EXPECT_TRUE(QFile::remove(t.m_dir.filePath(QStringLiteral("in-%1.bin.part").arg(id.toString(QUuid::Id128)))));
              end(t, id, HexHash("a"));
              return id;
          } },
        { "file_canceled", "Annulé.", false, "cancel",
          [sent](FileTransferFlowTest& t) { const QUuid id = sent(t, "abc"); t.m_engine->Cancel(id); return id; } },
        { "file_canceled_by_peer", "Annulé par l'autre poste.", false, nullptr,
          [sent, peer](FileTransferFlowTest& t) { const QUuid id = sent(t, "abc"); peer(t, id, "cancel"); return id; } },
        { "file_failed_at_peer", "Échec chez l'autre poste.", false, nullptr,
          [sent, peer](FileTransferFlowTest& t) { const QUuid id = sent(t, "abc"); peer(t, id, "error"); return id; } },
        { "file_rejected_by_peer", "Refusé par l'autre poste.", false, nullptr,
          [sent, peer](FileTransferFlowTest& t) { const QUuid id = sent(t, "abc"); peer(t, id, "reject"); return id; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FileTransferFlowTest& t = *this;
        // Each case on a fresh engine and channel.
        m_engine.reset();
        m_channel = std::make_shared<OstrelTest::MemoryChannel>();
        m_freeSpace = std::make_shared<OstrelTest::FreeSpaceAnswer>();
        m_engine = std::make_unique<FileTransferEngine>(m_channel, OstrelTest::FreeSpaceAnswer::Of(m_freeSpace));
        const QUuid id = c.run(t);
        const QString code = QString::fromLatin1(c.code);
        std::optional<CodedText> reason;
        ASSERT_TRUE(OstrelTest::WaitUntil([&] {
            if (const FileTransferPtr transfer = m_engine->TryGetTransfer(id); transfer && transfer->Error())
                reason = transfer->Error();
            else if (const auto reject = LastSent(QStringLiteral("reject"), id); reject && reject->Reason)
                reason = reject->Reason; // refused before any transfer exists
            return reason && reason->Code == code;
        })) << (reason ? reason->Code.toStdString() : "none");
        const QString text = QString::fromUtf8(c.text);
        if (c.withMessage) {
            EXPECT_TRUE(reason->Text.startsWith(text)) << reason->Text.toStdString();
            EXPECT_TRUE(reason->Text.endsWith(QStringLiteral(").")));
            ASSERT_TRUE(reason->Args);
            EXPECT_EQ(reason->Args->size(), 1);
            EXPECT_EQ(reason->Text, text + reason->Args->first() + QStringLiteral(")."));
        } else {
            EXPECT_EQ(reason->Text, text);
        }
        if (c.toPeer) {
            ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LastSent(QString::fromLatin1(c.toPeer), id).has_value(); }));
            const auto record = LastSent(QString::fromLatin1(c.toPeer), id);
            ASSERT_TRUE(record->Reason);
            EXPECT_EQ(record->Reason->Code, code == QStringLiteral("file_canceled") ? QStringLiteral("file_canceled_by_peer") : code);
        } else {
            for (const QString& type : { QStringLiteral("error"), QStringLiteral("reject"), QStringLiteral("cancel") })
                EXPECT_FALSE(LastSent(type, id)) << type.toStdString();
        }
    }
}

// What Accept makes of a kept part file: resumed from its length, or dropped and started over.
TEST_F(FileTransferFlowTest, AcceptWithAKeptPartFile)
{
    struct Case {
        const char* name;
        qsizetype kept;
        bool keptOverwrite;
        bool sameTarget;
        int64_t offset; // the "accept" offset
    };
    const int64_t size = 1000;
    const std::vector<Case> cases {
        { "matching", 400, true, true, 400 },
        { "other overwrite choice", 400, false, true, 0 },
        { "other target", 400, true, false, 0 },
        { "longer than the file", 1001, true, true, 0 },
        { "the whole file", 1000, true, true, 1000 },
        // Cut before its first byte was written.
        { "empty", 0, true, true, 0 },
    };
    auto receipts = std::make_shared<Ostrel::Transport::PartialReceipts>();
    m_engine->SetReceipts(receipts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        const QString target = QDir(m_dir.path()).filePath(QStringLiteral("t-%1.bin").arg(id.toString(QUuid::Id128)));
        const QString kept = target + QStringLiteral(".part");
        OstrelTest::WriteFile(kept, Bytes(c.kept));
        Ostrel::Transport::PartialReceipt receipt;
        receipt.Id = id;
        receipt.PartPath = kept;
        receipt.TargetPath = c.sameTarget ? target : target + QStringLiteral("x");
        receipt.Overwrite = c.keptOverwrite;
        receipt.Size = size;
        receipts->Keep(receipt);
        m_engine->OnMessage(Control(QStringLiteral("offer"), id, [&](FileControl& f) {
            f.Name = QStringLiteral("t.bin");
            f.Size = size;
            f.Capabilities = FileTransferEngine::ResumeFlag;
        }));
        FileTransferPtr transfer;
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return (transfer = m_engine->TryGetTransfer(id)) != nullptr; }));
        m_engine->Accept(id, target, true);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return LastSent(QStringLiteral("accept"), id).has_value(); }));
        EXPECT_EQ(LastSent(QStringLiteral("accept"), id)->Offset, c.offset);
        EXPECT_EQ(transfer->Transferred(), c.offset);
        EXPECT_EQ(transfer->State(), FileTransferState::Transferring);
        EXPECT_EQ(receipts->Count(), 0);
        // Either the kept file is the part file again or it is gone.
        EXPECT_EQ(QFileInfo::exists(kept), c.offset > 0);
        // The rest completes the file with the hash of the whole.
        const QByteArray whole = c.offset > 0 ? Bytes(c.kept) + Bytes(size).mid(c.kept) : Bytes(size);
        if (c.offset < size)
            m_engine->OnMessage(FileTransferProtocol::FormatData(id, whole.mid(c.offset)));
        m_engine->OnMessage(Control(QStringLiteral("end"), id, [&](FileControl& f) { f.Hash = HexHash(whole.left(size)); }));
        ASSERT_TRUE(WaitState(transfer, FileTransferState::Completed)) << transfer->Error()->Text.toStdString();
        EXPECT_EQ(OstrelTest::ReadFile(target), whole.left(size));
    }
}
