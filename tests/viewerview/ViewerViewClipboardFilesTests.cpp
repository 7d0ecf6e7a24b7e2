// Clipboard files over a real files engine: the customer's offers taken into
// the viewer's private cache folder or refused (size, files and bytes in
// flight, a folder level that is not ours), the copies whose files can no
// longer be taken, and the technician's files offered and announced, or
// cancelled when the offering fails midway; once more with the test agent's
// file side on the other end.
#include "ViewerView.h"

#include "App/Ostrel.App/Views/Viewer/ClipboardFiles.h"
#include "client/TraceCapture.h"
#include "contracts/Files/FileTransferProtocol.h"
#include "support/MemoryFileLink.h"
#include "support/TestSupport.h"
#include "transport/Files/FileTransfer.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace ViewerViewTests;
using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferState;

namespace {

// Permission bits of the entry itself: lstat does not follow a link, and the mask drops the file
// type bits. If the call fails, the zeroed structure gives 0, which cannot be taken for 0700.
mode_t ModeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

// Writes the bytes and returns the path, so a file can be made and named in one expression. The
// file is closed when the local object goes out of scope, before anyone reads it.
QString MakeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

class ViewerClipboardFilesTest : public ViewerClipboardBase {
protected:
    void SetUp() override
    {
        ViewerClipboardBase::SetUp();
        // Before the customer's consent the chat turns away every file.
        chat.SetConsent(true);
    }

    ScreenViewerView& Shown(FileTransferEngine& files)
    {
        // Set before Make, since the session picks the engine up when it is created. Changing the
        // pointer later affects the next session only, which the reconnection test uses.
        sessionFiles = &files;
        ScreenViewerView& view = Make(Factory());
        Place(view);
        Start(view);
        view.SetShown(true);
        Settle();
        return view;
    }

    // The customer's offer of one clipboard file, straight into the engine.
    static QUuid Offer(FileTransferEngine& engine, const QString& name, qint64 size)
    {
        FileControl offer;
        offer.Type = QStringLiteral("offer");
        offer.Id = QUuid::createUuid();
        offer.Name = name;
        offer.Size = size;
        // This destination is what makes the view treat the offer as part of a clipboard copy.
        offer.Destination = QStringLiteral("clipboard");
        offer.Capabilities = 7;
        // The offer is formatted as a protocol message first, so the engine parses it just as it
        // would one from a channel.
        engine.OnMessage(FileTransferProtocol::Format(offer));
        return offer.Id;
    }

    // Waits until the offer has been answered and returns the state reached. An offer still
    // unanswered when the wait runs out gives Offered, as does an unknown id.
    static FileTransferState Settled(FileTransferEngine& engine, const QUuid& id)
    {
        OstrelTest::WaitUntil([&] {
            const auto transfer = engine.TryGetTransfer(id);
            return transfer && transfer->State() != FileTransferState::Offered;
        });
        const auto transfer = engine.TryGetTransfer(id);
        return transfer ? transfer->State() : FileTransferState::Offered;
    }

};

TEST_F(ViewerClipboardFilesTest, TheCustomersFilesAreTakenOnlyIntoThePrivateFolderWithinTheLimits)
{
    FileTransferEngine engine(std::make_shared<DiscardingChannel>());
    ScreenViewerView& view = Shown(engine);
    const QString root = cache.path() + QStringLiteral("/Ostrel");
    const QString folder = view.ClipboardFolder();
    EXPECT_TRUE(folder.startsWith(root + QStringLiteral("/Tavrin Presse-papiers/")));
    // The last level is the session's own folder, with a name of twelve characters; the levels
    // above it are shared.
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 12);

    const QUuid hostile = Offer(engine, QStringLiteral("../../x"), 10);
    // A name with path steps does not get the offer refused. Its ten bytes stay in flight and
    // count in the sums below.
    EXPECT_NE(Settled(engine, hostile), FileTransferState::Rejected);
    // Each level is checked, since an open parent would expose the names below it even with a
    // private last folder.
    for (const QString& level : { root, root + QStringLiteral("/Tavrin Presse-papiers"), folder })
        EXPECT_EQ(ModeOf(level), 0700u) << level.toStdString();
    EXPECT_FALSE(QFileInfo::exists(cache.path() + QStringLiteral("/x")));

