// The chat view and its window offscreen over a chat on a scripted server:
// Enter and Shift+Enter in the draft box, the draft's 2000 characters typed
// or pasted, the rows kept at their end while the window is hidden, the
// window's share in the chat's view counting, the one-way toggles and the
// Files button; the pictures of every state in both variants and widths.
#include "App/Ostrel.App/ViewModels/Chat/ChatFileItemViewModel.h"
#include "App/Ostrel.App/Views/Chat/ChatView.h"
#include "App/Ostrel.App/Views/Chat/ChatWindow.h"
#include "chat/ChatSupport.h"
#include "chat/VoiceRig.h"
#include "client/ScriptedApi.h"
#include "views/ViewPictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <thread>

// Drives a real chat window offscreen, with keys, clicks and pastes sent to it, and checks both
// what the view shows and what the chat behind it holds. The fixture makes one chat on a scripted
// server; a test opens a window on it, acts through the window or directly on the chat, then pumps
// events or waits before it looks. Chat, window and server are shared by the helpers, so the
// window has to go before the chat it shows, and its deferred deletes have to run before the
// engine goes. The picture tests build a new chat for each width, and the last ones put it over a
// voice link rig, which has to outlive the chat's hold on its link.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)

using namespace ChatTests;
using Ostrel::App::ViewModels::FileTransferSnapshot;
using Ostrel::App::Views::ChatView;
using Ostrel::App::Views::ChatWindow;
using Ostrel::Client::Http::HttpRequest;
using Ostrel::Transport::FileTransferState;
using OstrelTest::Answer;

namespace {

// QTest types strings into widgets only.
void Type(QWindow& window, const QString& text)
{
    // Every UTF-16 unit goes as a click of its own, with its text in the event and no known key
    // code. A character outside the basic plane would arrive as two halves, so such text is pasted
    // in these tests instead.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Members are destroyed in reverse order, so window and chat go before the server, the engine and
// the themes they were made with. TearDown drops the window earlier still, because its delegates
// need a pass of deferred deletes while the engine is alive.
class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is set before the chat and the view are made, so that their texts start out
        // in English.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        ViewTest::StartThemes(application, engine);
        chat = std::make_unique<ChatSessionViewModel>(server.api, RequestId, history, nullptr, Me);
        chat->SetTitle(QStringLiteral("Chat — Léa"));
        chat->SetCanChat(true);
    }

    void TearDown() override
    {
        // The window goes while its chat still exists; the pass that follows removes the delegates
        // it left behind.
        window.reset();
        DeleteDeferred();
    }

