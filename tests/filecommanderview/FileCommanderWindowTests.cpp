// The commander window and its panes offscreen over the commander fixture's
// scripted sides: the list's selection, Tab and the function keys, the three
// questions, closing with copies running, the window registry, drops from
// another process and from the desktop; the pictures of every state in both
// variants.
#include "App/Ostrel.App/Views/Chat/ChatView.h"
#include "App/Ostrel.App/Views/Chat/ChatWindow.h"
#include "App/Ostrel.App/Views/Files/FileCommanderWindow.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "App/Ostrel.App/Views/Files/FilePaneView.h"
#include "filecommander/CommanderFixture.h"
#include "views/ViewPictures.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are linked in statically, so their plugins have to be registered in the program
// itself. Without these lines the engine would not find the modules.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_FilesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_ChatPlugin)

using namespace CommanderTests;
using Ostrel::App::Core::Files::ConflictAnswer;
using Ostrel::App::Core::Files::ConflictChoice;
using Ostrel::App::Core::Files::FileConflict;
using Ostrel::App::Views::FileCommanderWindow;
using Ostrel::App::Views::FilePaneView;
using OstrelTest::WaitUntil;

namespace {

// The windows are real, while both sides are scripted: the local listings come from localFolders,
// and the customer's files live in m_tree, with m_script deciding how transfers end. Most tests
// call OpenReady, send mouse or key events to the window and then read the commander, the panes or
// the scripted sides.
class CommanderWindowTest : public CommanderFixture {
protected:
    void SetUp() override
    {
        ViewTest::StartThemes(application, engine);
        // The window class keeps the engine and the options factory for all windows, so both are
        // set before the first Open and taken back in TearDown.
        FileCommanderWindow::SetEngine(&engine);
        FileCommanderWindow::SetOptionsFactory([this] {
            FileCommanderViewModel::Options options;
            options.LocalSide = local;
            options.Time = &clock;
            // The transfer engine passed in is ignored. A fake one over the shared tree and script
            // takes its place, so no link is needed.
            options.ClientSide = [this](Ostrel::Transport::FileTransferEngine*, ClientFileSide::ReportCallback report) {
                auto engine = std::make_shared<OstrelTest::FakeEngine>(m_tree, m_script);
                fakeEngines.push_back(engine);
                return std::make_shared<ClientFileSide>(std::move(report), engine, clock);
            };
            return options;
        });
        // The tests click rows by index, so the order counts: ".." is 0, docs 1, a.txt 2, b.txt 3
        // and photo.jpeg 4.
        localFolders.insert(QStringLiteral("/home"),
            { Folder(QStringLiteral("docs"), QStringLiteral("/home/docs")), File(QStringLiteral("a.txt"), QStringLiteral("/home/a.txt")),
                File(QStringLiteral("b.txt"), QStringLiteral("/home/b.txt")),
                File(QStringLiteral("photo.jpeg"), QStringLiteral("/home/photo.jpeg")) });
        // An empty folder still needs a listing of its own, so that it opens with just the ".."
        // row.
        localFolders.insert(QStringLiteral("/home/docs"), {});
        AnswerLocalAtOnce();
        // Gives the customer's pane a file at row 1, below "..", which the click and drop tests
        // aim at.
        m_tree->AddFile(QStringLiteral("/C:/Users/report.txt"), 30);
    }

    void TearDown() override
    {
        // A test may already have closed its window, in which case the pointer is null. CloseFor
        // asks no question, so a running copy cannot keep a window open here.
        for (const QPointer<FileCommanderWindow>& open : windows) {
            if (open)
                FileCommanderWindow::CloseFor(open->RequestId());
        }
        // The windows work on the chats, so their pending deletions are carried out before the
        // chats go.
        DeleteDeferred();
        chat.reset();
        extraChats.clear();
        DeleteDeferred();
        // The factory captured this fixture and the engine is one of its members, so neither may
        // stay registered once the fixture is gone.
        FileCommanderWindow::SetOptionsFactory({});
        FileCommanderWindow::SetEngine(nullptr);
    }