    // One byte more than 256 MiB (268,435,456), so the size alone is enough for the refusal.
    const QUuid tooLarge = Offer(engine, QStringLiteral("big.bin"), 268'435'457);
    EXPECT_EQ(Settled(engine, tooLarge), FileTransferState::Rejected);
    EXPECT_EQ(engine.TryGetTransfer(tooLarge)->Error()->Text, QStringLiteral("Presse-papiers non partagé."));

    // By bytes: 10 bytes are in flight already.
    const QUuid half = Offer(engine, QStringLiteral("half.bin"), 134'217'728);
    EXPECT_NE(Settled(engine, half), FileTransferState::Rejected);
    // Each half fits by itself: 10 + 134,217,728 is below the limit. A second half brings the sum
    // to 268,435,466, ten bytes over.
    const QUuid over = Offer(engine, QStringLiteral("over.bin"), 134'217'728);
    EXPECT_EQ(Settled(engine, over), FileTransferState::Rejected);

    // By count: twenty in flight, the next refused.
    for (int i = 0; i < 17; ++i)
        EXPECT_NE(Settled(engine, Offer(engine, QStringLiteral("f%1").arg(i), 1)), FileTransferState::Rejected);
    // The ten-byte file, the half and the seventeen small ones make nineteen, so this one is the
    // twentieth. Refused offers take no place, or the limit would have been reached earlier.
    const QUuid twentieth = Offer(engine, QStringLiteral("last"), 1);
    EXPECT_NE(Settled(engine, twentieth), FileTransferState::Rejected);
    EXPECT_EQ(Settled(engine, Offer(engine, QStringLiteral("one.more"), 1)), FileTransferState::Rejected);

    // Keyboard and mouse off: nothing is shared.
    engine.Cancel(twentieth);
    // The cancelled file has freed a place, so the refusal that follows comes from the switch and
    // not from the count.
    Settle();
    Item(view, "InputBox")->setProperty("checked", false);
    logs[0]->controlEnabled = false;
    Settle();
    EXPECT_EQ(Settled(engine, Offer(engine, QStringLiteral("late"), 1)), FileTransferState::Rejected);

    // Stopping removes the session's own folder with its content and leaves the shared level above
    // it.
    OstrelTest::Run(view.StopAsync());
    Settle();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Tavrin Presse-papiers")));
}

// Files still on their way when the link drops are the old engine's: they
// no longer count against what the next session may bring.
TEST_F(ViewerClipboardFilesTest, FilesLeftInFlightByALostSessionDoNotCountForTheNext)
{
    FileTransferEngine first(std::make_shared<DiscardingChannel>());
    ScreenViewerView& view = Shown(first);
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(Settled(first, Offer(first, QStringLiteral("f%1").arg(i), 1)), FileTransferState::Rejected);
    // The refused twenty-first offer proves that the count really is full before the link is lost.
    ASSERT_EQ(Settled(first, Offer(first, QStringLiteral("full"), 1)), FileTransferState::Rejected);

    FileTransferEngine second(std::make_shared<DiscardingChannel>());
    // The new engine has to be in place before Reconnect, which creates the session that will use
    // it.
    sessionFiles = &second;
    Probe::Fail(view, QStringLiteral("lost"), false);
    view.Reconnect();
    Settle();
    ASSERT_EQ(logs.size(), 2u);
    // With the twenty old files still counted, this first offer would be refused.
    EXPECT_NE(Settled(second, Offer(second, QStringLiteral("next"), 1)), FileTransferState::Rejected);
}

