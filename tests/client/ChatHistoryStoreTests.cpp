/*
 * Checks the chat history store, which keeps one protected file per support request. Save protects
 * the messages with entropy made from the request's id, and Load accepts only a file that matches
 * that id, is private to the user and has the expected form. The fixture gives each test its own
 * temporary folder and key. WriteProtected goes round Save to plant contents that Save would not
 * write, and FilesInFolder shows what is left on disk.
 */
#include "client/Storage/DataProtectors.h"
#include "client/Storage/ProtectedTokenStore.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using Ostrel::App::Core::Storage::IDataProtector;
using Ostrel::App::Core::Storage::UserKeyDataProtector;
using Ostrel::Contracts::App::ChatMessageDto;

namespace {

const QUuid RequestA = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"));
const QUuid RequestB = QUuid::fromString(QStringLiteral("0a0b0c0d-1111-4222-8333-444455556666"));

// The number sets both text and time: 3 gives "message 3" at 08:30:03 UTC. The id is random, so
// two calls with the same number give unequal messages, and a test comparing whole messages must
// keep its list.
ChatMessageDto Message(const QUuid& request, int n)
{
    return ChatMessageDto{ QUuid::createUuid(), request, QStringLiteral("technician"), QStringLiteral("Léa"),
                           QStringLiteral("message %1").arg(n),
                           QDateTime(QDate(2026, 5, 4), QTime(8, 30), Qt::UTC).addSecs(n), QString(), std::nullopt };
}

// Numbers run from "from" up to but not including from + count: a count of 2 from 10 gives
// messages 10 and 11.
QList<ChatMessageDto> Messages(const QUuid& request, int count, int from = 0)
{
    QList<ChatMessageDto> list;
    for (int i = from; i < from + count; ++i)
        list.append(Message(request, i));
    return list;
}

QStringList Texts(const QList<ChatMessageDto>& messages)
{
    QStringList texts;
    for (const auto& m : messages)
        texts.append(m.Text);
    return texts;
}

// Fails in both directions, which makes Save throw while protecting, whatever state the folder is
// in.
class FailingProtector : public IDataProtector {
public:
    QByteArray Protect(QByteArrayView, QByteArrayView) override
    {
        throw Contracts::Crypto::CryptographicError(QStringLiteral("no key"));
    }
    QByteArray Unprotect(QByteArrayView, QByteArrayView) override
    {
        throw Contracts::Crypto::CryptographicError(QStringLiteral("no key"));
    }
};

class ChatHistoryStoreTest : public ::testing::Test {
protected:
    // Comes first because the key path and the history folder are built from it, and m_store from
    // those. Its destructor removes the whole tree.
    QTemporaryDir m_dir;
    std::shared_ptr<IDataProtector> m_protector =
        std::make_shared<UserKeyDataProtector>(m_dir.filePath(QStringLiteral("keys/user.key")));
    QString m_folder = m_dir.filePath(QStringLiteral("Discussions/account"));
    ProtectedChatHistoryStore m_store{ m_folder, m_protector };

    // A history file of the given plain content, protected for the request.
    void WriteProtected(const QUuid& request, const QByteArray& plain, const QString& path = {})
    {
        const QString target = path.isEmpty() ? m_store.PathOf(request) : path;
        QDir().mkpath(m_folder);
        // Uses the entropy Load expects, so that only the plain content decides the outcome. The
        // mode is then narrowed to 0600, since Load refuses a file open to other users before
        // looking at its content.
        OstrelTest::WriteFile(target, m_protector->Protect(plain, ProtectedChatHistoryStore::Entropy(request)));
        ::chmod(QFile::encodeName(target).constData(), 0600);
    }

