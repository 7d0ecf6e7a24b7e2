/*
 * Drives a chat session's view model against a scripted HTTP handler and a history store in
 * memory, checking what the technician sees after sends, received messages and merged histories. A
 * send goes from the draft through the command to the handler, whose answer becomes a row;
 * messages from the hub are imitated by calling Receive directly. Script, chat and history have to
 * be set up before the command runs, and the tests then wait on a condition, because answers
 * arrive asynchronously. Table-driven tests mostly start each case with a new store and chat, so
 * that no rows or saved messages carry over.
 */
#include "ChatFixture.h"

#include "contracts/Crypto/CryptographicError.h"

#include "client/TraceCapture.h"

#include <QSignalSpy>

using namespace ChatTests;
using namespace std::chrono_literals;
using Ostrel::Client::Http::HttpRequest;
using OstrelTest::Answer;

namespace {

// Adds a server that echoes sends to the shared chat fixture. What it last stored stays in a
// member, so that a test can replay the same message, with the same id, as the hub's echo.
class ChatMessagesTest : public ChatFixture {
protected:
    // The server stores what it is sent and answers with it; held answers wait.
    void AnswerSends(bool hold)
    {
        // The script runs when a request arrives, not when it is set, so the stored message is
        // filled in only once a send has reached the handler. The lambda writes to the fixture
        // through this, while hold is copied because the parameter is gone by then.
        handler->SetScript([this, hold](const HttpRequest& request) {
            const auto sent = Ostrel::Contracts::Json::Parse(request.Body.value_or(QByteArray()));
            // Message draws a new id on each call. Keeping the result lets the answer and a later
            // Receive carry one id, which is what the duplicate check needs; building the echo
            // separately would make a second message.
            stored = Message(QStringLiteral("technician"), QString::fromStdString((*sent)["text"].get<std::string>()),
                Noon, Me, QStringLiteral("Tech"));
            const Answer answer = Answer::Json(200, Json(stored));
            return hold ? answer.Holding() : answer;
        });
    }

    void Send(ChatSessionViewModel& chat)
    {
        chat.SendCommand()->Execute();
        // An ASSERT in a helper returns from the helper alone, so after a timeout the calling test
        // still runs its own checks.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat.IsSending(); }));
    }

    ChatMessageDto stored = Message(QStringLiteral("technician"), QString());
};

TEST_F(ChatMessagesTest, AHubEchoBeforeOrAfterTheSendsAnswerMakesOneRow)
{
    // Both orders must end alike: the second arrival carries a known id and is dropped, whether it
    // is the echo or the answer.
    for (const bool echoFirst : { true, false }) {
        SCOPED_TRACE(echoFirst ? "echo first" : "answer first");
        history = std::make_shared<MemoryHistory>();
        auto chat = MakeChat();
        QSignalSpy attention(chat.get(), &ChatSessionViewModel::AttentionNeeded);
        AnswerSends(true);
        chat->SetCanChat(true);
        chat->SetDraft(QStringLiteral("hello"));
        chat->SendCommand()->Execute();
        // A held request proves that the script has run and that stored holds the sent text.
        // Without this wait the echo-first round could hand the chat the empty placeholder
        // message.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
        EXPECT_TRUE(chat->IsSending());
        // One send at a time: while the answer is held the command stays disabled, although the
        // link is up and the draft still has text.
        EXPECT_FALSE(chat->SendCommand()->CanExecute());
        if (echoFirst)
            chat->Receive(stored);
        handler->ReleaseHeld();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsSending(); }));
        if (!echoFirst)
            chat->Receive(stored);

        // One row, one history entry and one saved message show that the second arrival was
        // ignored at all three levels. Unread and attention stay at zero because the message is
        // the technician's.
        EXPECT_EQ(Rows(*chat), QStringList { "text:Tech:hello" });
        EXPECT_EQ(chat->History().size(), 1);
        EXPECT_EQ(chat->Unread(), 0);
        EXPECT_EQ(attention.count(), 0);
        EXPECT_EQ(chat->Draft(), QString());
        EXPECT_FALSE(chat->HasError());
        EXPECT_EQ(history->Files.value(RequestId).size(), 1);
        handler->SetScript({});
    }
}