    // The list's delegates go by deleteLater, which processEvents outside an
    // event loop leaves alone: they must go before the engine does.
    static void DeleteDeferred()
    {
        QCoreApplication::processEvents();
        // A null receiver stands for every object with a delete pending. The events processed just
        // before may post further deletes, and those are caught here too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The server answers each send with the message it was sent; held
    // answers wait for ReleaseHeld.
    void AnswerSends(bool hold)
    {
        // The script stays in force until another replaces it, and it captures the fixture, whose
        // counter it raises.
        server.handler->SetScript([this, hold](const HttpRequest& request) {
            // Counted when the request arrives, before any answer is released, so a held send
            // already shows here as 1.
            ++sends;
            const auto sent = Ostrel::Contracts::Json::Parse(request.Body.value_or(QByteArray()));
            // The text comes back under the name Tech, which is why a sent "Once" is expected as
            // the row "text:Tech:Once".
            const ChatMessageDto stored = Message(QStringLiteral("technician"),
                QString::fromStdString((*sent)["text"].get<std::string>()), Noon, Me, QStringLiteral("Tech"));
            const Answer answer = Answer::Json(200, Ostrel::Contracts::Records::ToJson(stored));
            return hold ? answer.Holding() : answer;
        });
    }

    void Open(bool activate, QSize size = QSize(440, 640))
    {
        // The flag is used twice: it tells the window how it is being opened, and below it decides
        // whether activation is requested. With false the window is shown but not yet watched, the
        // case the counting tests start from.
        window = ChatWindow::Create(engine, chat.get(), activate);
        ASSERT_TRUE(window);
        window->resize(size);
        window->show();
        if (activate)
            window->requestActivate();
        // The show and activation events have to be handled before a test looks at focus, layout
        // or counts.
        QCoreApplication::processEvents();
        // Not owned here. The pointer belongs to the current window and is fetched anew by each
        // Open, so it must not be used after the window is reset.
        view = window->View();
        ASSERT_TRUE(view);
    }

    // Looks through the whole object tree by objectName and gives null when nothing matches, so a
    // name changed in the QML shows up here as a null item.
    QQuickItem* Find(const char* name) const { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    void FocusDraft()
    {
        QQuickItem* box = view->DraftBox();
        // Keys are sent to the window, which hands them to the item with active focus. Without
        // this step typed text would not reach the draft box.
        box->forceActiveFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(box->hasActiveFocus());
    }

    // Reads the box itself and not the chat's draft; tests compare the two to see that an edit
    // went through in both directions.
    QString DraftText() const { return view->DraftBox()->property("text").toString(); }

    void Receive(const QString& text) { chat->Receive(Message(QStringLiteral("client"), text)); }

    bool AtEnd() const
    {
        // The list's coordinates need not start at 0, so the end is counted from originY. With
        // originY -100, content 2000, margin 10 and a height of 500, the end is at 1910 and
        // contentY must be at least 1409, one pixel being allowed for rounding. Content shorter
        // than the list counts as being at the end.
        QQuickItem* list = view->Scroller();
        const qreal contentY = list->property("contentY").toReal();
        const qreal contentHeight = list->property("contentHeight").toReal();
        const qreal originY = list->property("originY").toReal();
        const qreal bottomMargin = list->property("bottomMargin").toReal();
        return contentY + list->height() >= originY + contentHeight + bottomMargin - 1;
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    OstrelTest::ScriptedApi server;
    std::shared_ptr<MemoryHistory> history = std::make_shared<MemoryHistory>();
    std::unique_ptr<ChatSessionViewModel> chat;
    // Declared after the chat so that it is destroyed first, even if TearDown did not reset it.
    std::unique_ptr<ChatWindow> window;
    ChatView* view = nullptr;
    int sends = 0;
};

TEST_F(ChatViewTest, TheWindowHasItsSizesTitleAndIcon)
{
    Open(true);
    EXPECT_EQ(window->width(), 440);
    EXPECT_EQ(window->height(), 640);
    EXPECT_EQ(window->minimumWidth(), 360);
    EXPECT_EQ(window->minimumHeight(), 420);
    EXPECT_EQ(window->title(), QStringLiteral("Chat — Léa"));
    EXPECT_FALSE(window->icon().isNull());
    // Changed once the window exists, so the title has to follow the chat and not just be read
    // when the window is made.
    chat->SetTitle(QStringLiteral("Chat — Marc"));
    EXPECT_EQ(window->title(), QStringLiteral("Chat — Marc"));
}

TEST_F(ChatViewTest, EnterSendsAndShiftEnterBreaksTheLine)
{
    AnswerSends(false);
    Open(true);
    FocusDraft();

    // an empty and a blank draft: nothing sent, no line break
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(DraftText(), QString());
    // Two blanks have to survive both Return and the keypad's Enter: a refused send neither clears
    // the draft nor adds a line break.
    Type(*window, QStringLiteral("  "));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(DraftText(), QStringLiteral("  "));
    EXPECT_EQ(sends, 0);

    // The blanks are still in the box after the refused sends and would otherwise stand in front
    // of "Hello".
    chat->SetDraft(QString());
    Type(*window, QStringLiteral("Hello"));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ShiftModifier);
    Type(*window, QStringLiteral("there"));
    EXPECT_EQ(DraftText(), QStringLiteral("Hello\nthere"));
    EXPECT_EQ(chat->Draft(), QStringLiteral("Hello\nthere"));

    QTest::keyClick(window.get(), Qt::Key_Return);
    // Both halves are needed. Not sending would also hold if no send had begun, and the count
    // reaches 1 before the answer has been turned into a row.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsSending() && sends == 1; }));
    EXPECT_EQ(Rows(*chat), QStringList { QStringLiteral("text:Tech:Hello\nthere") });
    EXPECT_EQ(DraftText(), QString());
}

TEST_F(ChatViewTest, EnterWhileASendIsHeldSendsOnce)
{
    AnswerSends(true);
    Open(true);
    FocusDraft();
    Type(*window, QStringLiteral("Once"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Waits until the request is held at the server, so that the next two Returns surely fall
    // within the running send.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return server.handler->HeldCount() == 1; }));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(sends, 1);
    // A Return refused during a send must not fall through to the box as a line break either.
    EXPECT_FALSE(DraftText().contains(u'\n'));
    server.handler->ReleaseHeld();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsSending(); }));
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(Rows(*chat), QStringList { QStringLiteral("text:Tech:Once") });
}

TEST_F(ChatViewTest, TheDraftTakesNoCharacterPastTwoThousandTypedOrPasted)
{
    Open(true);
    FocusDraft();
    QQuickItem* box = view->DraftBox();
    // 1998 + 2 makes exactly 2000 characters. The different ending matters: if a typed character
    // were let in and the tail cut off, the length would still be 2000, but the final "c" would be
    // gone.
    const QString full = QString(1998, u'a') + QStringLiteral("bc");
    chat->SetDraft(full);
    ASSERT_EQ(DraftText(), full);
    // The cursor is put inside the text so that a refused edit can be told from one that resets
    // the text and moves the cursor to an end.
    box->setProperty("cursorPosition", 5);

    Type(*window, QStringLiteral("x"));
    QCoreApplication::processEvents();
    EXPECT_EQ(DraftText(), full);
    EXPECT_EQ(chat->Draft(), full);
    EXPECT_EQ(box->property("cursorPosition").toInt(), 5);

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Calls the box's own paste, so the limit is tested on a path that involves no key event.
    QMetaObject::invokeMethod(box, "paste");
    QCoreApplication::processEvents();
    EXPECT_EQ(DraftText(), full);
    EXPECT_EQ(box->property("cursorPosition").toInt(), 5);

    // one unit short of the limit: a character outside the basic plane is
    // two units and is refused whole, never half
    const QString shortByOne = QString(1999, u'a');
    chat->SetDraft(shortByOne);
    box->setProperty("cursorPosition", 1999);
    // The clipboard holds one character made of two UTF-16 units: 1999 + 2 is 2001, one over the
    // limit. The single "z" typed afterwards makes exactly 2000 and is taken.
    QGuiApplication::clipboard()->setText(QString::fromUcs4(U"\U0001F600"));
    QMetaObject::invokeMethod(box, "paste");
    EXPECT_EQ(DraftText(), shortByOne);
    Type(*window, QStringLiteral("z"));
    EXPECT_EQ(DraftText().size(), 2000);
    EXPECT_EQ(chat->Draft().size(), 2000);
}

TEST_F(ChatViewTest, RowsAddedWhileHiddenAreAtTheEndWhenShownAgain)
{
    Open(true);
    for (int i = 0; i < 15; ++i)
        Receive(QStringLiteral("Message %1").arg(i));
    // The starting point must be the end of the list, or the check after showing the window again
    // would not tell whether the view kept following.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return AtEnd(); }));
    EXPECT_TRUE(view->IsFollowingItems());

    // The rows that follow arrive while nothing is on screen, so the list has to catch up with
    // fifteen of them once it is shown.
    window->hide();
    QCoreApplication::processEvents();
    for (int i = 15; i < 30; ++i)
        Receive(QStringLiteral("Message %1").arg(i));
    window->show();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return AtEnd(); }));
    // The count shows that the hidden rows did arrive; being at the end of the first fifteen alone
    // would not be enough.
    EXPECT_EQ(chat->Items()->Rows().size(), 30);
}