    static void DeleteDeferred()
    {
        // processEvents does not carry out a deleteLater posted outside a running loop, so those
        // events are sent by hand. Deleting one object can post the deletion of another, hence the
        // rounds.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Opened, the customer's side ready, this computer's pane in /home.
    FileCommanderWindow* OpenReady(ChatSessionViewModel* on = nullptr)
    {
        // A chat passed in is used as it is, without consent or engine. No customer's side will
        // come for it, so the waits further down are skipped as well.
        ChatSessionViewModel* session = on ? on : chat.get();
        if (!on) {
            session->SetConsent(true);
            // Attached before the window opens, so the commander finds the engine as it starts.
            session->Attach(m_engine.Get());
        }
        FileCommanderWindow* window = FileCommanderWindow::Open(session, nullptr);
        EXPECT_TRUE(window);
        // ASSERT cannot be used in a function that returns a value. The null goes back and the
        // caller asserts on it.
        if (!window)
            return nullptr;
        windows.append(window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!on) {
            // The first listings of both panes must be in before other folders are loaded, so that
            // a test starts from rows it knows.
            EXPECT_TRUE(WaitUntil([&] {
                return window->Commander()->ClientSide() && !window->Commander()->Client()->IsBusy()
                    && !window->Commander()->Local()->Rows()->Rows().isEmpty();
            }));
            OstrelTest::Run(window->Commander()->Local()->LoadAsync(QStringLiteral("/home")));
            OstrelTest::Run(window->Commander()->Client()->LoadAsync(QStringLiteral("/C:/Users")));
            Settle();
        }
        return window;
    }

    static void Settle()
    {
        // Handles what is already queued and a few rounds of what follows from it. Results that
        // take time need WaitUntil.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    static QQuickItem* Find(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        // Walks the visual children, where the items made by QML delegates are found, depth first.
        // The first match wins and null means none.
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = Find(child, name))
                return found;
        }
        return nullptr;
    }
    // Rows made from one delegate share their object name, so all the matches are collected here
    // and the caller tells them apart.
    static void FindAll(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
    {
        if (item->objectName() == name)
            out.append(item);
        for (QQuickItem* child : item->childItems())
            FindAll(child, name, out);
    }

    static QQuickItem* Part(FileCommanderWindow* window, const char* name)
    {
        QQuickItem* found = Find(window->contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The layer exists even without a question, so its visibility is what tells.
    static bool DialogShown(FileCommanderWindow* window) { return Part(window, "DialogLayer")->isVisible(); }
    static QString DialogTitle(FileCommanderWindow* window)
    {
        return Part(window, "DialogTitle")->property("text").toString();
    }
    static QStringList Names(const QList<FolderEntry>& entries)
    {
        QStringList names;
        for (const FolderEntry& entry : entries)
            names.append(entry.Name);
        return names;
    }

    // The centre of the pane's row at `index`, in the window.
    static QPoint RowPoint(FilePaneView* pane, int index)
    {
        // A list can keep hidden rows for reuse, and its children need not be in row order. The
        // match is therefore made on rowIndex among the visible ones.
        QList<QQuickItem*> rows;
        FindAll(pane, QStringLiteral("EntryRow"), rows);
        for (QQuickItem* row : rows) {
            if (row->property("rowIndex").toInt() == index && row->isVisible())
                return row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        }
        // The test is marked as failed but goes on, with the point 0,0.
        ADD_FAILURE() << "no row " << index;
        return {};
    }
    static QPointF ListPoint(FilePaneView* pane, int index)
    {
        // Drop events are sent to the list itself, so the point has to be in the list's
        // coordinates and not in the window's.
        return pane->Entries()->mapFromScene(QPointF(RowPoint(pane, index)));
    }

    static void Key(FileCommanderWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the window, which passes it to the item that has the focus. This way the
        // tests cover the focus as well as the key.
        QTest::keyClick(window, key, modifiers);
        Settle();
    }

    void HoldCopies()
    {
        // Applies to each transfer asked for after this call, until Decide is set again. The held
        // ones wait for Release.
        m_script->Decide = [](const QString&, int) {
            OstrelTest::FakeScript::Outcome outcome;
            outcome.Hold = true;
            return outcome;
        };
    }
    // A copy from this computer that holds until released.
    void StartHeldCopy(FileCommanderWindow* window)
    {
        // Must come before the copy, because the outcome is decided when the transfer is
        // requested.
        HoldCopies();
        const QString path = QDir(m_files.path()).filePath(QStringLiteral("big.bin"));
        OstrelTest::WriteFile(path, QByteArray(100, 'x'));
        // The task cannot be awaited, as it does not end while the copy is held.
        Ostrel::FireAndForget(window->Commander()->CopyAsync(
            window->Commander()->Local(), { File(QStringLiteral("big.bin"), path, 100) }, QStringLiteral("/C:/Users"), false));
        // A job exists before its transfer does. Waiting for the send request makes sure that the
        // copy is held midway and not just about to start.
        ASSERT_TRUE(WaitUntil([&] { return !m_script->Requests(QStringLiteral("send")).isEmpty(); }));
        ASSERT_TRUE(window->Commander()->HasRunningJobs());
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    // This one runs the QML. The similarly named m_engine below is the transfer engine that is
    // attached to the chat.
    QQmlEngine engine;
    HelloEngine m_engine { true };
    QTemporaryDir m_files;
    // These turn null when a window deletes itself, so TearDown can tell which ones are still
    // there.
    QList<QPointer<FileCommanderWindow>> windows;
    // Owned here and not by a test, because a window opened on such a chat can still be there when
    // the test returns.
    std::vector<std::unique_ptr<ChatSessionViewModel>> extraChats;
};

TEST_F(CommanderWindowTest, TheWindowHasItsSizesTitleIconAndStartsOnThisComputersPane)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 1180);
    EXPECT_EQ(window->height(), 740);
    EXPECT_EQ(window->minimumWidth(), 760);
    EXPECT_EQ(window->minimumHeight(), 480);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_EQ(window->title(), window->Commander()->Title());
    EXPECT_EQ(window->ActivePane(), window->LocalPane());
    EXPECT_EQ(window->LocalPane()->Commander(), window->Commander());
    EXPECT_EQ(window->ClientPane()->Commander(), window->Commander());
    EXPECT_FALSE(DialogShown(window));
    // These names are how the tests find the items, so renaming one in the QML breaks them here
    // first.
    for (const char* name : { "RenameButton", "CopyButton", "MoveButton", "NewFolderButton", "DeleteButton", "LocalPane",
             "ClientPane", "DialogLayer", "DialogTitle", "DialogText", "DialogInput", "DialogForAll", "DialogButtons",
             "UpButton", "RefreshButton", "Entries" })
        EXPECT_TRUE(Part(window, name)) << name;
}

TEST_F(CommanderWindowTest, ClicksCtrlAndShiftSelectRowsAndDotDotCarriesNothing)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FilePaneView* pane = window->LocalPane();
    // rows: .. then the listing's order
    QStringList shown;
    for (const auto& row : window->Commander()->Local()->Rows()->Rows())
        shown.append(row->Name());
    // Later steps use plain row numbers, so the order is made certain before the first click.
    ASSERT_EQ(shown, (QStringList { "..", "docs", "a.txt", "b.txt", "photo.jpeg" }));

    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(pane, 2));
    Settle();
    EXPECT_EQ(Names(pane->SelectedEntries()), QStringList { "a.txt" });
    // Ctrl adds rows to the selection. They are clicked as 4 and then 1, so that the order of
    // selecting differs from the order of the rows.
    QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, RowPoint(pane, 4));
    QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, RowPoint(pane, 1));
    Settle();
    EXPECT_EQ(Names(pane->SelectedEntries()), (QStringList { "a.txt", "photo.jpeg", "docs" })) << "in the order selected";
    // The current entry is still the first one selected, not the row clicked last.
    EXPECT_EQ(pane->CurrentEntry()->Name, QStringLiteral("a.txt"));
    // A second click with Ctrl takes the row out again and leaves the others in their order.
    QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, RowPoint(pane, 4));
    Settle();
    EXPECT_EQ(Names(pane->SelectedEntries()), (QStringList { "a.txt", "docs" }));

    // The plain click drops the old selection and sets the start for Shift, which then takes rows
    // 1 to 3.
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(pane, 1));
    QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, RowPoint(pane, 3));
    Settle();
    EXPECT_EQ(Names(pane->SelectedEntries()), (QStringList { "docs", "a.txt", "b.txt" }));
    EXPECT_TRUE(pane->isSelected(3));
    EXPECT_FALSE(pane->isSelected(4));

    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(pane, 0));
    Settle();
    // The ".." row can be selected like the others but yields no entry, so an action on the
    // selection has nothing to work on.
    EXPECT_EQ(pane->SelectedIndexes(), QList<int> { 0 });
    EXPECT_TRUE(pane->SelectedEntries().isEmpty());
    EXPECT_EQ(pane->CurrentEntry(), std::nullopt);

    // A press in the customer's list makes that pane the active one.
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(window->ClientPane(), 1));
    Settle();
    EXPECT_EQ(window->ActivePane(), window->ClientPane());
}

