/*
 * Runs one chat against a development server inside the test process, with a real API client and
 * hub connection instead of scripted answers. A send travels over HTTP and comes back twice, as
 * the answer and as a hub message, and the chat has to merge the two. The fixture signs in first;
 * the test then seeds a support request, connects the hub and only after that sends, since an echo
 * sent before the connection is up could be missed.
 */
#include "ChatFixture.h"

#include "App/Ostrel.App.Core/UiThread/TechnicianHubClientOnUi.h"
#include "client/ClientInfo.h"
#include "client/TechnicianHubClient.h"

#include "client/HubFixture.h"
#include "client/SignIn.h"

#include <QSignalSpy>

using namespace ChatTests;
using namespace std::chrono_literals;
using DevServer::Json;

namespace {

// The development server in this process: the chat sends over the API, and
// hears its own message and the customer's over the hub.
class ChatServerTest : public HubTests::HubFixture {
protected:
    // The base set-up has to come first, because signing in needs the port of the running server.
    void SetUp() override
    {
        HubTests::HubFixture::SetUp();
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        ClientTest::SignIn(m_server->Port(), QStringLiteral("tech@ostrel.test"), m_endpoint, m_plain, m_tokens, m_api);
    }

    // Filled by signing in. Members are destroyed in reverse order, so the API client goes before
    // the token manager and HTTP client set up with it.
    std::optional<Ostrel::Client::ServerEndpoint> m_endpoint;
    std::shared_ptr<Ostrel::Client::Http::HttpClient> m_plain;
    std::shared_ptr<Ostrel::App::Core::Auth::TokenManager> m_tokens;
    std::optional<Ostrel::Client::ApiClient> m_api;
};

TEST_F(ChatServerTest, ASendIsAnsweredAndEchoedByTheHubIntoOneRow)
{
    // The request is seeded as already connected and assigned to the signed-in technician, so no
    // real agent is needed.
    const Json seeded = Http("POST", QStringLiteral("/_test/support-requests"),
        Json { { "technician", "tech@ostrel.test" }, { "status", "agent_connected" }, { "agent", Json::object() } });
    const QUuid requestId = QUuid::fromString(QString::fromStdString(seeded["id"].get<std::string>()));
    ASSERT_FALSE(requestId.isNull());

    Ostrel::Client::TechnicianHubClient hub(*m_endpoint,
        Ostrel::Client::ClientInfo(QStringLiteral("1.0.0"), QStringLiteral("TEST-PC")),
        [token = m_token](Ostrel::CancellationToken) -> QCoro::Task<QString> { co_return QString(token); });
    Ostrel::App::Core::TechnicianHubClientOnUi onUi(&hub);
    ChatSessionViewModel chat(*m_api, requestId, std::make_shared<MemoryHistory>(), nullptr, m_account);
    QSignalSpy attention(&chat, &ChatSessionViewModel::AttentionNeeded);
    int heard = 0;
    bool connected = false;
    QObject::connect(&onUi, &Ostrel::App::Core::TechnicianHubClientOnUi::ChatMessageReceived, &chat,
        [&](const ChatMessageDto& message) {
            // Counts every chat message the hub delivers, even one for another request, while the
            // chat is handed only those for its own.
            ++heard;
            if (message.RequestId == chat.RequestId())
                chat.Receive(message);
        });
    QObject::connect(
        &onUi, &Ostrel::App::Core::TechnicianHubClientOnUi::ConnectionChanged, &chat, [&](bool up) { connected = up; });
    hub.TryStartLoop();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected; }));

    chat.SetCanChat(true);
    chat.SetDraft(QStringLiteral("Bonjour <b>Marc</b>"));
    chat.SendCommand()->Execute();
    // Answer and echo can come in either order, so both are awaited before the rows are checked.
    // Checking after the answer alone could miss a second row added by a late echo.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat.IsSending() && heard == 1; }));
    ASSERT_EQ(chat.History().size(), 1);
    const ChatMessageDto& sent = chat.History()[0];
    EXPECT_EQ(sent.TechnicianId, std::optional<QUuid>(m_account));
    EXPECT_EQ(
        Rows(chat), QStringList { QStringLiteral("text:") + sent.AuthorName + QStringLiteral(":Bonjour <b>Marc</b>") });
    EXPECT_TRUE(chat.Items()->At(0)->IsMine());
    EXPECT_EQ(chat.Draft(), QString());
    EXPECT_FALSE(chat.HasError());
    EXPECT_EQ(chat.Unread(), 0);

    // The customer writes: unread, and the panel is asked to show the chat.
    Http("POST", QStringLiteral("/_test/support-requests/%1/chat").arg(requestId.toString(QUuid::WithoutBraces)),
        Json { { "text", "Merci" }, { "authorName", "Marc" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return heard == 2; }));
    EXPECT_EQ(Rows(chat).last(), QStringLiteral("text:Marc:Merci"));
    EXPECT_EQ(chat.Unread(), 1);
    EXPECT_EQ(attention.count(), 1);

    // The server's refusal of a long message, in the chat's words.
    chat.SetDraft(QString(2001, u'x'));
    chat.SendCommand()->Execute();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat.IsSending(); }));
    EXPECT_EQ(
        chat.ErrorMessage(), std::optional<QString>(QStringLiteral("Message too long (2000 characters at most).")));
    // The refused text stays in the draft whole, and the rows remain the two from before.
    EXPECT_EQ(chat.Draft().size(), 2001);
    EXPECT_EQ(chat.Items()->Count(), 2);

    // Waits for the hub to shut down while the chat and the local variables its handlers write to
    // still exist.
    OstrelTest::Run(hub.DisposeAsync());
}

} // namespace