TEST_F(ChatViewTest, TheViewFollowsItemsOnlyWhileInAWindowAndOnce)
{
    Open(true);
    ASSERT_TRUE(view->IsFollowingItems());
    QQuickItem* parent = view->parentItem();
    // Without a parent item the view is in no window and has to let go of the chat's rows; putting
    // it back has to take them up again. The second round below checks that repeating this does
    // not pile up.
    view->setParentItem(nullptr);
    EXPECT_FALSE(view->IsFollowingItems());
    view->setParentItem(parent);
    EXPECT_TRUE(view->IsFollowingItems());
    view->setParentItem(nullptr);
    view->setParentItem(parent);

    // one scroll per change, however often it was attached
    QQuickItem* list = view->Scroller();
    int scrolls = 0;
    QObject::connect(list, SIGNAL(contentYChanged()), list, SLOT(update()));
    const auto counter = QObject::connect(chat->ItemsModel(), &QAbstractItemModel::rowsInserted, [&] { ++scrolls; });
    Receive(QStringLiteral("one"));
    QObject::disconnect(counter);
    EXPECT_EQ(scrolls, 1);

    // another chat: the old one's rows no longer move the view
    ChatSessionViewModel other(server.api, QUuid::createUuid(), history, nullptr, Me);
    // The new chat has an id of its own and no rows, so a count of 0 shows that the list was
    // switched over and kept nothing of the first chat.
    view->SetDataContext(&other);
    EXPECT_EQ(view->Chat(), &other);
    EXPECT_EQ(view->Scroller()->property("count").toInt(), 0);
    // The other chat is a local of this test and dies before the window does, so the view has to
    // release it here. A null chat also ends the following.
    view->SetDataContext(nullptr);
    EXPECT_EQ(view->Chat(), nullptr);
    EXPECT_FALSE(view->IsFollowingItems());
}