TEST_F(ViewerClipboardFilesTest, AFolderLevelThatIsNotOursIsRefusedAndTheOfferAnswered)
{
    // Only root may give a folder away, so the test is skipped for other users instead of failing.
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const QString shared = cache.path() + QStringLiteral("/Ostrel/Tavrin Presse-papiers");
    ASSERT_TRUE(QDir().mkpath(shared));
    // The folder gets its foreign owner before the view exists, so the view finds it already there
    // and did not create it.
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 4242, 4242), 0);
    FileTransferEngine engine(std::make_shared<DiscardingChannel>());
    ScreenViewerView& view = Shown(engine);
    // Captures from here on, before the offer that has to leave the trace.
    TraceCapture traces;
    const QUuid id = Offer(engine, QStringLiteral("a.txt"), 3);
    // The offer is refused and not left waiting: the other side gets an answer even when the
    // folder cannot be used.
    EXPECT_EQ(Settled(engine, id), FileTransferState::Rejected);
    EXPECT_FALSE(QFileInfo::exists(view.ClipboardFolder()));
    EXPECT_TRUE(traces.Lines().join('\n').contains(QStringLiteral("Dossier du presse-papiers indisponible : ")));

    // A link planted in place of the folder is not followed either.
    QTemporaryDir elsewhere;
    // The foreign folder has to go first, because the link takes its exact path.
    ASSERT_TRUE(QDir(shared).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(cache.path() + QStringLiteral("/Ostrel")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), shared));
    EXPECT_EQ(Settled(engine, Offer(engine, QStringLiteral("b.txt"), 3)), FileTransferState::Rejected);
    // Checks the link's target: a view that followed the link would have created something there.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(ViewerClipboardFilesTest, AFailingOfferMidwayCancelsTheFilesAlreadyOffered)
{
    FileTransferEngine engine(std::make_shared<DiscardingChannel>());
    ScreenViewerView& view = Shown(engine);
    QTemporaryDir dir;
    const QString first = MakeFile(dir.filePath(QStringLiteral("first.txt")), "one");
    // The second path is never created, while the copy is marked shareable by hand. This stands
    // for a file that vanishes between reading the clipboard and offering, so the first offer
    // succeeds and the second throws.
    const Ostrel::App::Views::ClipboardFileCopy copy { { first, dir.filePath(QStringLiteral("vanished.txt")) }, true };
    EXPECT_ANY_THROW(Probe::SendClipboardFiles(view, engine, copy));
    const auto transfers = engine.Transfers();
    // A single transfer, and a cancelled one: without the cancellation the first file would still
    // reach the customer as half of a copy.
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0]->State(), FileTransferState::Canceled);
    // The announcement must not have gone out either, since it would promise files that are not
    // coming.
    for (const QString& text : Reliable(*logs[0]))
        EXPECT_FALSE(text.contains(QStringLiteral("clipboard-files")));
}

