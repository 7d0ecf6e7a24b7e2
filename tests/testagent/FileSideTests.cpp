/*
 * Drives a FileSide over a temporary folder as its remote partner would: control messages and data
 * frames go in through OnMessage, and each frame it sends back lands in m_sent. Send, Answer,
 * Payload and Upload build on that pair, and the Id in a control ties a request to its answers and
 * to its data frames. Frames can arrive while a test is reading, so m_mutex guards m_sent and
 * answers are waited for, not read at once. A download runs fetch, offer, accept, data, end; an
 * upload runs offer, accept, data, end, then done or error.
 */
#include "FileSide.h"

#include "contracts/Files/FileTransferProtocol.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::TestAgent::FileSide;

namespace {

// The file side paired with an in-memory channel: what it sends is kept.
class FileSideTest : public ::testing::Test {
protected:
    // A fresh folder and FileSide are made for each test, so saved names and sent frames never
    // carry over. The callback takes the lock because it may run while Answer or Payload walks the
    // same list.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_side = std::make_unique<FileSide>(m_folder.path(), [this](const QByteArray& frame) {
            std::lock_guard lock(m_mutex);
            m_sent.append(frame);
            return true;
        });
    }

    // Creates the missing parent folders first, since opening a file for writing does not. The
    // QFile closes when it leaves scope, so the content is on disk before the test sends its next
    // request.
    void Write(const QString& name, const QByteArray& content)
    {
        QDir(m_folder.path()).mkpath(QFileInfo(name).path());
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The fill function runs after the new Id is set, so it can overwrite that Id to continue an
    // existing transfer, as the accept and end messages do. The returned control is what was
    // really sent, and its Id is the one to pass to Answer.
    FileControl Send(const QString& type, std::function<void(FileControl&)> fill = {})
    {
        FileControl control;
        control.Type = type;
        control.Id = QUuid::createUuid();
        if (fill)
            fill(control);
        m_side->OnMessage(FileTransferProtocol::Format(control));
        return control;
    }

    // Rescans all kept frames until one matches both type and id, for up to five seconds, and
    // returns an empty optional if none came. Frames are not removed, so answers can be asked for
    // in any order. If several match in one scan, the last wins. The lock is taken per scan, which
    // lets the sender append between scans.
    std::optional<FileControl> Answer(const QString& type, const QUuid& id)
    {
        std::optional<FileControl> found;
        OstrelTest::WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            for (const QByteArray& frame : m_sent) {
                FileControl control;
                if (FileTransferProtocol::TryParseControl(frame, control) && control.Type == type && control.Id == id)
                    found = control;
            }
            return found.has_value();
        }, std::chrono::seconds(5));
        return found;
    }

    // Joins the data frames of one transfer in the order they were sent and skips control frames
    // and other transfers. It does not wait, so for a complete download call it only after the end
    // message has been seen.
    QByteArray Payload(const QUuid& id)
    {
        std::lock_guard lock(m_mutex);
        QByteArray bytes;
        for (const QByteArray& frame : m_sent) {
            QUuid transfer;
            QByteArrayView payload;
            if (FileTransferProtocol::TryParseData(frame, transfer, payload) && transfer == id)
                bytes += payload.toByteArray();
        }
        return bytes;
    }

    // Offers a file to the side and streams it; returns the offer's id.
    QUuid Upload(const QString& name, const QByteArray& content, const QByteArray& hash)
    {
        const FileControl offer = Send(QStringLiteral("offer"), [&](FileControl& c) {
            c.Name = name;
            c.Size = content.size();
        });
        // Data may follow only once the offer is accepted. This is EXPECT and not ASSERT because a
        // fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(Answer(QStringLiteral("accept"), offer.Id));
        // Cuts the content into frames of at most MaxPayloadBytes; mid shortens the last one to
        // what is left. Empty content sends no data frame, only the end.
        for (qsizetype at = 0; at < content.size(); at += FileTransferProtocol::MaxPayloadBytes)
            m_side->OnMessage(FileTransferProtocol::FormatData(offer.Id, content.mid(at, FileTransferProtocol::MaxPayloadBytes)));
        Send(QStringLiteral("end"), [&](FileControl& c) {
            c.Id = offer.Id;
            c.Hash = QString::fromLatin1(hash);
        });
        return offer.Id;
    }

    // Deleted with the fixture, along with all the test wrote into it.
    QTemporaryDir m_folder;
    std::unique_ptr<FileSide> m_side;
    std::mutex m_mutex;
    QList<QByteArray> m_sent;
};