TEST_F(CommanderWindowTest, AListingSelectsTheNamedRowAnyCaseElseTheFirst)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FilePaneViewModel* local = window->Commander()->Local();
    // The second argument names the row to select. It differs in case from the listing's
    // photo.jpeg, which is row 4.
    OstrelTest::Run(local->LoadAsync(QStringLiteral("/home"), QStringLiteral("PHOTO.JPEG")));
    // The view selects the row after the load has been reported, so the selection is waited for
    // and not read at once.
    ASSERT_TRUE(WaitUntil([&] { return window->LocalPane()->SelectedIndexes() == QList<int> { 4 }; }));
    OstrelTest::Run(local->LoadAsync(QStringLiteral("/home"), QStringLiteral("missing")));
    ASSERT_TRUE(WaitUntil([&] { return window->LocalPane()->SelectedIndexes() == QList<int> { 0 }; })) << "the .. row";
    OstrelTest::Run(local->LoadAsync(QStringLiteral("/home/docs")));
    ASSERT_TRUE(WaitUntil([&] { return window->LocalPane()->SelectedIndexes() == QList<int> { 0 }; }));
    // Backspace goes up and selects the folder just left.
    window->LocalPane()->FocusList();
    // Backspace is a key of the list, so the list was given the focus first.
    Key(window, Qt::Key_Backspace);
    ASSERT_TRUE(WaitUntil([&] { return local->Folder() == QStringLiteral("/home"); }));
    // The folder that was left becomes the name to select, which spares the user from finding the
    // place again.
    ASSERT_TRUE(WaitUntil([&] { return Names(window->LocalPane()->SelectedEntries()) == QStringList { "docs" }; }));
    // Enter opens it again.
    Key(window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return local->Folder() == QStringLiteral("/home/docs"); }));
}

TEST_F(CommanderWindowTest, TabSwitchesPaneAndFocusesItsListWithTheFirstRowSelected)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    // Clears the selection, so the row found after Tab can only come from the switch itself.
    window->ClientPane()->SelectOnly(-1);
    ASSERT_TRUE(window->ClientPane()->SelectedIndexes().isEmpty());
    Key(window, Qt::Key_Tab);
    EXPECT_EQ(window->ActivePane(), window->ClientPane());
    EXPECT_TRUE(window->ClientPane()->Entries()->hasActiveFocus());
    EXPECT_EQ(window->ClientPane()->SelectedIndexes(), QList<int> { 0 });
    // With two panes, Shift+Tab reaches the same pane as Tab would.
    Key(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window->ActivePane(), window->LocalPane());
    EXPECT_TRUE(window->LocalPane()->Entries()->hasActiveFocus());
}