TEST_F(ChatViewTest, AWindowOpenedByItselfCountsAsAViewButIsWatchedOnlyAfterAPress)
{
    Open(false);
    // a view of the chat: a customer's message raises no unread count
    Receive(QStringLiteral("Hello?"));
    EXPECT_EQ(chat->Unread(), 0);
    EXPECT_EQ(chat->ShownCount(), 0);

    // a press on a button that takes it still counts, once
    QQuickItem* send = Find("SendButton");
    ASSERT_TRUE(send);
    // The item's centre is turned into window coordinates, which is what the mouse click expects.
    const QPoint centre = send->mapToScene(QPointF(send->width() / 2, send->height() / 2)).toPoint();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(chat->ShownCount(), 1);
    // A second press and a direct Watch must not add to the count: the window reports itself once,
    // so the single report taken back on closing brings it to 0.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(200, 200));
    window->Watch();
    EXPECT_EQ(chat->ShownCount(), 1);

    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->ShownCount(), 0);
    EXPECT_FALSE(window->IsOpen());
}

TEST_F(ChatViewTest, ClosingAnUnwatchedWindowLeavesTheMicrophoneCountAlone)
{
    // Brings the count to 1 from outside the window. The window below is never watched, so its
    // closing may not take away a report it did not make: 1 has to stay 1.
    chat->MicrophoneShown(); // another view, the viewer's chat panel
    Open(false);
    EXPECT_EQ(chat->ShownCount(), 1);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->ShownCount(), 1);
    // a customer's message now counts as unread: no view any more
    Receive(QStringLiteral("Still there?"));
    EXPECT_EQ(chat->Unread(), 1);
}

TEST_F(ChatViewTest, ActivationClearsUnreadWithoutWatchingAndWatchReportsOnce)
{
    chat->SetUnread(3);
    Open(false);
    EXPECT_EQ(chat->ShownCount(), 0);
    // Sent straight to the window, so that it arrives at once and does not depend on the platform
    // granting activation. It clears the three unread messages but leaves the shown count at 0:
    // being active is not yet being watched.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(chat->Unread(), 0);
    EXPECT_EQ(chat->ShownCount(), 0);

    // Two calls, one report: the count ends at 1, not 2.
    window->Watch();
    window->Watch();
    EXPECT_EQ(chat->ShownCount(), 1);
}