TEST_F(FileSideTest, FetchStreamsFromTheAcceptedOffsetAndEndsWithTheWholeFilesHash)
{
    // Numbers with commas make 13890 bytes that do not simply repeat, so a wrong starting offset
    // would show up in the comparison.
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += QByteArray::number(i) + ',';
    Write(QStringLiteral("sub/data.txt"), content);
    const FileControl fetch = Send(QStringLiteral("fetch"), [](FileControl& c) { c.Path = QStringLiteral("/sub/data.txt"); });
    const auto offer = Answer(QStringLiteral("offer"), fetch.Id);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->Name, QStringLiteral("data.txt"));
    EXPECT_EQ(offer->Size, content.size());
    // Accepting at offset 1000 resumes a partial download: 12890 bytes follow, yet the hash in the
    // end message still covers all 13890, so the receiver can check the joined file.
    Send(QStringLiteral("accept"), [&](FileControl& c) {
        c.Id = fetch.Id;
        c.Offset = 1000;
    });
    const auto end = Answer(QStringLiteral("end"), fetch.Id);
    ASSERT_TRUE(end);
    EXPECT_EQ(Payload(fetch.Id), content.mid(1000));
    EXPECT_EQ(end->Hash->toLatin1(), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

TEST_F(FileSideTest, OfferedFilesAreCheckedAndSavedUnderAFreeName)
{
    const QByteArray content(40000, 'x');
    const QByteArray hash = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    const auto first = Answer(QStringLiteral("done"), Upload(QStringLiteral("report.pdf"), content, hash));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->SavedAs, QStringLiteral("report.pdf"));
    // The same name is offered again while the first file exists. The new copy gets a number
    // before the extension and the first one is not overwritten.
    const auto second = Answer(QStringLiteral("done"), Upload(QStringLiteral("report.pdf"), content, hash));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->SavedAs, QStringLiteral("report (1).pdf"));
    QFile saved(m_folder.filePath(QStringLiteral("report (1).pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), content);

    // Changing one hex digit is enough to make the hash wrong. The conditional picks a digit that
    // differs from the original whatever it was.
    QByteArray wrong = hash;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_TRUE(Answer(QStringLiteral("error"), Upload(QStringLiteral("bad.bin"), content, wrong)));
    // After a mismatch neither the final name nor the .part file may remain.
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("bad.bin"))));
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("bad.bin.part"))));
}