TEST_F(ChatMessagesTest, UnreadAndAttentionCountCustomerMessagesOnlyWhileNoViewShowsTheChat)
{
    auto chat = MakeChat();
    QSignalSpy attention(chat.get(), &ChatSessionViewModel::AttentionNeeded);
    QSignalSpy unreadLabel(chat.get(), &ChatSessionViewModel::UnreadLabelChanged);

    const ChatMessageDto first = Message(QStringLiteral("client"), QStringLiteral("bonjour"));
    chat->Receive(first);
    EXPECT_EQ(chat->Unread(), 1);
    EXPECT_TRUE(chat->HasUnread());
    EXPECT_EQ(attention.count(), 1);
    EXPECT_EQ(unreadLabel.count(), 1);
    // The repeated id adds neither a row nor an unread count. The technician's message after it
    // does add a row, but it isn't news, so both counters stay at one.
    chat->Receive(first); // the same id again
    chat->Receive(Message(QStringLiteral("technician"), QStringLiteral("mine")));
    EXPECT_EQ(chat->Unread(), 1);
    EXPECT_EQ(attention.count(), 1);

    chat->ViewOpened();
    // Set by hand so that the next check starts from zero whatever opening the view does to the
    // count.
    chat->SetUnread(0);
    chat->Receive(Message(QStringLiteral("client"), QStringLiteral("still there?")));
    EXPECT_EQ(chat->Unread(), 0);
    EXPECT_EQ(attention.count(), 1);

    // More closes than opens never count below zero.
    chat->ViewClosed();
    // One open against two closes. A count that fell to -1 would make the next opened view look
    // like none, and messages on screen would be counted as unread.
    chat->ViewClosed();
    EXPECT_EQ(chat->OpenViews(), 0);
    chat->Receive(Message(QStringLiteral("client"), QStringLiteral("hello?")));
    EXPECT_EQ(chat->Unread(), 1);
    EXPECT_EQ(attention.count(), 2);
    // The rows are the first customer message, the technician's and the two later customer
    // messages. The repeated one is missing from the count.
    EXPECT_EQ(chat->Items()->Count(), 4);
}

TEST_F(ChatMessagesTest, UnreadLabelStopsAtNinePlus)
{
    auto chat = MakeChat();
    // The edge lies between 9, still shown as a number, and 10, the first value shown as "9+".
    const std::pair<int, const char*> cases[] = { { 0, "0" }, { 1, "1" }, { 9, "9" }, { 10, "9+" }, { 250, "9+" } };
    for (const auto& [unread, label] : cases) {
        chat->SetUnread(unread);
        EXPECT_EQ(chat->UnreadLabel(), QString::fromLatin1(label)) << unread;
        EXPECT_EQ(chat->HasUnread(), unread > 0);
    }
    // Ten customer messages with no view.
    auto counted = MakeChat();
    // The same edge reached by counting: i = 8 is the ninth message and gives "9", i = 9 is the
    // tenth and gives "9+".
    for (int i = 0; i < 10; ++i) {
        counted->Receive(Message(QStringLiteral("client"), QString::number(i)));
        EXPECT_EQ(counted->UnreadLabel(), i < 9 ? QString::number(i + 1) : QStringLiteral("9+"));
    }
}

TEST_F(ChatMessagesTest, TheSendCommandNeedsALinkNoSendUnderWayAndADraftWithText)
{
    struct Case {
        const char* name;
        bool canChat;
        QString draft;
        bool canSend;
    };
    // Sending needs at least one character that isn't white space; tabs, line ends and the
    // no-break space U+00A0 all count as white space. Padding around real text doesn't block it.
    const Case cases[] = {
        { "text", true, QStringLiteral("hello"), true },
        { "padded text", true, QStringLiteral("  hi  "), true },
        { "empty", true, QString(), false },
        { "spaces", true, QStringLiteral("   "), false },
        { "white space", true, QStringLiteral(" \t\r\n\u00a0"), false },
        { "no link", false, QStringLiteral("hello"), false },
    };
    // One chat serves all cases in turn, so each case also checks the change from the state before
    // it, such as from sendable padded text to an empty draft.
    auto chat = MakeChat();
    QSignalSpy reevaluated(chat->SendCommand(), &Ostrel::App::ViewModels::RelayCommand::CanExecuteChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat->SetCanChat(c.canChat);
        chat->SetDraft(c.draft);
        EXPECT_EQ(chat->CanSend(), c.canSend);
        EXPECT_EQ(chat->SendCommand()->CanExecute(), c.canSend);
    }
    // A lower bound, since link and draft are set in separate steps and the number of signals
    // depends on the states between them. Without the signal, a bound button would keep its old
    // enabled state.
    EXPECT_GE(reevaluated.count(), 5);
}