TEST_F(CommanderWindowTest, FunctionKeysActAndNoneWhileADialogShows)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FilePaneView* pane = window->LocalPane();
    // Row 4 is photo.jpeg, whose extension shows how far the preselection goes.
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(pane, 4));
    Settle();

    // F2: the rename prompt with the name up to its extension selected.
    Key(window, Qt::Key_F2);
    ASSERT_TRUE(DialogShown(window));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("New name"));
    // The text box is one item that serves each prompt, so this pointer is used again for the new
    // folder.
    QQuickItem* input = Part(window, "DialogInput");
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("photo.jpeg"));
    EXPECT_EQ(input->property("selectedText").toString(), QStringLiteral("photo"));
    EXPECT_TRUE(input->hasActiveFocus());

    // Every action key goes to the text box and runs nothing.
    for (Qt::Key key : { Qt::Key_F2, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_Delete, Qt::Key_Tab })
        Key(window, key);
    EXPECT_TRUE(DialogShown(window));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("New name"));
    EXPECT_EQ(window->ActivePane(), window->LocalPane());
    // The preselected "photo" was removed and the extension stayed. This proves that the key
    // reached the text box and not the pane behind it.
    EXPECT_EQ(input->property("text").toString(), QStringLiteral(".jpeg")) << "Delete edits the name";
    EXPECT_FALSE(window->Commander()->HasJobs());

    Key(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !DialogShown(window); }));
    // A cancelled rename must not reach the side at all.
    EXPECT_TRUE(local->Calls.isEmpty());
    EXPECT_TRUE(pane->Entries()->hasActiveFocus()) << "the focus goes back";

    // F7: the new folder prompt; Enter answers OK.
    Key(window, Qt::Key_F7);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("Name of the new folder"));
    // The suggested name has no dot, so all of it is selected.
    EXPECT_EQ(input->property("selectedText").toString(), QStringLiteral("New folder"));
    Key(window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !local->Calls.isEmpty(); }));
    EXPECT_EQ(local->Calls.last().Type, QStringLiteral("mkdir"));
    EXPECT_EQ(local->Calls.last().Argument, QStringLiteral("New folder"));

    // Delete and F8: the question, Enter confirms.
    for (Qt::Key key : { Qt::Key_Delete, Qt::Key_F8 }) {
        // The list of calls grows through the test and already holds the mkdir, so the new call is
        // recognised by the count.
        const qsizetype before = local->Calls.size();
        // The previous question covers the panes until it is hidden, and a click before that would
        // not reach the row.
        ASSERT_TRUE(WaitUntil([&] { return !DialogShown(window); }));
        // The scripted listing does not lose the deleted file, so row 3 is b.txt in both rounds.
        QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(pane, 3));
        Settle();
        Key(window, key);
        ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
        EXPECT_FALSE(Part(window, "DialogInput")->isVisible());
        Key(window, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return local->Calls.size() > before; }));
        EXPECT_EQ(local->Calls.last().Type, QStringLiteral("delete"));
        EXPECT_EQ(local->Calls.last().Path, QStringLiteral("/home/b.txt"));
    }

    // F5 and F6 copy and move the selection into the other pane's folder.
    ASSERT_TRUE(WaitUntil([&] { return !DialogShown(window); }));
    const QString path = QDir(m_files.path()).filePath(QStringLiteral("c.txt"));
    OstrelTest::WriteFile(path, QByteArray(5, 'x'));
    // The copy needs a file that exists on disk, so the temporary folder is added to the listings
    // with its real path.
    localFolders.insert(m_files.path(), { File(QStringLiteral("c.txt"), path, 5) });
    OstrelTest::Run(window->Commander()->Local()->LoadAsync(m_files.path(), QStringLiteral("c.txt")));
    ASSERT_TRUE(WaitUntil([&] { return Names(pane->SelectedEntries()) == QStringList { "c.txt" }; }));
    Key(window, Qt::Key_F5);
    // Waiting for the job first matters: before it exists there are no running jobs either, and
    // the next wait would end too early.
    ASSERT_TRUE(WaitUntil([&] { return window->Commander()->Jobs()->Rows().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !window->Commander()->HasRunningJobs(); }));
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/C:/Users/c.txt")));
    Key(window, Qt::Key_F6);
    // The target already holds c.txt from the copy, so just the start of a second job is checked,
    // not how the move ends.
    ASSERT_TRUE(WaitUntil([&] { return window->Commander()->Jobs()->Rows().size() == 2; }));
}

TEST_F(CommanderWindowTest, NamePromptsPreselectUpToTheLastDotAndAnswerTrimmedOrNull)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    QQuickItem* input = Part(window, "DialogInput");
    const struct {
        const char* Name;
        const char* Selected;
    } cases[] = { { "photo.jpeg", "photo" }, { "archive.tar.gz", "archive.tar" }, { ".hidden", ".hidden" }, { "Folder", "Folder" } };
    for (const auto& c : cases) {
        auto answer = window->AskNameAsync(QStringLiteral("New name"), QString::fromUtf8(c.Name));
        ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); })) << c.Name;
        EXPECT_EQ(input->property("selectedText").toString(), QString::fromUtf8(c.Selected)) << c.Name;
        // Replaces the name with blanks. They are trimmed to an empty text, which is still an
        // answer and differs from the null of a cancelled prompt.
        input->setProperty("text", QStringLiteral("   "));
        Key(window, Qt::Key_Enter);
        EXPECT_EQ(OstrelTest::Run(std::move(answer)), QString()) << "blanks answer the empty text";
    }
    auto escaped = window->AskNameAsync(QStringLiteral("New name"), QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    Key(window, Qt::Key_Escape);
    EXPECT_EQ(OstrelTest::Run(std::move(escaped)), std::nullopt);
    auto clicked = window->AskNameAsync(QStringLiteral("New name"), QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    input->setProperty("text", QStringLiteral("  y  "));
    // Answers 0, which is OK, then 1, which is cancel. The prompt is already settled by the first,
    // so the result is the trimmed "y".
    window->answer(0);
    window->answer(1);
    EXPECT_EQ(OstrelTest::Run(std::move(clicked)), QStringLiteral("y")) << "a later click finds it answered";
}

TEST_F(CommanderWindowTest, TheConflictDialogsTextsButtonsEnterAndEscape)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    // There is no date for the copied file, and no size for the one already there. The texts below
    // therefore have no date and speak of a folder.
    FileConflict conflict { QStringLiteral("a.txt"), QStringLiteral("/C:/Users"), true, 1536, std::nullopt, std::nullopt, std::nullopt };
    auto enter = window->ResolveConflictAsync(conflict);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("\"a.txt\" already exists in /C:/Users"));
    // 1536 bytes are 1.5 times 1024, shown as 1.5 KB.
    EXPECT_EQ(Part(window, "DialogText")->property("text").toString(),
        QStringLiteral("File being copied: 1.5 KB\r\nAlready there: a folder (the copied file will get a free name)"));
    EXPECT_TRUE(Part(window, "DialogForAll")->isVisible());
    EXPECT_EQ(Part(window, "DialogForAll")->property("text").toString(), QStringLiteral("Same choice for the following conflicts"));
    EXPECT_FALSE(Part(window, "DialogInput")->isVisible());
    const QStringList labels { "Replace", "Keep both", "Skip", "Stop the copy" };
    for (int i = 0; i < labels.size(); ++i) {
        // The number in the button's name is its position from the left and also the answer it
        // gives.
        QQuickItem* button = Part(window, qPrintable(QStringLiteral("DialogButton%1").arg(i)));
        ASSERT_TRUE(button) << i;
        EXPECT_EQ(button->property("text").toString(), labels[i]);
        // The accent is on button 1, Keep both, which is also the one that Enter presses. The
        // default answer thus overwrites nothing.
        EXPECT_EQ(button->property("classes").toStringList().contains(QStringLiteral("accent")), i == 1) << i;
    }
    // the buttons read left to right in that order
    EXPECT_TRUE(WaitUntil([&] {
        return Part(window, "DialogButton0")->mapToScene({}).x() < Part(window, "DialogButton3")->mapToScene({}).x();
    }));
    EXPECT_TRUE(Part(window, "DialogButton1")->hasActiveFocus());
    Key(window, Qt::Key_Return);
    EXPECT_EQ(OstrelTest::Run(std::move(enter)), (ConflictAnswer { ConflictChoice::KeepBoth, false }));

    auto escape = window->ResolveConflictAsync(conflict);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    EXPECT_FALSE(Part(window, "DialogForAll")->property("checked").toBool()) << "unticked at every opening";
    // Ticked on purpose before Escape: a stopped copy must come back without the for-all choice.
    Part(window, "DialogForAll")->setProperty("checked", true);
    Key(window, Qt::Key_Escape);
    EXPECT_EQ(OstrelTest::Run(std::move(escape)), (ConflictAnswer { ConflictChoice::Cancel, false }));

    auto ticked = window->ResolveConflictAsync(conflict);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    Part(window, "DialogForAll")->setProperty("checked", true);
    // Button 2 is Skip. Here the tick does count, unlike with Escape above.
    window->answer(2);
    EXPECT_EQ(OstrelTest::Run(std::move(ticked)), (ConflictAnswer { ConflictChoice::Skip, true }));
}

