/*
 * Checks that a chat's messages outlive it through the account's protected store, and that a
 * failed save does not disturb the chat. The first test fills a chat, destroys it, then loads a
 * second one from the same account's store; the second test blocks the file's path and counts the
 * trace lines. Both reach the disk through the store of a random account id, so they never see
 * each other's files.
 */
#include "ChatFixture.h"

#include "client/TraceCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace ChatTests;
using Ostrel::Client::ChatHistoryStores;
using Ostrel::Client::ProtectedChatHistoryStore;

namespace {

// The account's real protected store, under the per-user folder the test
// main points at a temporary one; each test its own account.
class ChatHistoryTest : public ChatFixture {
protected:
    // A null store is only a non-fatal failure here, since ASSERT cannot be used in a function
    // that returns a value. Callers assert the pointer themselves before using it.
    std::shared_ptr<ProtectedChatHistoryStore> Store()
    {
        auto store = std::dynamic_pointer_cast<ProtectedChatHistoryStore>(ChatHistoryStores::CreateDefault(m_account));
        EXPECT_NE(store, nullptr) << "no protected store here";
        return store;
    }

    const QUuid m_account = QUuid::createUuid();
};

TEST_F(ChatHistoryTest, ANewChatOfTheRequestShowsItsSavedHistoryAsRead)
{
    const auto store = Store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Directory().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    QList<ChatMessageDto> said;
    {
        ChatSessionViewModel first(api, RequestId, store, nullptr, Me);
        said = { Message(
                     QStringLiteral("client"), QStringLiteral("bonjour"), Noon, std::nullopt, QStringLiteral("Marc")),
            Message(QStringLiteral("technician"), QStringLiteral("hello"), Noon.addSecs(5), Me),
            Message(QStringLiteral("technician"), QStringLiteral("salut"), Noon.addSecs(9), Colleague) };
        for (const ChatMessageDto& message : said)
            first.Receive(message);
        // Of the three messages only the client's counts as unread: neither this technician's nor
        // the colleague's does.
        EXPECT_EQ(first.Unread(), 1);
    }
    const QString file = store->PathOf(RequestId);
    ASSERT_TRUE(QFileInfo(file).isFile());
    const QByteArray saved = OstrelTest::ReadFile(file);

    ChatSessionViewModel second(api, RequestId, Store(), nullptr, Me);
    EXPECT_EQ(Rows(second), (QStringList { "text:Marc:bonjour", "text:Léa:hello", "text:Léa:salut" }));
    EXPECT_EQ(second.History(), said);
    EXPECT_EQ(second.Unread(), 0);
    EXPECT_FALSE(second.IsEmpty());
    ASSERT_EQ(second.Items()->Count(), 3);
    // Ownership goes by the technician's id, not by the role: the third message has the technician
    // role but the colleague's id, so it is not mine.
    EXPECT_FALSE(second.Items()->At(0)->IsMine());
    EXPECT_TRUE(second.Items()->At(1)->IsMine());
    EXPECT_FALSE(second.Items()->At(2)->IsMine());
    EXPECT_EQ(OstrelTest::ReadFile(file), saved); // loading saves nothing

    // A stored message heard again is not shown twice.
    second.Receive(said[0]);
    EXPECT_EQ(second.Items()->Count(), 3);
    EXPECT_EQ(second.Unread(), 0);

    // History is kept per request: the same account with another request id starts empty.
    const ChatSessionViewModel other(api, QUuid::createUuid(), Store(), nullptr, Me);
    EXPECT_TRUE(other.IsEmpty());
}

TEST_F(ChatHistoryTest, ASaveThatFailsLeavesOneTraceLineAndTheChatGoesOn)
{
    const auto store = Store();
    ASSERT_TRUE(store);
    // A folder where the history file goes: the atomic save cannot put it there.
    ASSERT_TRUE(QDir().mkpath(store->PathOf(RequestId)));
    // The protection's own first-use notice comes before the capture.
    store->Save(QUuid::createUuid(), { Message(QStringLiteral("client"), QStringLiteral("elsewhere")) });
    // Built before the capture starts, so anything traced while loading stays out of the one line
    // expected.
    ChatSessionViewModel chat(api, RequestId, store, nullptr, Me);
    TraceCapture trace;
    chat.Receive(Message(QStringLiteral("client"), QStringLiteral("bonjour")));
    ASSERT_EQ(trace.Lines().size(), 1) << trace.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(trace.Lines()[0].startsWith(QStringLiteral("Historique de la discussion non enregistré : ")))
        << trace.Lines()[0].toStdString();
    EXPECT_EQ(Rows(chat), QStringList { "text:Léa:bonjour" });
    EXPECT_EQ(chat.History().size(), 1);
    EXPECT_EQ(chat.Unread(), 1);
}

} // namespace