TEST_F(ChatViewTest, AnActivatedWindowIsWatchedAtOnceAndGivesItBackOnClosing)
{
    Open(true);
    EXPECT_EQ(chat->ShownCount(), 1);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->ShownCount(), 0);
    // closed: no more reports
    window->Watch();
    EXPECT_EQ(chat->ShownCount(), 0);
}

TEST_F(ChatViewTest, TheFilesButtonCallsTheOpenerWithTheChatAndItsWindow)
{
    Open(true);
    QList<QPair<ChatSessionViewModel*, QWindow*>> calls;
    // Records the arguments instead of opening anything, so the test can check which chat and
    // which window are handed over.
    view->SetFilesOpener([&](ChatSessionViewModel* c, QWindow* w) { calls.append({ c, w }); });
    QQuickItem* files = Find("FilesButton");
    ASSERT_TRUE(files);
    // files flow only once the customer consents
    EXPECT_FALSE(files->isEnabled());
    // The button is disabled at this point and would take no click, so the view's method is called
    // directly.
    QMetaObject::invokeMethod(view, "openFiles");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, chat.get());
    EXPECT_EQ(calls[0].second, window.get());
}

// The toggles show a state they do not own: a click only runs the command.
TEST(CommandToggleButton, AClickKeepsTheBoundStateAndLaterChangesShow)
{
    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    ViewTest::StartThemes(application, engine);
    QQmlComponent component(&engine);
    // The toggle's checked is bound to the item's "on", and a click only raises "runs". If the
    // control wrote to checked itself on a click, the binding would break and later changes of
    // "on" would no longer show.
    component.setData(R"(
        import QtQuick
        import Ostrel.App.Themes
        Item {
            width: 200; height: 60
            property bool on: false
            property int runs: 0
            CommandToggleButton { objectName: "Toggle"; text: "Mic"; checked: parent.on; onClicked: parent.runs++ }
        })",
        QUrl());
    // The caller owns what create returns. Setting the parent item below places it in the window's
    // scene but does not pass on that ownership.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    window.resize(200, 60);
    window.show();
    QCoreApplication::processEvents();
    auto* toggle = root->findChild<QQuickItem*>(QStringLiteral("Toggle"));
    ASSERT_TRUE(toggle);
    const QPoint centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint();

    QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(root->property("runs").toInt(), 1);
    EXPECT_FALSE(toggle->property("checked").toBool());
    // Comes after a click on purpose: the toggle can only turn on here if the click left the
    // binding in place. The second half repeats this from the on state.
    root->setProperty("on", true);
    EXPECT_TRUE(toggle->property("checked").toBool());
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(root->property("runs").toInt(), 2);
    EXPECT_TRUE(toggle->property("checked").toBool());
    root->setProperty("on", false);
    EXPECT_FALSE(toggle->property("checked").toBool());
}

} // namespace

namespace {

// Makes a transfer with a fresh id and a fixed size of 4,200,000 bytes. The progress is given by
// the caller: 1,600,000 done is about 38 percent, and 4,200,000 is a whole file.
FileTransferSnapshot File(const QString& name, FileTransferState state, bool outgoing, int64_t done = 0)
{
    FileTransferSnapshot file;
    file.Id = QUuid::createUuid();
    file.Name = name;
    file.Size = 4'200'000;
    file.IsOutgoing = outgoing;
    file.State = state;
    file.Transferred = done;
    file.LocalPath = QStringLiteral("/tmp/") + name;
    // Only a completed file has a place where it was saved, and only a failed one has an error, so
    // each row is drawn from a consistent state.
    if (state == FileTransferState::Completed)
        file.SavedAs = file.LocalPath;
    if (state == FileTransferState::Failed)
        file.Error = Ostrel::Contracts::Texts::CodedText(QStringLiteral("io"), QStringLiteral("The disk is full."));
    return file;
}

TEST_F(ChatViewTest, PicturesOfEveryStateInBothVariantsAndWidths)
{
    // One pass may post further work, such as layout or a scroll after new rows, so several are
    // run before a picture is taken.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    for (const int width : { 440, 380 }) {
        // Each width starts from a new chat with an empty history of its own, or the "empty"
        // picture of the second round would show the rows of the first. No window is open at this
        // point, so none is left pointing at the old chat.
        chat = std::make_unique<ChatSessionViewModel>(server.api, RequestId, std::make_shared<MemoryHistory>(), nullptr, Me);
        chat->SetTitle(QStringLiteral("Chat"));
        chat->SetCanChat(true);
        Open(true, QSize(width, 640));
        const QString w = QString::number(width);
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("empty-") + w, settle);