TEST_F(CommanderWindowTest, ClosingWithARunningCopyAsksEscapeKeepsEnterStopsAndCloses)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    StartHeldCopy(window);
    // Turns null when the window has deleted itself, which is the sign of a finished close.
    QPointer<FileCommanderWindow> watched(window);

    // With a copy running the close is refused for now, and the question decides whether it goes
    // on.
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("Copies are in progress. Stop them and close the window?"));
    EXPECT_EQ(Part(window, "DialogButton0")->property("text").toString(), QStringLiteral("Stop and close"));
    EXPECT_TRUE(window->isVisible());
    Key(window, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !DialogShown(window); }));
    EXPECT_TRUE(window->isVisible());
    // Escape cancels the closing and not the copies.
    EXPECT_TRUE(window->Commander()->HasRunningJobs());
    EXPECT_EQ(FileCommanderWindow::For(chat->RequestId()), window);

    // Holding a share of the job keeps it readable after the window and its commander are gone.
    const std::shared_ptr<CopyJobViewModel> job = window->Commander()->Jobs()->Rows().first();
    EXPECT_FALSE(job->Token().IsCancellationRequested());
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    Key(window, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(job->Token().IsCancellationRequested()) << "the copies stopped";
    EXPECT_EQ(FileCommanderWindow::For(chat->RequestId()), nullptr);
    // Lets the held transfer end. Until then the script would keep it waiting, even though its
    // copy was cancelled.
    m_script->Release();
}

TEST_F(CommanderWindowTest, QuestionsQueuedAtTheCloseAllAnswerCancelAtOnce)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FileConflict conflict { QStringLiteral("a.txt"), QStringLiteral("/C:/Users"), true, 3, std::nullopt, 3, std::nullopt };
    // Three questions are asked at once, so one shows and two wait behind it. The close has to
    // reach the hidden ones too.
    auto first = window->ResolveConflictAsync(conflict);
    auto second = window->ResolveConflictAsync(conflict);
    auto name = window->AskNameAsync(QStringLiteral("New name"), QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    FileCommanderWindow::CloseFor(chat->RequestId());
    EXPECT_EQ(OstrelTest::Run(std::move(first)), (ConflictAnswer { ConflictChoice::Cancel, false }));
    EXPECT_EQ(OstrelTest::Run(std::move(second)), (ConflictAnswer { ConflictChoice::Cancel, false }));
    // A cancelled name prompt gives null where the conflict questions give Cancel.
    EXPECT_EQ(OstrelTest::Run(std::move(name)), std::nullopt);
}

TEST_F(CommanderWindowTest, AConflictFromACopyWhileTheWindowClosesFreesItsDirection)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    QPointer<FileCommanderWindow> watched(window);
    // The same name on the customer's side is what makes the copy ask.
    m_tree->AddFile(QStringLiteral("/C:/Users/a.txt"), 3);
    const QString path = QDir(m_files.path()).filePath(QStringLiteral("a.txt"));
    OstrelTest::WriteFile(path, QByteArray(3, 'x'));
    auto copy = window->Commander()->CopyAsync(window->Commander()->Local(), { File(QStringLiteral("a.txt"), path, 3) },
        QStringLiteral("/C:/Users"), false);
    ASSERT_TRUE(WaitUntil([&] { return DialogShown(window); }));
    // the close question queues behind the conflict
    window->close();
    // Gives the close time to raise its own question, so that the checks below would notice if it
    // replaced the one on show.
    Settle();
    EXPECT_TRUE(DialogShown(window));
    EXPECT_EQ(DialogTitle(window), QStringLiteral("\"a.txt\" already exists in /C:/Users"));
    // This answers the conflict and drops the close question that is still waiting.
    FileCommanderWindow::CloseFor(chat->RequestId());
    // Running the copy to its end is the actual check: if the conflict were never answered, the
    // task would hang and block later copies in that direction.
    OstrelTest::Run(std::move(copy));
    EXPECT_TRUE(WaitUntil([&] { return watched.isNull(); }));
}