TEST_F(ViewerClipboardFilesTest, WithTheAgentFilesGoBothWaysAndEndAsUrlsOnTheClipboard)
{
    QTemporaryDir agentFolder;
    OstrelTest::MemoryFileLink link(agentFolder.path());
    (void)OstrelTest::Run(link.Engine().HelloAsync());
    ScreenViewerView& view = Shown(link.Engine());

    // The customer's two files, announced before or after they arrive.
    const QString a = MakeFile(agentFolder.filePath(QStringLiteral("report.txt")), "quarterly");
    const QString b = MakeFile(agentFolder.filePath(QStringLiteral("photo.png")), QByteArray(5000, 'p'));
    const QUuid first = link.Agent().OfferFile(QStringLiteral("/report.txt"), QStringLiteral("clipboard"));
    // The first file is complete before anything is announced, which covers the order "file, then
    // notice". The second file covers the reverse.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        const auto transfer = link.Engine().TryGetTransfer(first);
        return transfer && transfer->State() == FileTransferState::Completed;
    }));
    Settle();
    // The second id is made up in advance, so the announcement can name a file that has not been
    // offered yet.
    const QList<QUuid> ids { first, QUuid::createUuid() };
    // Emitted from another thread, so the signal has to cross over to the view's thread. The
    // immediate join keeps the captured references valid, and Settle then lets the view handle it.
    std::thread([&] { emit live[0]->ClipboardFilesAnnounced(live[0], ids); }).join();
    Settle();
    // One of the two announced files is still missing, so the copy is not offered yet.
    EXPECT_FALSE(Item(view, "ClientCopyButton")->isVisible());
    // Offered under the announced id, which is what completes the copy.
    link.Agent().OfferFile(QStringLiteral("/photo.png"), QStringLiteral("clipboard"), ids[1]);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        Settle();
        return Item(view, "ClientCopyButton")->isVisible();
    }));
    // Moves the test clock past the second during which a click only points to the preview.
    clock.Advance(std::chrono::milliseconds(1500));
    OstrelTest::Run(view.TakeClientCopyAsync(Item(view, "ClientCopyButton")));
    Settle();
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(Status(view), QStringLiteral("Files copied by the customer: in your clipboard"));
    QStringList names;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        EXPECT_TRUE(path.startsWith(view.ClipboardFolder() + QLatin1Char('/'))) << path.toStdString();
        names.append(QFileInfo(path).fileName());
    }
    // The order is that of the announced ids.
    EXPECT_EQ(names, (QStringList { QStringLiteral("report.txt"), QStringLiteral("photo.png") }));
    QFile saved(urls[1].toLocalFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256),
        QCryptographicHash::hash(QByteArray(5000, 'p'), QCryptographicHash::Sha256));

    // The technician's two files to the customer's clipboard.
    QTemporaryDir local;
    const QString c = MakeFile(local.filePath(QStringLiteral("notes.txt")), "to the customer");
    const QString d = MakeFile(local.filePath(QStringLiteral("setup.log")), QByteArray(7000, 'l'));
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(c), QUrl::fromLocalFile(d) });
    QGuiApplication::clipboard()->setMimeData(data);
    OstrelTest::Run(view.SendLocalClipboardAsync());
    Settle();
    // In memory the files may be there before the notice is read.
    EXPECT_TRUE(Status(view) == QStringLiteral("2 copied file(s) on their way to the customer's clipboard")
        || Status(view) == QStringLiteral("Copied files are in the customer's clipboard: Ctrl+V to paste them"));
    bool announced = false;
    for (const QString& text : Reliable(*logs[0]))
        announced = announced || text.contains(QStringLiteral("clipboard-files"));
    EXPECT_TRUE(announced);
    // The final notice depends on the other side having the files, so the test keeps settling
    // until it shows.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        Settle();
        return Status(view) == QStringLiteral("Copied files are in the customer's clipboard: Ctrl+V to paste them");
    }));
    EXPECT_TRUE(link.Agent().Saved().contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(link.Agent().Saved().contains(QStringLiteral("setup.log")));
    Q_UNUSED(a);
    Q_UNUSED(b);
}

TEST_F(ViewerClipboardFilesTest, TheFilesOfACopyThatCanNoLongerBeTakenAreDeleted)
{
    QTemporaryDir agentFolder;
    OstrelTest::MemoryFileLink link(agentFolder.path());
    (void)OstrelTest::Run(link.Engine().HelloAsync());
    ScreenViewerView& view = Shown(link.Engine());
    MakeFile(agentFolder.filePath(QStringLiteral("old.txt")), "old");
    MakeFile(agentFolder.filePath(QStringLiteral("new.txt")), "new");
    MakeFile(agentFolder.filePath(QStringLiteral("third.txt")), "third");

    // Brings one file over as a whole copy and returns its path in the viewer's folder.
    const auto receive = [&](const QString& name) {
        const QUuid id = link.Agent().OfferFile(QLatin1Char('/') + name, QStringLiteral("clipboard"));
        std::thread([&] { emit live[0]->ClipboardFilesAnnounced(live[0], { id }); }).join();
        const QString path = view.ClipboardFolder() + QLatin1Char('/') + name;
        EXPECT_TRUE(OstrelTest::WaitUntil([&] {
            Settle();
            // Both conditions are needed: from the second copy on, the button is already visible
            // because of the previous one, and only the new file shows that this copy has arrived.
            return QFileInfo::exists(path) && Item(view, "ClientCopyButton")->isVisible();
        }));
        Settle();
        return path;
    };
    const QString old = receive(QStringLiteral("old.txt"));
    ASSERT_TRUE(QFileInfo::exists(old));
    // A new copy takes the place of the pending one. The old file can then no longer be taken, so
    // it has to go from the disk.
    const QString replacing = receive(QStringLiteral("new.txt"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(replacing));

    // Turning keyboard and mouse off withdraws the pending copy, and its file goes with it.
    Item(view, "InputBox")->setProperty("checked", false);
    Settle();
    EXPECT_FALSE(QFileInfo::exists(replacing));
}
