/*
 * Checks the decisions behind the commander's views without opening a window: when a press becomes
 * a drag, what a drop would do, which row a listing selects, how much of a name is preselected and
 * what a conflict question says and returns. These are called as plain functions with values in
 * and a result out. The drag token and the dialog queue keep state, so their tests lead one object
 * through a sequence in which each step depends on the one before.
 */
#include "App/Ostrel.App/Views/Files/DialogQueue.h"
#include "App/Ostrel.App/Views/Files/FileCommanderRules.h"
#include "App/Ostrel.App/Views/Files/PaneDragToken.h"
#include "App/Ostrel.App/ViewModels/Files/ConflictQuestionTexts.h"
#include "App/Ostrel.App/ViewModels/Files/FileRowViewModel.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace Ostrel::App::Views {
namespace {

using OstrelTest::WaitUntil;

using Contracts::Files::FolderEntry;
using Core::Files::ConflictAnswer;
using Core::Files::ConflictChoice;

// The name is what follows the last slash, so "/d/sub" gives "sub". The false marks the entry as a
// folder, where File below passes true.
FolderEntry Folder(const QString& path)
{
    return FolderEntry {path.section(QLatin1Char('/'), -1), path, false, 0, std::nullopt};
}

FolderEntry File(const QString& path)
{
    return FolderEntry {path.section(QLatin1Char('/'), -1), path, true, 10, std::nullopt};
}

TEST(PaneDragStart, SixPixelsInEitherAxis)
{
    const QPointF press(100, 100);
    // Each axis is compared by itself. This point is about 7.07 pixels away in a straight line but
    // 5 on either axis, so no drag starts.
    EXPECT_FALSE(StartsPaneDrag(press, QPointF(105, 105)));
    EXPECT_FALSE(StartsPaneDrag(press, QPointF(94.5, 94.5)));
    // Exactly 6 pixels is enough, and a move to the left or upwards counts by its size.
    EXPECT_TRUE(StartsPaneDrag(press, QPointF(106, 100)));
    EXPECT_TRUE(StartsPaneDrag(press, QPointF(100, 94)));
    EXPECT_TRUE(StartsPaneDrag(press, QPointF(94, 103)));
}

TEST(PaneDropEffects, WithinThePaneOnlyOntoAFolderNotDragged)
{
    // The dragged folder is part of the list so that a drop of /d/sub onto itself can be refused.
    const QList<FolderEntry> dragged {File("/d/a.txt"), Folder("/d/sub")};
    struct Case {
        const char* what;
        bool available;
        bool fromThisPane;
        // Null stands for the ".." row as well as for the space below the rows.
        std::optional<FolderEntry> row;
        bool shift;
        PaneDropEffect effect;
    } cases[] = {
        {"onto another folder", true, true, Folder("/d/other"), false, PaneDropEffect::Move},
        {"onto a dragged folder", true, true, Folder("/d/sub"), false, PaneDropEffect::None},
        {"onto a file row", true, true, File("/d/b.txt"), false, PaneDropEffect::None},
        {"onto ..  or empty space", true, true, std::nullopt, false, PaneDropEffect::None},
        {"to the other pane", true, false, std::nullopt, false, PaneDropEffect::Copy},
        {"to the other pane with Shift", true, false, File("/e/x"), true, PaneDropEffect::Move},
        {"over an unavailable pane", false, false, Folder("/e/f"), false, PaneDropEffect::None},
    };
    // Between panes the row does not matter: the case with Shift points at a file and still gives
    // a move. Within one pane there must be a folder row that is not being dragged.
    for (const Case& c : cases)
        EXPECT_EQ(PaneDragEffect(c.available, c.fromThisPane, c.row, dragged, c.shift), c.effect) << c.what;
}

TEST(PaneDropEffects, DesktopFilesOnlyOverTheCustomersPane)
{
    // The three refusals after this each turn off one of the flags, which shows that all three are
    // needed.
    EXPECT_EQ(DesktopDropEffect(true, true, true), PaneDropEffect::Copy);
    EXPECT_EQ(DesktopDropEffect(true, false, true), PaneDropEffect::None);
    EXPECT_EQ(DesktopDropEffect(false, true, true), PaneDropEffect::None);
    EXPECT_EQ(DesktopDropEffect(true, true, false), PaneDropEffect::None);
}

TEST(PaneDropTarget, AFolderRowElseThePanesFolder)
{
    EXPECT_EQ(DropTargetFolder(Folder("C:/Users/x")), QStringLiteral("C:/Users/x"));
    // Null tells the caller that the row names no target, so the pane's own folder is used.
    EXPECT_EQ(DropTargetFolder(File("C:/Users/x.txt")), std::nullopt);
    EXPECT_EQ(DropTargetFolder(std::nullopt), std::nullopt);
}

TEST(PaneSelection, AfterALoad)
{
    const QList<PaneRowInfo> inFolder {{"..", true}, {"Photos", false}, {"report.TXT", false}};
    // The name matches whatever its case, at index 2. A name that is not found falls back to the
    // first row, here "..".
    EXPECT_EQ(SelectionAfterLoad(inFolder, QStringLiteral("REPORT.txt")), 2);
    EXPECT_EQ(SelectionAfterLoad(inFolder, QStringLiteral("missing")), 0);
    EXPECT_EQ(SelectionAfterLoad(inFolder, std::nullopt), 0);
    // The ".." row is never the named one.
    EXPECT_EQ(SelectionAfterLoad({{"x", false}, {"..", true}}, QStringLiteral("..")), 0);
    // With no rows there is nothing to fall back on, and -1 means no selection.
    EXPECT_EQ(SelectionAfterLoad({}, QStringLiteral("a")), -1);
}

TEST(NamePrompt, PreselectsUpToTheLastDot)
{
    // The selection starts at 0, so the second number is the length of the name before its last
    // dot: 5 for "photo", 11 for "archive.tar".
    EXPECT_EQ(NamePreselection(QStringLiteral("photo.jpeg")), std::make_pair(0, 5));
    EXPECT_EQ(NamePreselection(QStringLiteral("archive.tar.gz")), std::make_pair(0, 11));
    // The only dot is the first character, and cutting there would select nothing, so the whole
    // name of 7 characters is taken.
    EXPECT_EQ(NamePreselection(QStringLiteral(".hidden")), std::make_pair(0, 7));
    EXPECT_EQ(NamePreselection(QStringLiteral("Folder")), std::make_pair(0, 6));
    EXPECT_EQ(NamePreselection(QString()), std::make_pair(0, 0));
}

TEST(ConflictDialog, ButtonsMapToAnswers)
{
    // The number is the button's position from the left, so the order of the buttons and this
    // mapping have to change together.
    EXPECT_EQ(ConflictAnswerFor(0, true), (ConflictAnswer {ConflictChoice::Replace, true}));
    EXPECT_EQ(ConflictAnswerFor(1, false), (ConflictAnswer {ConflictChoice::KeepBoth, false}));
    EXPECT_EQ(ConflictAnswerFor(2, true), (ConflictAnswer {ConflictChoice::Skip, true}));
    // Stop the copy, Escape and a closed window: for-all never holds.
    EXPECT_EQ(ConflictAnswerFor(3, true), (ConflictAnswer {ConflictChoice::Cancel, false}));
}

TEST(ConflictDialog, TitleAndTwoLines)
{
    Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
    const QDateTime modified(QDate(2026, 3, 12), QTime(14, 5), Qt::UTC);
    // The file already there has a size but no date, so its line must end after the size, without
    // a comma.
    Core::Files::FileConflict conflict {QStringLiteral("report.txt"), QStringLiteral("C:/Users/ana/Desktop"), true, 1536,
        modified, int64_t {2048}, std::nullopt};
    ViewModels::ConflictDialogTexts texts = ViewModels::ConflictTexts(conflict);
    EXPECT_EQ(texts.Title, QStringLiteral("\"report.txt\" already exists in C:/Users/ana/Desktop"));
    // The sizes and the date go through the program's own formatters, so this fixes the layout of
    // the two lines and not the number format.
    EXPECT_EQ(texts.Text, QStringLiteral("File being copied: ") + Localization::FileSize::Format(1536) + QStringLiteral(", ")
            + ViewModels::FileRowViewModel::FormatModified(modified) + QStringLiteral("\r\nAlready there: ")
            + Localization::FileSize::Format(2048));

    // A missing target size is how the conflict says that a folder stands at the target.
    conflict.TargetSize.reset();
    texts = ViewModels::ConflictTexts(conflict);
    EXPECT_TRUE(texts.Text.endsWith(QStringLiteral("\r\nAlready there: a folder (the copied file will get a free name)")))
        << texts.Text.toStdString();
}

TEST(PaneDragTokens, OnlyThisProcessWithTheCurrentToken)
{
    PaneDragToken drags;
    // No drag has begun, so the current token is empty. An empty payload must not pass as equal to
    // it.
    EXPECT_FALSE(drags.Matches(true, QByteArray()));
    const QByteArray first = drags.Begin();
    EXPECT_EQ(first.size(), 32);
    EXPECT_TRUE(drags.Matches(true, first));
    EXPECT_FALSE(drags.Matches(false, first)) << "a drop from another program";
    EXPECT_FALSE(drags.Matches(true, "tavrin-file-pane"));
    // Beginning a drag replaces the token, so the payload of the one before stops matching even in
    // this process.
    const QByteArray second = drags.Begin();
    EXPECT_NE(first, second);
    EXPECT_FALSE(drags.Matches(true, first)) << "a token of an earlier drag";
    // The second token was current until now. Ending the drag withdraws it, and a late drop finds
    // no match.
    drags.End();
    EXPECT_FALSE(drags.Matches(true, second));
}

TEST(CommanderDialogs, ShownOneAtATimeInOrder)
{
    DialogQueue queue;
    QStringList shown;
    // The 1 is the answer that counts as cancel for this question. The callbacks log when it is
    // shown and with which answer it is hidden.
    auto ask = [&](const QString& name) {
        return queue.AskAsync(
            1, [&shown, name] { shown << name + QStringLiteral(" shown"); },
            [&shown, name](int index) { shown << name + QStringLiteral(" hidden ") + QString::number(index); });
    };
    auto first = ask("a");
    auto second = ask("b");
    ASSERT_TRUE(WaitUntil([&] { return queue.IsShowing(); }));
    EXPECT_EQ(shown, QStringList {"a shown"});
    // The question on show is not counted, so one of the two is waiting.
    EXPECT_EQ(queue.Waiting(), 1);
    EXPECT_TRUE(queue.Complete(0));
    EXPECT_FALSE(queue.Complete(1)) << "a later click finds it answered";
    EXPECT_EQ(OstrelTest::Run(std::move(first)), 0);
    // Hiding the first and showing the second add two entries to the one already logged, which
    // makes 3.
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown, (QStringList {"a shown", "a hidden 0", "b shown"}));
    EXPECT_TRUE(queue.CompleteWithCancel());
    // CompleteWithCancel takes the number that came with the question, here 1.
    EXPECT_EQ(OstrelTest::Run(std::move(second)), 1);
    EXPECT_FALSE(queue.IsShowing());
}

TEST(CommanderDialogs, AClosedWindowAnswersEveryQuestionWithItsCancel)
{
    DialogQueue queue;
    int shows = 0;
    // The cancel numbers differ, 3, 3 and 1, so the results show that each question gets its own.
    // The hide callback may be left empty.
    auto showing = queue.AskAsync(3, [&] { ++shows; }, {});
    auto queued1 = queue.AskAsync(3, [&] { ++shows; }, {});
    auto queued2 = queue.AskAsync(1, [&] { ++shows; }, {});
    ASSERT_TRUE(WaitUntil([&] { return queue.IsShowing(); }));
    queue.Close();
    EXPECT_EQ(OstrelTest::Run(std::move(showing)), 3);
    EXPECT_EQ(OstrelTest::Run(std::move(queued1)), 3);
    EXPECT_EQ(OstrelTest::Run(std::move(queued2)), 1);
    // A question asked after Close is not queued but answered with its cancel, 2, or this run
    // would never end.
    EXPECT_EQ(OstrelTest::Run(queue.AskAsync(2, [&] { ++shows; }, {})), 2);
    EXPECT_EQ(shows, 1) << "nothing shows on a closed window";
}

} // namespace
} // namespace Ostrel::App::Views