TEST_F(CommanderWindowTest, CloseForClosesWithoutAskingAndCancelsTheCopies)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    StartHeldCopy(window);
    QPointer<FileCommanderWindow> watched(window);
    const std::shared_ptr<CopyJobViewModel> job = window->Commander()->Jobs()->Rows().first();
    // An id that no window is registered under.
    FileCommanderWindow::CloseFor(QUuid::createUuid());
    EXPECT_FALSE(watched.isNull()) << "another request's CloseFor does nothing";
    FileCommanderWindow::CloseFor(chat->RequestId());
    // The window is hidden and unregistered at once but deleted later, so the bare pointer can
    // still be read until events are handled.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(job->Token().IsCancellationRequested());
    EXPECT_EQ(FileCommanderWindow::For(chat->RequestId()), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return watched.isNull(); }));
    m_script->Release();
}

TEST_F(CommanderWindowTest, OpenTwiceShowsOneWindowTwoRequestsTwo)
{
    // A missing chat is reported as an argument error that names the parameter.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { FileCommanderWindow::Open(nullptr, nullptr); }), QStringLiteral("chat"));
    FileCommanderWindow* first = OpenReady();
    ASSERT_TRUE(first);
    // Minimised so that the second Open has something to undo: it must bring the window back, not
    // just return it.
    first->showMinimized();
    Settle();
    EXPECT_EQ(FileCommanderWindow::Open(chat.get(), nullptr), first);
    EXPECT_FALSE(first->windowStates() & Qt::WindowMinimized);

    // A chat with another request id is enough for a second window, because the windows are
    // registered by that id. It gets no engine, as nothing is copied.
    extraChats.push_back(std::make_unique<ChatSessionViewModel>(server.api, QUuid::createUuid(), history, nullptr, std::nullopt));
    FileCommanderWindow* second = OpenReady(extraChats.back().get());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(FileCommanderWindow::For(extraChats.back()->RequestId()), second);
    QPointer<FileCommanderWindow> watched(second);
    // No copy runs in this window, so it closes without a question.
    second->close();
    ASSERT_TRUE(WaitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(FileCommanderWindow::For(chat->RequestId()), first) << "the other stays registered";
    EXPECT_EQ(FileCommanderWindow::For(extraChats.back()->RequestId()), nullptr);
}

TEST_F(CommanderWindowTest, TheChatsFilesButtonOpensTheCommanderOverTheChatWindowOnce)
{
    // as the console wires it before the first chat view is made
    Ostrel::App::Views::WireWindowOpeners(&engine);
    // Consent and an attached engine come first, because the files button is expected to be
    // enabled below.
    chat->SetConsent(true);
    chat->Attach(m_engine.Get());
    std::unique_ptr<Ostrel::App::Views::ChatWindow> chatWindow = Ostrel::App::Views::ChatWindow::Create(engine, chat.get(), true);
    ASSERT_TRUE(chatWindow);
    chatWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chatWindow.get()));
    QQuickItem* files = Find(chatWindow->contentItem(), QStringLiteral("FilesButton"));
    ASSERT_TRUE(files);
    ASSERT_TRUE(files->isEnabled());
    const QPoint at = files->mapToScene(QPointF(files->width() / 2, files->height() / 2)).toPoint();
    QTest::mouseClick(chatWindow.get(), Qt::LeftButton, {}, at);
    Settle();
    FileCommanderWindow* opened = FileCommanderWindow::For(chat->RequestId());
    ASSERT_TRUE(opened);
    // Noted for TearDown, as this window was opened by the button and not by OpenReady.
    windows.append(opened);
    EXPECT_EQ(opened->transientParent(), chatWindow.get()) << "owned by the chat's window";
    EXPECT_TRUE(opened->isVisible());
    // The second click must find the open window again and not make another.
    QTest::mouseClick(chatWindow.get(), Qt::LeftButton, {}, at);
    Settle();
    EXPECT_EQ(FileCommanderWindow::For(chat->RequestId()), opened);
    // The commander window has the chat window as its parent, so it is closed and deleted before
    // that one goes.
    FileCommanderWindow::CloseFor(chat->RequestId());
    DeleteDeferred();
    chatWindow.reset();
    // The opener is kept for the whole program. It was wired with this test's engine and must not
    // be called once that is gone.
    Ostrel::App::Views::ChatView::SetDefaultFilesOpener({});
}