TEST_F(FileSideTest, OperationsStayInsideTheFolder)
{
    Write(QStringLiteral("a.txt"), "a");
    QTemporaryDir outside;
    // A link inside the folder that points out of it: its path looks harmless as text, so refusing
    // it takes more than a check for dots.
    ASSERT_TRUE(QFile::link(outside.path(), m_folder.filePath(QStringLiteral("link"))));

    // Each step works on the result of the one before: a.txt moves into the new docs folder, is
    // renamed there, and goes away when docs is deleted with its content. The answers give the new
    // path, starting with a slash at the shared folder's root.
    const FileControl mkdir = Send(QStringLiteral("mkdir"), [](FileControl& c) {
        c.Folder = QStringLiteral("/");
        c.Name = QStringLiteral("docs");
    });
    EXPECT_EQ(Answer(QStringLiteral("ok"), mkdir.Id)->Path, QStringLiteral("/docs"));
    const FileControl move = Send(QStringLiteral("move"), [](FileControl& c) {
        c.Path = QStringLiteral("/a.txt");
        c.Folder = QStringLiteral("/docs");
    });
    EXPECT_EQ(Answer(QStringLiteral("ok"), move.Id)->Path, QStringLiteral("/docs/a.txt"));
    const FileControl rename = Send(QStringLiteral("rename"), [](FileControl& c) {
        c.Path = QStringLiteral("/docs/a.txt");
        c.Name = QStringLiteral("b.txt");
    });
    EXPECT_EQ(Answer(QStringLiteral("ok"), rename.Id)->Path, QStringLiteral("/docs/b.txt"));
    const FileControl remove = Send(QStringLiteral("delete"), [](FileControl& c) { c.Path = QStringLiteral("/docs"); });
    EXPECT_TRUE(Answer(QStringLiteral("ok"), remove.Id));
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("docs"))));

    struct Case {
        const char* Type;
        std::function<void(FileControl&)> Fill;
    };
    // Covers parent steps in a folder, path or new name, a route through the link, and deletion of
    // the root itself. Add a row here for each new operation that takes a path or a name.
    const std::vector<Case> escapes {
        { "browse", [](FileControl& c) { c.Folder = QStringLiteral("/.."); } },
        { "browse", [](FileControl& c) { c.Folder = QStringLiteral("/link"); } },
        { "walk", [](FileControl& c) { c.Folder = QStringLiteral("../.."); } },
        { "fetch", [](FileControl& c) { c.Path = QStringLiteral("/link/../../etc/passwd"); } },
        { "mkdir", [](FileControl& c) { c.Folder = QStringLiteral("/"); c.Name = QStringLiteral(".."); } },
        { "rename", [](FileControl& c) { c.Path = QStringLiteral("/link"); c.Name = QStringLiteral("../x"); } },
        { "move", [](FileControl& c) { c.Path = QStringLiteral("/link"); c.Folder = QStringLiteral("/../"); } },
        { "delete", [](FileControl& c) { c.Path = QStringLiteral("/"); } },
        { "offer", [](FileControl& c) { c.Name = QStringLiteral("x"); c.Folder = QStringLiteral("/../"); } },
    };
    for (const Case& item : escapes) {
        SCOPED_TRACE(item.Type);
        const FileControl sent = Send(QString::fromLatin1(item.Type), item.Fill);
        // A listing is refused as a listing: the console routes only "folders" to a waiting one.
        const bool listing = sent.Type == QLatin1String("browse") || sent.Type == QLatin1String("walk");
        const auto refused = Answer(listing ? QStringLiteral("folders") : QStringLiteral("reject"), sent.Id);
        ASSERT_TRUE(refused);
        ASSERT_TRUE(refused->Reason);
        // A refused listing may leave Entries out or send it empty, but must not carry any names
        // along with the reason.
        if (listing)
            EXPECT_FALSE(refused->Entries && !refused->Entries->isEmpty());
    }
    // Catches an operation that reported a refusal but had already written through the link.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

TEST_F(FileSideTest, ListingsComeInPagesOfAtMost2000)
{
    // One file more than a page holds, so the first page is full and Next gives 2000, the offset
    // at which to ask again.
    for (int i = 0; i < 2001; ++i)
        Write(QStringLiteral("many/f%1").arg(i, 4, 10, QLatin1Char('0')), "");
    const FileControl first = Send(QStringLiteral("browse"), [](FileControl& c) { c.Folder = QStringLiteral("/many"); });
    const auto page = Answer(QStringLiteral("folders"), first.Id);
    ASSERT_TRUE(page && page->Entries);
    EXPECT_EQ(page->Entries->size(), 2000);
    EXPECT_EQ(page->Next, 2000);
    // The walk from the root has 2002 entries, the folder many and its 2001 files. Skipping 2000
    // leaves two, and the missing Next marks the last page.
    const FileControl rest = Send(QStringLiteral("walk"), [](FileControl& c) {
        c.Folder = QStringLiteral("/");
        c.Offset = 2000;
    });
    const auto last = Answer(QStringLiteral("folders"), rest.Id);
    ASSERT_TRUE(last && last->Entries);
    EXPECT_EQ(last->Entries->size(), 2); // the walk also lists the folder itself
    EXPECT_FALSE(last->Next.has_value());
}