        // Ninety letters without a space offer no place to break between words, which tests how a
        // bubble wraps inside its width.
        const QString longWord = QString(90, u'w');
        chat->Receive(Message(QStringLiteral("client"), QStringLiteral("Hello, my printer stopped working this morning.")));
        chat->Receive(Message(QStringLiteral("technician"), QStringLiteral("Hello Léa, I am looking at it now."), Noon, Me,
            QStringLiteral("Tech")));
        chat->Receive(Message(QStringLiteral("client"), longWord));
        chat->Receive(Message(QStringLiteral("client"), QStringLiteral("مرحبا، الطابعة لا تعمل منذ الصباح")));
        // Markup in a message has to appear as typed, tags and ampersand included.
        chat->Receive(Message(QStringLiteral("technician"), QStringLiteral("<b>not bold</b> & plain"), Noon, Me,
            QStringLiteral("Tech")));
        // Even numbers are the technician's and carry an author id, odd ones are the client's and
        // carry none, so the sides alternate.
        for (int i = 0; i < 8; ++i)
            chat->Receive(Message(i % 2 ? QStringLiteral("client") : QStringLiteral("technician"),
                QStringLiteral("Short message %1").arg(i), Noon, i % 2 ? std::nullopt : std::optional<QUuid>(Me),
                i % 2 ? QStringLiteral("Léa") : QStringLiteral("Tech")));
        // A copy of the thirteen text rows so far. The six file rows are appended, with the chat
        // as their parent, and the whole list is then set in one step, which keeps the text rows
        // in front.
        QList<Ostrel::App::ViewModels::ChatItemViewModel*> rows = chat->Items()->Rows();
        for (const FileTransferSnapshot& file :
            { File(QStringLiteral("offer.pdf"), FileTransferState::Offered, false),
                File(QStringLiteral("driver-installer-with-a-very-long-name-x64.exe"), FileTransferState::Transferring, true,
                    1'600'000),
                File(QStringLiteral("report.docx"), FileTransferState::Completed, false, 4'200'000),
                File(QStringLiteral("photo.jpg"), FileTransferState::Rejected, true),
                File(QStringLiteral("notes.txt"), FileTransferState::Canceled, false),
                File(QStringLiteral("backup.zip"), FileTransferState::Failed, true, 100'000) })
            rows.append(new Ostrel::App::ViewModels::ChatFileItemViewModel(file, chat.get()));
        chat->Items()->Reset(rows);
        // 2000 letters hold 222 groups of nine, each replaced by the eight characters of "message
        // ", with two letters left over: 222 * 8 + 2 = 1778 characters, a long text that can wrap
        // between words.
        chat->Receive(Message(QStringLiteral("client"), QString(2000, u'm').replace(QRegularExpression(QStringLiteral("m{9}")),
            QStringLiteral("message "))));
        settle();
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("rows-end-") + w, settle);
        // The top is originY, which need not be 0 in a list that estimates the height of rows it
        // has not built.
        view->Scroller()->setProperty("contentY", view->Scroller()->property("originY"));
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("rows-top-") + w, settle);
        view->Scroller()->setProperty("contentY", view->Scroller()->property("originY").toReal() + 700);
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("rows-middle-") + w, settle);

        // a send that fails shows its error line
        server.handler->SetScript([](const HttpRequest&) { return Answer::Json(500, "{}"); });
        chat->SetDraft(QStringLiteral("Can you hear me?"));
        chat->SendCommand()->Execute();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsSending(); }));
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("error-") + w, settle);
        // Has to come before the next round replaces the chat that this window shows.
        window.reset();
        DeleteDeferred();
    }
}

} // namespace