TEST_F(CommanderWindowTest, DropsFromElsewhereOrOfDesktopFilesOnThisComputerDoNothing)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FilePaneView* local = window->LocalPane();
    FilePaneView* client = window->ClientPane();

    // A pane payload from another program: no drag of ours runs.
    QMimeData forged;
    // The format is right and the length of 32 is that of a real token, so the refusal has to come
    // from the token's value.
    forged.setData(QString::fromLatin1(FilePaneView::PaneDragFormat), QByteArray(32, 'a'));
    QDropEvent drop(ListPoint(client, 1), Qt::CopyAction | Qt::MoveAction, &forged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client->Entries(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    // The second argument says whether the drag comes from this process. It is refused as foreign
    // here and for lack of a running drag in the next line.
    EXPECT_EQ(client->DragEffect(&forged, false, ListPoint(client, 1), false), Qt::IgnoreAction);
    EXPECT_EQ(client->DragEffect(&forged, true, ListPoint(client, 1), false), Qt::IgnoreAction) << "no current token";
    Settle();
    EXPECT_FALSE(window->Commander()->HasJobs());

    // Desktop files: refused over this computer's pane, a copy over the customer's.
    const QString path = QDir(m_files.path()).filePath(QStringLiteral("up.txt"));
    OstrelTest::WriteFile(path, QByteArray(4, 'u'));
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(path) });
    EXPECT_EQ(local->DragEffect(&files, false, ListPoint(local, 1), false), Qt::IgnoreAction);
    // The drop is tested as well as the effect shown while hovering, because the two arrive as
    // separate events and each has to refuse.
    QDropEvent onLocal(ListPoint(local, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(local->Entries(), &onLocal);
    EXPECT_FALSE(onLocal.isAccepted());
    Settle();
    EXPECT_FALSE(window->Commander()->HasJobs());
    QMimeData web;
    // A web address is a URL too, but it names no file on this computer that could be copied.
    web.setUrls({ QUrl(QStringLiteral("https://example.com/a.txt")) });
    EXPECT_EQ(client->DragEffect(&web, false, ListPoint(client, 1), false), Qt::IgnoreAction);

    EXPECT_EQ(client->DragEffect(&files, false, ListPoint(client, 1), false), Qt::CopyAction);
    QDropEvent onClient(ListPoint(client, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client->Entries(), &onClient);
    EXPECT_TRUE(onClient.isAccepted());
    // Both parts are needed: before the job appears nothing is running either, and that must not
    // pass for finished.
    ASSERT_TRUE(WaitUntil([&] { return window->Commander()->HasJobs() && !window->Commander()->HasRunningJobs(); }));
    // The drop hit row 1, which is the file report.txt and no folder, so the copy went into the
    // pane's own folder.
    EXPECT_TRUE(m_tree->Contains(QStringLiteral("/C:/Users/up.txt")));
}

TEST_F(CommanderWindowTest, PicturesOfEveryStateInBothVariants)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    // Also handed to Pictures, so that the window can be brought up to date between the variants.
    const auto settle = [] {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    };
    const QString folder = QStringLiteral("filecommanderview");
    // Replaces the listing from SetUp with names too long for the pane, to show how they are cut.
    localFolders.insert(QStringLiteral("/home"),
        { Folder(QStringLiteral("A folder with a very long name that cannot fit in the pane at all, not even close"),
              QStringLiteral("/home/long")),
            File(QStringLiteral("a.txt"), QStringLiteral("/home/a.txt")),
            FolderEntry { QStringLiteral("holiday photo with an overly long name from the camera 2026-07-14 18.22.31.jpeg"),
                QStringLiteral("/home/h.jpeg"), true, 123456789, QDateTime(QDate(2026, 7, 14), QTime(18, 22), Qt::UTC) } });
    OstrelTest::Run(window->Commander()->Local()->LoadAsync(QStringLiteral("/home"), QStringLiteral("a.txt")));
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("panes"), settle);

    window->Commander()->Client()->SetUnavailable(
        QStringLiteral("Files can be exchanged once the customer has accepted remote control."));
    // Busy and an error are set together, so one picture covers both.
    window->Commander()->Local()->SetIsBusy(true);
    window->Commander()->Local()->ShowError(QStringLiteral("Access denied: a very long failure line that must wrap inside the pane"));
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("unavailable-busy"), settle);
    // The flag was raised by hand, without a load that would clear it, so it has to be taken back
    // here or it would stay in the later pictures.
    window->Commander()->Local()->SetIsBusy(false);

    // finished, failed and running cards
    OstrelTest::Run(window->Commander()->Client()->LoadAsync(QStringLiteral("/C:/Users")));
    // Fails the one file named gone.txt and lets the others go through with the default outcome.
    m_script->Decide = [](const QString& path, int) {
        OstrelTest::FakeScript::Outcome outcome;
        if (path.endsWith(QLatin1String("gone.txt"))) {
            outcome.State = Ostrel::Transport::FileTransferState::Failed;
            outcome.Error = CodedText { QStringLiteral("io_error"), QStringLiteral("Le fichier ne peut pas être lu."), std::nullopt };
        }
        return outcome;
    };
    for (const char* name : { "done.txt", "gone.txt" }) {
        const QString path = QDir(m_files.path()).filePath(QString::fromLatin1(name));
        OstrelTest::WriteFile(path, QByteArray(3, 'x'));
        // Each copy is run to its end before the next starts, so the finished card and the failed
        // card come in a fixed order.
        OstrelTest::Run(window->Commander()->CopyAsync(window->Commander()->Local(),
            { File(QString::fromLatin1(name), path, 3) }, QStringLiteral("/C:/Users"), false));
    }
    // Comes after the two copies because it replaces Decide; from here on a transfer is held.
    StartHeldCopy(window);
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("cards"), settle);
    QQuickItem* jobs = Part(window, "JobList")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(jobs);
    // The largest scroll position is the content's height less the visible height: 500 of content
    // in a view of 200 would give 300. This brings the last cards into the picture.
    jobs->setProperty("contentY", jobs->property("contentHeight").toReal() - jobs->height());
    ViewTest::Pictures(*window, folder, QStringLiteral("cards-end"), settle);
    m_script->Release();
    // The running copy must be over before the dialogs are pictured, and nothing is left held for
    // TearDown.
    ASSERT_TRUE(WaitUntil([&] { return !window->Commander()->HasRunningJobs(); }));

    auto name = window->AskNameAsync(QStringLiteral("New name"), QStringLiteral("photo.jpeg"));
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("dialog-name"), settle);
    window->answer(1);
    // The answered task is run to its end, so the next question does not have to queue behind this
    // one.
    OstrelTest::Run(std::move(name));
    auto confirm = window->ConfirmAsync(QStringLiteral("Delete \"a.txt\" from this computer for good?"), QStringLiteral("Delete"));
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("dialog-confirm"), settle);
    window->answer(1);
    OstrelTest::Run(std::move(confirm));
    auto conflict = window->ResolveConflictAsync({ QStringLiteral("holiday photo with an overly long name.jpeg"),
        QStringLiteral("/C:/Users/Customer/Pictures/2026"), true, 123456, QDateTime(QDate(2026, 7, 14), QTime(18, 22), Qt::UTC),
        4096, QDateTime(QDate(2026, 6, 1), QTime(9, 5), Qt::UTC) });
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("dialog-conflict"), settle);
    // Button 3 stops the copy, the same answer as Escape.
    window->answer(3);
    OstrelTest::Run(std::move(conflict));
    // the question of a close while copies run (the close itself is tested above)
    auto closing = window->ConfirmAsync(QStringLiteral("Copies are in progress. Stop them and close the window?"),
        QStringLiteral("Stop and close"));
    settle();
    ViewTest::Pictures(*window, folder, QStringLiteral("dialog-close"), settle);
    Key(window, Qt::Key_Escape);
    // Escape counts as no, so nothing is closed here.
    EXPECT_FALSE(OstrelTest::Run(std::move(closing)));
}

} // namespace