TEST_F(FileSideTest, FaultHooksCutTheLinkAndCorruptTheHash)
{
    Write(QStringLiteral("big.bin"), QByteArray(100000, 'z'));
    bool dropped = false;
    m_side->OnDrop = [&dropped] { dropped = true; };
    // The link is to be cut after 40000 bytes and the hash spoiled. The 100000-byte file meets the
    // cut first; the five-byte file stays below it and so reaches its end message, where the hash
    // can be checked.
    m_side->SetFaults({ 40000, true, false });
    const FileControl fetch = Send(QStringLiteral("fetch"), [](FileControl& c) { c.Path = QStringLiteral("big.bin"); });
    ASSERT_TRUE(Answer(QStringLiteral("offer"), fetch.Id));
    Send(QStringLiteral("accept"), [&](FileControl& c) { c.Id = fetch.Id; });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return dropped; }));
    // Only an upper bound is checked, because the cut need not fall exactly on a frame's edge.
    EXPECT_LE(Payload(fetch.Id).size(), 40000);

    Write(QStringLiteral("small.bin"), "small");
    const FileControl again = Send(QStringLiteral("fetch"), [](FileControl& c) { c.Path = QStringLiteral("small.bin"); });
    ASSERT_TRUE(Answer(QStringLiteral("offer"), again.Id));
    Send(QStringLiteral("accept"), [&](FileControl& c) { c.Id = again.Id; });
    const auto end = Answer(QStringLiteral("end"), again.Id);
    ASSERT_TRUE(end);
    EXPECT_NE(end->Hash->toLatin1(), QCryptographicHash::hash("small", QCryptographicHash::Sha256).toHex());
}

} // namespace

namespace {

TEST_F(FileSideTest, AWalkNamesEachEntryByItsPathBelowTheWalkedFolder)
{
    Write(QStringLiteral("top/a/b.txt"), "bb");
    Write(QStringLiteral("top/c.txt"), "c");
    const FileControl walk = Send(QStringLiteral("walk"), [](FileControl& c) { c.Folder = QStringLiteral("/top"); });
    const auto page = Answer(QStringLiteral("folders"), walk.Id);
    ASSERT_TRUE(page && page->Entries);
    QStringList names;
    QStringList paths;
    for (const auto& entry : *page->Entries) {
        names.append(entry.Name);
        paths.append(entry.Path);
    }
    // The comparison includes the order: a folder comes before its content, and that content
    // before the folder's next sibling. Name is relative to /top, while Path starts at the shared
    // root.
    EXPECT_EQ(names, (QStringList { "a", "a/b.txt", "c.txt" }));
    EXPECT_EQ(paths, (QStringList { "/top/a", "/top/a/b.txt", "/top/c.txt" }));

    // A browse still names entries by their own name.
    const FileControl browse = Send(QStringLiteral("browse"), [](FileControl& c) { c.Folder = QStringLiteral("/top/a"); });
    const auto listing = Answer(QStringLiteral("folders"), browse.Id);
    ASSERT_TRUE(listing && listing->Entries && listing->Entries->size() == 1);
    EXPECT_EQ(listing->Entries->at(0).Name, QStringLiteral("b.txt"));
}

TEST_F(FileSideTest, HeldBackAnswersComeLaterFromAThreadOfTheirOwn)
{
    FileSide::Faults faults;
    // One answer goes out at once and later ones are held for 300 ms. NoFolders clears the lowest
    // capability bit in the hello answer.
    faults.PromptAnswers = 1;
    faults.AnswerDelay = std::chrono::milliseconds(300);
    faults.NoFolders = true;
    m_side->SetFaults(faults);
    const FileControl first = Send(QStringLiteral("hello"));
    const auto prompt = Answer(QStringLiteral("hello"), first.Id);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->Capabilities & 1, 0);
    // The clock starts before the second hello is sent, so the whole delay is measured. The limit
    // of 250 ms leaves some slack below the configured 300.
    const auto start = std::chrono::steady_clock::now();
    const FileControl second = Send(QStringLiteral("hello"));
    EXPECT_TRUE(Answer(QStringLiteral("hello"), second.Id));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

} // namespace