namespace {

// Lets the chat go of the rig's link before the rig goes.
struct DetachAtEnd {
    // Not owned; the chat has to outlive this guard. Declared after the rig, the guard is
    // destroyed before it, also when an ASSERT leaves the test early.
    ChatSessionViewModel* chat;
    ~DetachAtEnd() { chat->DetachVoiceLink(); }
};

QPoint Centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

// The toggles show the chat's states and only run its commands, over a real
// voice link: after their own clicks, after a toggle elsewhere (the viewer's)
// and after the link's failure raised on a thread of its own.
TEST_F(ChatViewTest, TheTogglesFollowTheMicrophoneAndTheCameraAfterAClickAndAChangeElsewhere)
{
    VoiceRig rig(true);
    chat->AttachVoice(rig.link.get());
    // The window is still open when this runs at the end of the test, and TearDown drops it later,
    // so the view has to cope with a chat that has lost its voice link.
    const DetachAtEnd detach { chat.get() };
    Open(true);
    QQuickItem* microphone = Find("MicrophoneButton");
    QQuickItem* camera = Find("CameraButton");
    ASSERT_TRUE(microphone && camera);
    ASSERT_TRUE(microphone->isEnabled() && camera->isEnabled());
    const auto click = [&](QQuickItem* button) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, Centre(button)); };
    const auto shows = [](QQuickItem* button) { return button->property("checked").toBool(); };

    click(microphone);
    EXPECT_TRUE(chat->IsMicrophoneOn());
    EXPECT_TRUE(shows(microphone));
    // Asks the link for the state it should already have and waits for it, then lets queued events
    // in, to see that the toggle does not fall back once the link is done.
    OstrelTest::Run(rig.link->MicrophoneSwitch().SetAsync(true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(microphone));
    // Switched without the button, after the button was clicked: the toggle can only follow if
    // that click left it bound to the chat's state.
    chat->ToggleMicrophone();
    EXPECT_FALSE(chat->IsMicrophoneOn());
    EXPECT_FALSE(shows(microphone));
    click(microphone);
    EXPECT_TRUE(shows(microphone));
    Ostrel::Transport::VoiceLink* link = rig.link.get();
    // The join waits for the emit alone. The chat's own state may change only once this thread
    // handles events, hence the wait that follows.
    std::thread([link] { emit link->MicrophoneFailed(link, QStringLiteral("micro perdu")); }).join();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsMicrophoneOn(); }));
    EXPECT_FALSE(shows(microphone));

    click(camera);
    EXPECT_TRUE(chat->IsCameraOn());
    EXPECT_TRUE(shows(camera));
    // The chat says on right after the click, while the link's camera call gets there later. The
    // toggle has to show on at both moments.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.link->CameraCall()->CameraOn(); }));
    EXPECT_TRUE(shows(camera));
    chat->ToggleCamera();
    EXPECT_FALSE(shows(camera));
    click(camera);
    EXPECT_TRUE(chat->IsCameraOn());
    EXPECT_TRUE(shows(camera));
    chat->ToggleCamera();
    EXPECT_FALSE(chat->IsCameraOn());
    EXPECT_FALSE(shows(camera));
}

// An NV12 picture with a diagonal ramp, to see how it is fitted.
Ostrel::Media::CameraFrame RampPicture(int width, int height)
{
    // NV12 has a full-size brightness plane followed by a half-size colour plane, so 160 x 120
    // takes 19,200 + 9,600 = 28,800 bytes. Filling with 0x80 leaves the colour plane neutral and
    // the picture grey.
    QByteArray bytes(width * height * 3 / 2, char(0x80));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[y * width + x] = char(32 + (x + y) * 190 / (width + height));
    return Ostrel::Media::CameraFrame { width, height, Ostrel::Media::CameraPixelFormat::Nv12, bytes };
}