TEST_F(ChatMessagesTest, TheDraftKeepsWhatWasTypedWhileTheMessageWasOnItsWay)
{
    struct Case {
        const char* name;
        QString sent;
        QString typedMeanwhile; // the draft when the answer comes
        QString after;
    };
    // When the answer comes, the sent text is cut off the front of the draft if the draft still
    // starts with exactly that text. Sent "hello" and draft "hello again" leave " again"; sent "
    // hi " and draft " hi there" leave "there". A draft of " hi" lacks the last space, so it isn't
    // a match and stays whole, as does one that differs in case.
    const Case cases[] = {
        { "unchanged", QStringLiteral("hello"), QStringLiteral("hello"), QString() },
        { "typed on", QStringLiteral("hello"), QStringLiteral("hello again"), QStringLiteral(" again") },
        { "replaced", QStringLiteral("hello"), QStringLiteral("bye"), QStringLiteral("bye") },
        { "case differs", QStringLiteral("hello"), QStringLiteral("Hello again"), QStringLiteral("Hello again") },
        { "sent untrimmed", QStringLiteral(" hi "), QStringLiteral(" hi there"), QStringLiteral("there") },
        { "trailing space not typed", QStringLiteral(" hi "), QStringLiteral(" hi"), QStringLiteral(" hi") },
        { "cleared", QStringLiteral("hello"), QString(), QString() },
    };
    AnswerSends(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history = std::make_shared<MemoryHistory>();
        auto chat = MakeChat();
        chat->SetCanChat(true);
        chat->SetDraft(c.sent);
        chat->SendCommand()->Execute();
        // The request must have left with the first text before the draft changes; otherwise the
        // case would send what was typed later.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return handler->HeldCount() == 1; }));
        chat->SetDraft(c.typedMeanwhile);
        handler->ReleaseHeld();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsSending(); }));
        EXPECT_EQ(chat->Draft(), c.after);
        // The stored text was read back from the request body, so this shows that the padding in "
        // hi " reached the server untrimmed.
        EXPECT_EQ(stored.Text, c.sent); // exactly as typed
        EXPECT_EQ(Rows(*chat), QStringList { QStringLiteral("text:Tech:") + c.sent });
    }
}