namespace {

// Real drags need a platform that carries them (the offscreen one drops
// every drag at once): run under Xvfb with OSTREL_FILES_ON_SCREEN=1.
class CommanderWindowOnScreen : public CommanderWindowTest {
protected:
    void SetUp() override
    {
        // Skipping returns before the base SetUp, and the base TearDown still runs. It then finds
        // no windows to close.
        if (qEnvironmentVariableIntValue("OSTREL_FILES_ON_SCREEN") != 1)
            GTEST_SKIP() << "needs a display (run under Xvfb with OSTREL_FILES_ON_SCREEN=1)";
        CommanderWindowTest::SetUp();
    }

    // Presses at `from`, moves far enough to start the drag, then, while the
    // drag's own loop runs, moves over `to` and releases there.
    static void DragTo(FileCommanderWindow* window, QPoint from, QPoint to, bool shift)
    {
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        const QPointer<FileCommanderWindow> target(window);
        // The timers are set before the move that starts the drag, because that move does not
        // return until the drag is over. The later steps have to come from inside the drag's own
        // loop.
        QTimer::singleShot(100, window, [target, to, shift] {
            // The window may be gone by the time a timer fires.
            if (!target)
                return;
            // Stops 3 pixels short of the target, so that the move onto the target itself is a
            // real change of position and raises an event of its own.
            QTest::mouseMove(target, to - QPoint(0, 3));
            QTimer::singleShot(100, target, [target, to, shift] {
                if (!target)
                    return;
                // Shift is pressed with the drag already running and before the last move, so that
                // the effect is worked out again with it.
                if (shift)
                    QTest::keyPress(target, Qt::Key_Shift);
                QTest::mouseMove(target, to);
                QTimer::singleShot(100, target, [target, to, shift] {
                    if (target)
                        QTest::mouseRelease(target, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier, to);
                });
            });
        });
        // 8 pixels down is past the 6 that start a drag. The call returns after the timers above
        // have released the button.
        QTest::mouseMove(window, from + QPoint(0, 8));
        Settle();
        // Lets go of the key, so that the clicks that follow are not taken as clicks with Shift.
        if (shift)
            QTest::keyRelease(window, Qt::Key_Shift);
    }
};

TEST_F(CommanderWindowOnScreen, ADragBetweenPanesCopiesWithShiftMovesOntoAFolderInItsPaneMoves)
{
    FileCommanderWindow* window = OpenReady();
    ASSERT_TRUE(window);
    FilePaneView* local = window->LocalPane();
    FilePaneView* client = window->ClientPane();
    for (const char* name : { "one.txt", "two.txt" }) {
        const QString path = QDir(m_files.path()).filePath(QString::fromLatin1(name));
        OstrelTest::WriteFile(path, QByteArray(4, 'x'));
    }
    // Lists the files just written, so that the rows in the pane have real files behind them.
    localFolders.insert(m_files.path(),
        { File(QStringLiteral("one.txt"), QDir(m_files.path()).filePath(QStringLiteral("one.txt")), 4),
            File(QStringLiteral("two.txt"), QDir(m_files.path()).filePath(QStringLiteral("two.txt")), 4) });
    OstrelTest::Run(window->Commander()->Local()->LoadAsync(m_files.path()));
    Settle();

    // rows: .. one.txt two.txt; onto the customer's report.txt row: into /C:/Users
    DragTo(window, RowPoint(local, 1), RowPoint(client, 1), false);
    // The drop was on a file row, so the file must land in the folder the customer's pane shows.
    ASSERT_TRUE(WaitUntil([&] { return m_tree->Contains(QStringLiteral("/C:/Users/one.txt")); }));
    ASSERT_TRUE(WaitUntil([&] { return !window->Commander()->HasRunningJobs(); }));
    EXPECT_TRUE(QFile::exists(QDir(m_files.path()).filePath(QStringLiteral("one.txt")))) << "a copy keeps the source";
    EXPECT_FALSE(FilePaneView::CurrentDrag()) << "the drag is over";

    // Makes row 2 the selection first, so that the drag carries two.txt and not what was selected
    // before.
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(local, 2));
    Settle();
    DragTo(window, RowPoint(local, 2), RowPoint(client, 1), true);
    ASSERT_TRUE(WaitUntil([&] { return m_tree->Contains(QStringLiteral("/C:/Users/two.txt")); }));
    ASSERT_TRUE(WaitUntil([&] { return !window->Commander()->HasRunningJobs(); }));
    // Copy and move both leave the file at the target, so the job's title is what shows that Shift
    // was taken into account.
    EXPECT_TRUE(window->Commander()->Jobs()->Rows().last()->Title().startsWith(QStringLiteral("Move")))
        << qPrintable(window->Commander()->Jobs()->Rows().last()->Title());

    // Within this computer's pane onto the docs folder row: a move there.
    OstrelTest::Run(window->Commander()->Local()->LoadAsync(QStringLiteral("/home")));
    Settle();
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(local, 2));
    Settle();
    // The local variable hides the fixture's member of the same name: this->local is the scripted
    // side, while local is the pane's view.
    const qsizetype before = this->local->Calls.size();
    // From a.txt in row 2 onto docs in row 1. Within one pane no key is needed for a move.
    DragTo(window, RowPoint(local, 2), RowPoint(local, 1), false);
    ASSERT_TRUE(WaitUntil([&] { return this->local->Calls.size() > before; }));
    // A move inside one side is a single call on that side, with the source as its path, so no
    // transfer takes part.
    EXPECT_EQ(this->local->Calls.last().Type, QStringLiteral("move"));
    EXPECT_EQ(this->local->Calls.last().Path, QStringLiteral("/home/a.txt"));
}

} // namespace