// Both cameras with the badge, the customer's microphone line and the error
// line, over a real voice link.
TEST_F(ChatViewTest, PicturesOfTheCamerasAndTheMediaLines)
{
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    for (const int width : { 440, 380 }) {
        // First in the round so that it is destroyed last, after the guard below has detached the
        // chat from its link.
        VoiceRig rig(true);
        // Stands in for decoding: whatever bytes come in, it rents a buffer of 320 * 240 * 4 =
        // 307,200 bytes, paints a gradient and hands it on. The values reach at most 209 and 199,
        // so no channel wraps round.
        rig.decoders.Behave = [](QByteArrayView, const auto& rent, const auto& onImage) {
            const int w = 320, h = 240;
            QByteArray bytes = rent(w * h * 4);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    char* p = bytes.data() + (y * w + x) * 4;
                    p[0] = char(60 + y * 150 / h);
                    p[1] = char(80 + x * 120 / w);
                    p[2] = char(120);
                    p[3] = char(0xFF);
                }
            }
            onImage(Ostrel::Media::DecodedImage { w, h, bytes, 0 });
            return 0;
        };
        chat = std::make_unique<ChatSessionViewModel>(server.api, RequestId, std::make_shared<MemoryHistory>(), nullptr, Me);
        chat->SetTitle(QStringLiteral("Chat"));
        chat->SetCanChat(true);
        chat->AttachVoice(rig.link.get());
        const DetachAtEnd detach { chat.get() };
        chat->Receive(Message(QStringLiteral("client"), QStringLiteral("Can you see me now?")));
        chat->Receive(Message(QStringLiteral("technician"), QStringLiteral("Yes, and you should see me too."), Noon, Me,
            QStringLiteral("Tech")));
        Open(true, QSize(width, 640));
        const QString w = QString::number(width);

        rig.FromAgent(MicOn);
        rig.FromAgent(CamOn);
        // Both states have to be in before the frame is fired, so that the picture comes from a
        // camera the chat already knows to be on.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->IsClientCameraOn() && chat->IsClientMicrophoneOn(); }));
        const QByteArray unit = OstrelTest::CameraCallFakes::IdrUnit('a');
        RtcShim::FireFrame(rig.peer.CameraInTrack(), unit.constData(), static_cast<int>(unit.size()), nullptr);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->ClientCamera()->Bitmap().isNull(); }));
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("client-camera-") + w, settle);

        QTest::mouseClick(window.get(), Qt::LeftButton, {}, Centre(Find("CameraButton")));
        // The camera has to be opened and the call has to report it on before a frame is
        // delivered; without an opened camera there would be no last one to deliver from.
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return rig.cameras.Count() == 1 && rig.link->CameraCall()->CameraOn(); }));
        rig.cameras.Last()->Deliver(RampPicture(160, 120));
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->OwnCamera()->Bitmap().isNull(); }));
        EXPECT_TRUE(Find("CameraBadge")->isVisible());
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("both-cameras-") + w, settle);

        // the customer's camera goes: this side's alone, with its badge
        rig.FromAgent(CamOff);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !chat->IsClientCameraOn(); }));
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("own-camera-") + w, settle);

        // the microphone fails: the error line above the customer's microphone line
        Ostrel::Transport::VoiceLink* link = rig.link.get();
        // Raised on a thread of its own, with a text long enough to show how the error line wraps
        // at both widths.
        std::thread([link] {
            emit link->MicrophoneFailed(link, QStringLiteral("The microphone could not be opened: it is used by another program."));
        }).join();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat->HasError(); }));
        EXPECT_TRUE(Find("ErrorLine")->isVisible());
        EXPECT_TRUE(Find("ClientMicrophoneLine")->isVisible());
        // its icon in the success colour of the variant in force
        const auto* palette = view->property("palette").value<QQmlPropertyMap*>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(Find("ClientMicrophoneIcon")->property("foreground").value<QColor>(),
            palette->value(QStringLiteral("SuccessBrush")).value<QColor>());
        ViewTest::Pictures(*window, QStringLiteral("chatview"), QStringLiteral("error-microphone-") + w, settle);
        // The window goes first, then the guard detaches the chat and the rig ends with the round.
        // The chat itself stays until the next round or the fixture replaces or destroys it.
        window.reset();
        DeleteDeferred();
    }
}

} // namespace