TEST_F(ChatMessagesTest, SendFailuresBecomeOneTextAndLeaveTheDraft)
{
    struct Case {
        const char* name;
        Answer answer;
        QString message;
    };
    // The problem's code picks the text, not the HTTP status: 409 gives two different texts here,
    // and so does 400. An unknown code, a missing code, no answer and a 200 whose JSON is an array
    // instead of a message all fall back to the general text.
    const Case cases[] = {
        { "agent unavailable", Answer::Problem(409, R"({"code":"agent_unavailable"})"),
            QStringLiteral("The customer's support program is not connected.") },
        { "rate limited", Answer::Problem(400, R"({"code":"rate_limited"})"),
            QStringLiteral("Too many messages: please wait a moment.") },
        { "too long", Answer::Problem(400, R"({"code":"validation_failed"})"),
            QStringLiteral("Message too long (2000 characters at most).") },
        { "ended", Answer::Problem(404, R"({"code":"not_found"})"), QStringLiteral("This support session has ended.") },
        { "other code", Answer::Problem(409, R"({"code":"request_closed"})"),
            QStringLiteral("The server is temporarily unavailable. Try again in a moment.") },
        { "no code", Answer::Problem(400, "{}"),
            QStringLiteral("The server is temporarily unavailable. Try again in a moment.") },
        { "no answer", Answer::None(),
            QStringLiteral("The server is temporarily unavailable. Try again in a moment.") },
        { "unreadable answer", Answer::Json(200, "[1,2]"),
            QStringLiteral("The server is temporarily unavailable. Try again in a moment.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history = std::make_shared<MemoryHistory>();
        auto chat = MakeChat();
        QSignalSpy hasError(chat.get(), &ChatSessionViewModel::HasErrorChanged);
        // The script refers to the case by reference, which holds because it is replaced before
        // the loop moves on.
        handler->SetScript([&](const HttpRequest&) { return c.answer; });
        chat->SetCanChat(true);
        chat->SetDraft(QStringLiteral("hello"));
        Send(*chat);
        EXPECT_EQ(chat->ErrorMessage(), std::optional<QString>(c.message));
        EXPECT_TRUE(chat->HasError());
        // The error goes from absent to present in one step, so a view bound to it is told once.
        EXPECT_EQ(hasError.count(), 1);
        EXPECT_EQ(chat->Draft(), QStringLiteral("hello"));
        EXPECT_TRUE(chat->IsEmpty());
        // A failed send leaves the draft and frees the command, so the technician can try again
        // without retyping. No row was added and nothing was saved.
        EXPECT_TRUE(chat->SendCommand()->CanExecute());
        EXPECT_EQ(history->Saves, 0);

        // The next send clears the text first.
        AnswerSends(false);
        // The draft left by the failure is sent again as it stands, this time with a good answer.
        Send(*chat);
        EXPECT_EQ(chat->ErrorMessage(), std::nullopt);
        EXPECT_FALSE(chat->HasError());
    }
}

TEST_F(ChatMessagesTest, TheTooLongTextNamesTheLimitInTheCurrentCulture)
{
    // The language is applied before the chat is made and the error is produced, so the text is
    // formatted under French.
    Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::French);
    auto chat = MakeChat();
    handler->SetScript([](const HttpRequest&) { return Answer::Problem(400, R"({"code":"validation_failed"})"); });
    chat->SetCanChat(true);
    chat->SetDraft(QStringLiteral("x"));
    Send(*chat);
    ASSERT_TRUE(chat->ErrorMessage());
    // The digits must stand together: a limit written with a group separator, as in "2 000", would
    // fail. The second check only rules out the English text, which leaves the translation's
    // wording free.
    EXPECT_TRUE(chat->ErrorMessage()->contains(QStringLiteral("2000"))) << chat->ErrorMessage()->toStdString();
    EXPECT_FALSE(chat->ErrorMessage()->startsWith(QStringLiteral("Message too long")));
}

TEST_F(ChatMessagesTest, ATransferredHistoryKeepsItsLast500MessagesSortedByTimeAndSavesOnceWhenSomethingIsNew)
{
    auto chat = MakeChat();
    const ChatMessageDto known = Message(QStringLiteral("client"), QStringLiteral("known"), Noon.addSecs(-10));
    chat->Receive(known);
    // Receiving the known message has already saved once; the reset lets the later counts cover
    // the transfer alone.
    history->Saves = 0;

    // 600 messages in the order given: the first 100 are dropped; the rest go
    // by time, with every pair of the same second keeping its given order.
    QList<ChatMessageDto> given;
    // Integer division puts two messages in each second and makes later ones older: 0 and 1 are
    // sent at noon plus 300 seconds, 598 and 599 at noon plus 1.
    for (int i = 0; i < 600; ++i)
        given.append(Message(QStringLiteral("client"), QString::number(i), Noon.addSecs(300 - i / 2)));
    given[599] = known; // already shown: skipped
    chat->LoadTransferred(given);

    EXPECT_EQ(history->Saves, 1);
    // The cut comes first and leaves messages 100 to 599. The last of these is the known one, so
    // 499 are new beside the one already there.
    ASSERT_EQ(chat->History().size(), 1 + 499);
    QStringList texts;
    // Starts at 1 to step over the known message, which is ten seconds older than noon and so
    // comes before the transferred ones.
    for (qsizetype i = 1; i < chat->History().size(); ++i)
        texts.append(chat->History()[i].Text);
    QStringList expected;
    // Walks from the oldest second to the latest. Second 0 gives first = 100 + 249 * 2 = 598, with
    // 599 left out as known; second 249 gives 100 and 101.
    for (int second = 0; second < 250; ++second) {
        // Message i was sent at 300 - i/2: the latest second holds 100 and 101.
        const int first = 100 + (249 - second) * 2;
        for (const int i : { first, first + 1 })
            if (i != 599)
                expected.append(QString::number(i));
    }
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(chat->Items()->Count(), 500);
    EXPECT_EQ(chat->Unread(), 1); // a merge is not news

    // Nothing new: nothing saved.
    chat->LoadTransferred(given);
    // The same list again finds 499 transferred ids and the known one in place. The 100 oldest
    // entries of the list are cut off again, so they don't slip in as new.
    EXPECT_EQ(history->Saves, 1);
    EXPECT_EQ(chat->Items()->Count(), 500);

    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { chat->LoadTransferred(std::nullopt); }), QStringLiteral("history"));
}