    // Hidden files are listed so that no leftover goes unnoticed; subfolders are not.
    QStringList FilesInFolder() const { return QDir(m_folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// The messages go in as raw text, which lets a test pass null or a malformed array.
QByteArray HistoryJson(int version, const QUuid& request, const QByteArray& messagesJson)
{
    return "{\"version\":" + QByteArray::number(version) + ",\"requestId\":\""
        + request.toString(QUuid::WithoutBraces).toLatin1() + "\",\"messages\":" + messagesJson + "}";
}

QByteArray MessagesJson(const QList<ChatMessageDto>& messages)
{
    QByteArray json = "[";
    for (const auto& m : messages) {
        // A size above 1 means a message already follows the opening bracket. An empty list gives
        // "[]".
        if (json.size() > 1)
            json += ',';
        json += Contracts::Records::ToJson(m);
    }
    return json + "]";
}

} // namespace

TEST_F(ChatHistoryStoreTest, SavedMessagesLoadBackFromAProtectedFile)
{
    const QList<ChatMessageDto> messages = Messages(RequestA, 3);
    // Saved first with messages 10 and 11, so the load below shows that a second save replaces the
    // history and does not add to it.
    m_store.Save(RequestA, Messages(RequestA, 2, 10));
    m_store.Save(RequestA, messages);

    const QList<ChatMessageDto> loaded = m_store.Load(RequestA);
    ASSERT_EQ(loaded.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(loaded[i], messages[i]);
    // The file name is the request's id as 32 hex digits without hyphens, and no temporary file
    // remains beside it.
    EXPECT_EQ(FilesInFolder(), QStringList{ RequestA.toString(QUuid::Id128) + ".dat" });
    const QByteArray onDisk = OstrelTest::ReadFile(m_store.PathOf(RequestA));
    EXPECT_FALSE(onDisk.contains("message 1"));
    EXPECT_FALSE(onDisk.contains("version"));
    EXPECT_EQ(QFileInfo(m_store.PathOf(RequestA)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(m_store.Load(RequestB).isEmpty());
}

TEST_F(ChatHistoryStoreTest, HistoriesKeepTheLastFiveHundredMessagesOfTheirOwnRequest)
{
    // Numbers 0 to 500 make 501 messages, one over the limit, so the oldest, message 0, is
    // dropped.
    m_store.Save(RequestA, Messages(RequestA, 501));
    QStringList texts = Texts(m_store.Load(RequestA));
    ASSERT_EQ(texts.size(), 500);
    EXPECT_EQ(texts.first(), "message 1");
    EXPECT_EQ(texts.last(), "message 500");

    // Planted without Save to show that Load applies the limit too: of 0 to 599, the last 500
    // begin at message 100.
    WriteProtected(RequestA, HistoryJson(1, RequestA, MessagesJson(Messages(RequestA, 600))));
    texts = Texts(m_store.Load(RequestA));
    ASSERT_EQ(texts.size(), 500);
    EXPECT_EQ(texts.first(), "message 100");

    QList<ChatMessageDto> mixed{ Message(RequestA, 1), Message(RequestB, 2), Message(RequestA, 3) };
    QByteArray json = MessagesJson(mixed);
    // Goes in right after the opening bracket. A null entry and a message of another request are
    // skipped one by one, while the rest of the file stays usable.
    json.insert(1, "null,");
    WriteProtected(RequestA, HistoryJson(1, RequestA, json));
    EXPECT_EQ(Texts(m_store.Load(RequestA)), (QStringList{ "message 1", "message 3" }));
}

TEST_F(ChatHistoryStoreTest, UnusableFilesAreDeletedOnLoad)
{
    // These messages are valid, so the cases that use them are rejected for the version or request
    // id around them.
    const QByteArray good = MessagesJson(Messages(RequestA, 2));
    struct Case {
        const char* what;
        QByteArray plain;
    } cases[] = {
        { "version 2", HistoryJson(2, RequestA, good) },
        { "no version", "{\"requestId\":\"" + RequestA.toString(QUuid::WithoutBraces).toLatin1() + "\",\"messages\":" + good + "}" },
        { "messages null", HistoryJson(1, RequestA, "null") },
        { "another request", HistoryJson(1, RequestB, good) },
        { "a message of the wrong form", HistoryJson(1, RequestA, "[{\"id\":5}]") },
        { "not JSON", "{\"version\":1," },
        { "not an object", "[1]" },
    };
    for (const auto& c : cases) {
        // Written anew for each case, because the previous Load deleted the file.
        WriteProtected(RequestA, c.plain);
        EXPECT_TRUE(m_store.Load(RequestA).isEmpty()) << c.what;
        EXPECT_FALSE(QFile::exists(m_store.PathOf(RequestA))) << c.what;
    }

    // Protected for another request and copied to this one's name: the entropy does not match.
    m_store.Save(RequestB, Messages(RequestB, 1));
    // QFile::copy does not overwrite, so this relies on the loop above having left no file for
    // RequestA.
    ASSERT_TRUE(QFile::copy(m_store.PathOf(RequestB), m_store.PathOf(RequestA)));
    EXPECT_TRUE(m_store.Load(RequestA).isEmpty());
    EXPECT_FALSE(QFile::exists(m_store.PathOf(RequestA)));
    EXPECT_EQ(m_store.Load(RequestB).size(), 1);
}

TEST_F(ChatHistoryStoreTest, AFileThatCannotBeReadIsLeftAlone)
{
    m_store.Save(RequestA, Messages(RequestA, 2));
    // Open to other users: refused unread.
    ::chmod(QFile::encodeName(m_store.PathOf(RequestA)).constData(), 0644);
    // The result is empty, as for an unusable file, but the file stays: deletion is for content
    // that was read and found unusable, not for a file that was refused unread.
    EXPECT_TRUE(m_store.Load(RequestA).isEmpty());
    EXPECT_TRUE(QFile::exists(m_store.PathOf(RequestA)));
}

TEST_F(ChatHistoryStoreTest, SavingNothingDeletesTheHistory)
{
    m_store.Save(RequestA, Messages(RequestA, 2));
    // An empty list removes the file instead of writing an empty history, and with no file to
    // remove it is not an error.
    m_store.Save(RequestA, {});
    EXPECT_FALSE(QFile::exists(m_store.PathOf(RequestA)));
    EXPECT_NO_THROW(m_store.Save(RequestB, {}));
}

TEST_F(ChatHistoryStoreTest, AFailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile)
{
    m_store.Save(RequestA, Messages(RequestA, 2));
    const QByteArray before = OstrelTest::ReadFile(m_store.PathOf(RequestA));

    ProtectedChatHistoryStore failing(m_folder, std::make_shared<FailingProtector>());
    // The failing store shares the folder with m_store, so its Save aims at the existing file,
    // which must keep its exact bytes.
    EXPECT_THROW(failing.Save(RequestA, Messages(RequestA, 3)), Contracts::Crypto::CryptographicError);
    EXPECT_EQ(OstrelTest::ReadFile(m_store.PathOf(RequestA)), before);

    // A folder in the target's place: the move fails.
    ASSERT_TRUE(QDir().mkpath(m_store.PathOf(RequestB) + "/inside"));
    EXPECT_THROW(m_store.Save(RequestB, Messages(RequestB, 1)), std::system_error);
    // The blocking folder is not listed, as only files are, but a temporary file left by either
    // failed save would be.
    EXPECT_EQ(FilesInFolder(), QStringList{ RequestA.toString(QUuid::Id128) + ".dat" });
    EXPECT_EQ(m_store.Load(RequestA).size(), 2);
}

TEST_F(ChatHistoryStoreTest, DeleteAllExceptKeepsOnlyTheOpenRequestsFiles)
{
    const QUuid closed = QUuid::createUuid();
    m_store.Save(RequestA, Messages(RequestA, 1));
    m_store.Save(closed, Messages(closed, 1));
    // Upper case in both the id and the extension must still count as the history of RequestB. The
    // content is no valid history, which shows that files are kept by name alone.
    const QString upper = m_folder + "/" + RequestB.toString(QUuid::Id128).toUpper() + ".DAT";
    OstrelTest::WriteFile(upper, "x");
    for (const char* other : { "/notes.txt", "/.hidden", "/not-a-guid.dat", "/x.tmp" })
        OstrelTest::WriteFile(m_folder + other, "x");
    // Named after an open request, yet it has to go: only the .dat file of such a request is kept.
    OstrelTest::WriteFile(m_folder + "/" + RequestA.toString(QUuid::Id128) + "." + QUuid::createUuid().toString(QUuid::Id128) + ".tmp", "x");
    OstrelTest::WriteFile(m_folder + "/sub/kept.dat", "x");

    m_store.DeleteAllExcept({ RequestA, RequestB });
    // Sorted by name, the file of RequestB comes first because its id starts with 0 and that of
    // RequestA with 6.
    EXPECT_EQ(FilesInFolder(), (QStringList{ RequestB.toString(QUuid::Id128).toUpper() + ".DAT",
                                             RequestA.toString(QUuid::Id128) + ".dat" }));
    EXPECT_EQ(m_store.Load(RequestA).size(), 1);

    // An empty list keeps no file of the folder itself, but the clearing does not reach into
    // subfolders.
    m_store.DeleteAllExcept({});
    EXPECT_TRUE(FilesInFolder().isEmpty());
    EXPECT_TRUE(QFile::exists(m_folder + "/sub/kept.dat"));

    ProtectedChatHistoryStore missing(m_dir.filePath("none"), m_protector);
    EXPECT_NO_THROW(missing.DeleteAllExcept({}));
}

// The 43 bytes are a 27-byte label and the 16 bytes of the id. The id's first three groups are
// stored low byte first, so 00112233 becomes 33221100 and 4455 becomes 5544, while the last eight
// bytes keep their order. Another layout would make existing files fail to unprotect, and Load
// deletes those.
TEST(ProtectedChatHistoryStore, EntropyBindsTheRequestInItsSixteenByteLayout)
{
    const QByteArray entropy =
        ProtectedChatHistoryStore::Entropy(QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff")));
    ASSERT_EQ(entropy.size(), 43);
    EXPECT_EQ(entropy.left(27), QByteArray(ProtectedChatHistoryStore::EntropyLabel));
    EXPECT_NE(entropy.left(27), QByteArray(App::Core::Storage::ProtectedTokenStore::Entropy));
    EXPECT_EQ(entropy.mid(27).toHex(), "33221100554477668899aabbccddeeff");
}

TEST(ProtectedChatHistoryStore, ConstructionNeedsAFolderAndAProtector)
{
    // Returns the parameter name carried by the ArgumentError, or a null string if nothing was
    // thrown, which matches neither expected name.
    auto parameter = [](auto make) {
        try {
            make();
        } catch (const ArgumentError& error) {
            return error.Parameter();
        }
        return QString();
    };
    auto protector = std::make_shared<FailingProtector>();
    EXPECT_EQ(parameter([&] { ProtectedChatHistoryStore(QString(), protector); }), "directory");
    EXPECT_EQ(parameter([&] { ProtectedChatHistoryStore(QStringLiteral("chats"), nullptr); }), "protector");
    // A relative folder is accepted but made absolute.
    EXPECT_TRUE(QDir::isAbsolutePath(ProtectedChatHistoryStore(QStringLiteral("chats"), protector).Directory()));
}

TEST(ChatHistoryStores, DefaultStoreLivesInTheAccountFolderAndSignOutEmptiesIt)
{
    const QUuid account = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-0000000000ff"));
    // The path follows XDG_DATA_HOME, so the test needs that variable to be set. The account's id
    // is written without hyphens, like the request ids in file names.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/Ostrel/Discussions/a1b2c3d40000400080000000000000ff";
    EXPECT_EQ(ProtectedChatHistoryStore::DefaultDirectory(account), folder);
    EXPECT_NO_THROW(ChatHistoryStores::DeleteAll(account));

    auto store = ChatHistoryStores::CreateDefault(account);
    // Rules out that CreateDefault fell back to the store that keeps nothing, with which the final
    // check would pass for the wrong reason.
    ASSERT_NE(store, ChatHistoryStores::None());
    store->Save(RequestA, Messages(RequestA, 2));
    EXPECT_EQ(store->Load(RequestA).size(), 2);
    ChatHistoryStores::DeleteAll(account);
    // Only the files have to be gone; the account's folder itself may remain.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST(ChatHistoryStores, NoneKeepsNothing)
{
    const auto& none = ChatHistoryStores::None();
    // Saving is accepted silently, so callers can use this store like any other without checking
    // for it.
    none->Save(RequestA, Messages(RequestA, 2));
    EXPECT_TRUE(none->Load(RequestA).isEmpty());
    EXPECT_NO_THROW(none->DeleteAllExcept({}));
}