TEST_F(ChatMessagesTest, OwnMessagesAreTheTechniciansWithoutAnotherTechniciansId)
{
    struct Case {
        const char* name;
        QString author;
        std::optional<QUuid> messageTechnician;
        std::optional<QUuid> signedIn;
        bool isMine;
    };
    // A message is the technician's own when its author is exactly "technician" and the two ids
    // don't contradict each other: a missing id on either side counts as a match. A customer's
    // message is never own, even with the same id.
    const Case cases[] = {
        { "mine", QStringLiteral("technician"), Me, Me, true },
        { "a colleague's", QStringLiteral("technician"), Colleague, Me, false },
        { "no id on the message", QStringLiteral("technician"), std::nullopt, Me, true },
        { "no id signed in", QStringLiteral("technician"), Colleague, std::nullopt, true },
        { "neither id", QStringLiteral("technician"), std::nullopt, std::nullopt, true },
        { "the customer", QStringLiteral("client"), std::nullopt, Me, false },
        { "the customer with my id", QStringLiteral("client"), Me, Me, false },
        { "author in capitals", QStringLiteral("Technician"), Me, Me, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history = std::make_shared<MemoryHistory>();
        auto chat = MakeChat(c.signedIn);
        chat->Receive(Message(c.author, QStringLiteral("x"), Noon, c.messageTechnician));
        ASSERT_EQ(chat->Items()->Count(), 1);
        EXPECT_EQ(chat->Items()->At(0)->IsMine(), c.isMine);
    }
}

TEST_F(ChatMessagesTest, ARowShowsItsAuthorTextAndLocalTime)
{
    struct Case {
        QString author;
        QString name;
        QString shown;
    };
    // The fixed French name is translated only for the customer and only in this exact spelling. A
    // lower-case variant or a technician of that name is shown as received, and markup stays in
    // the text as plain characters.
    const Case cases[] = {
        { QStringLiteral("client"), QStringLiteral("Accès permanent"), QStringLiteral("Permanent access") },
        { QStringLiteral("client"), QStringLiteral("accès permanent"), QStringLiteral("accès permanent") },
        { QStringLiteral("technician"), QStringLiteral("Accès permanent"), QStringLiteral("Accès permanent") },
        { QStringLiteral("client"), QStringLiteral("<b>Marc</b>"), QStringLiteral("<b>Marc</b>") },
    };
    auto chat = MakeChat();
    for (const Case& c : cases)
        chat->Receive(Message(c.author, QStringLiteral("<i>text</i>"), Noon, std::nullopt, c.name));
    ASSERT_EQ(chat->Items()->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        auto* row = qobject_cast<ChatTextItemViewModel*>(chat->Items()->At(i));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Author(), cases[i].shown);
        EXPECT_EQ(row->Text(), QStringLiteral("<i>text</i>"));
        // The expected time goes through the same local conversion, so the test holds in any time
        // zone.
        EXPECT_EQ(row->TimeLabel(), Noon.toLocalTime().toString(QStringLiteral("HH:mm")));
    }
    // The model hands the row objects to the views.
    const QModelIndex first = chat->Items()->index(0);
    // The role returns the row object itself, not a copy, so a view follows later changes of that
    // row.
    EXPECT_EQ(chat->Items()->data(first, chat->Items()->RoleOf("item")).value<QObject*>(), chat->Items()->At(0));
    EXPECT_EQ(chat->Items()->data(first, chat->Items()->RoleOf("kind")).toString(), QStringLiteral("text"));
}

TEST_F(ChatMessagesTest, AFailingSaveIsTracedOnceAndTheChatGoesOn)
{
    // Two unrelated kinds of failure can stop a save, one from storage and one from encryption,
    // and the chat has to survive both.
    const std::function<void()> failures[] = {
        [] { throw Ostrel::StorageError(std::errc::permission_denied, "denied"); },
        [] { throw Ostrel::Contracts::Crypto::CryptographicError(QStringLiteral("no key")); },
    };
    for (const auto& failure : failures) {
        history = std::make_shared<MemoryHistory>();
        auto chat = MakeChat();
        // Set after the chat is made, so that the save caused by the first Receive is the first
        // one to fail.
        history->Failure = failure;
        TraceCapture trace;
        chat->Receive(Message(QStringLiteral("client"), QStringLiteral("one")));
        ASSERT_EQ(trace.Lines().size(), 1);
        EXPECT_TRUE(trace.Lines()[0].startsWith(QStringLiteral("Historique de la discussion non enregistré : ")))
            << trace.Lines()[0].toStdString();
        // The failure is still in place, so this save fails too. The message nevertheless reaches
        // the rows and the history in memory.
        chat->Receive(Message(QStringLiteral("client"), QStringLiteral("two")));
        EXPECT_EQ(chat->Items()->Count(), 2);
        EXPECT_EQ(chat->History().size(), 2);
    }
    // Other failures are not the chat's to swallow.
    auto chat = MakeChat();
    // The store is still the one from the loop's last round; its failure is replaced by a kind
    // that the chat must pass on to the caller of Receive.
    history->Failure = [] { throw std::logic_error("bug"); };
    EXPECT_THROW(chat->Receive(Message(QStringLiteral("client"), QStringLiteral("three"))), std::logic_error);
}

} // namespace
