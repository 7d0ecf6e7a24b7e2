/*
 * Feeds hand-built transfer snapshots into the chat's file row and compares the text, flags and
 * progress that come out, with no engine, channel or second thread involved. The expected lines
 * are English literals, so the fixture applies English before a test body runs, and its Transfer
 * helper supplies a common snapshot that the tests bend to their case. Rows are checked both
 * freshly built and after an update, where signals are counted; the label functions for completed
 * sends and for folder words are also called directly, without a row.
 */
#include "App/Ostrel.App/ViewModels/Chat/ChatFileItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Chat/DestinationLabels.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Ostrel::App::ViewModels::ChatFileItemViewModel;
using Ostrel::App::ViewModels::DestinationLabels;
using Ostrel::App::ViewModels::FileTransferSnapshot;
using Ostrel::Contracts::Texts::CodedText;
using State = Ostrel::Transport::FileTransferState;

namespace {

// A new fixture object is built for each test, so the French that the folder label test leaves
// applied is replaced by English before another test reads a label.
class ChatFileRowsTest : public ::testing::Test {
protected:
    ChatFileRowsTest() { Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English); }

    // The bytes are chosen so that rounding shows: 1373 of 2000 is 68.65, which Progress() keeps
    // as it is and the state line prints as 69%.
    static FileTransferSnapshot Transfer(State state, bool outgoing)
    {
        FileTransferSnapshot transfer;
        transfer.Id = QUuid::createUuid();
        transfer.Name = QStringLiteral("photo.jpg");
        transfer.Size = 2000;
        transfer.Transferred = 1373; // 68.65 %
        transfer.IsOutgoing = outgoing;
        transfer.Destination = QStringLiteral("clipboard");
        transfer.State = state;
        // An outgoing snapshot carries its source path so that the row has something to hold back:
        // LocalPath() of a sent file is expected to be empty.
        transfer.LocalPath = outgoing ? QStringLiteral("/home/tech/photo.jpg") : QString();
        return transfer;
    }
};

TEST_F(ChatFileRowsTest, TheStateLineOfEveryStateAndDirection)
{
    // The engine's codes render in the current language; a code it does not
    // know falls back to the text that came with it.
    const CodedText error(QStringLiteral("no_such_code_here"), QStringLiteral("Disque plein."));
    // Exactly one of the three flags is true in each case. Rejected, Canceled and Failed all count
    // as failed, also when it was this side that canceled.
    struct Case {
        State state;
        bool outgoing;
        QString line;
        bool active, completed, failed;
    };
    const Case cases[] = {
        { State::Offered, true, QStringLiteral("Sending to “Clipboard” on the customer's computer…"), true, false,
            false },
        { State::Offered, false, QStringLiteral("The customer is sending you this file."), true, false, false },
        { State::Transferring, true, QStringLiteral("Sending: 69%"), true, false, false },
        { State::Transferring, false, QStringLiteral("Receiving: 69%"), true, false, false },
        { State::Completed, true, QStringLiteral("Saved to “Clipboard” on the customer's computer"), false, true,
            false },
        { State::Completed, false, QStringLiteral("Saved: /tmp/in/photo.jpg"), false, true, false },
        { State::Rejected, true, QStringLiteral("Declined: Disque plein."), false, false, true },
        { State::Rejected, false, QStringLiteral("Declined: Disque plein."), false, false, true },
        { State::Canceled, true, QStringLiteral("Canceled."), false, false, true },
        { State::Canceled, false, QStringLiteral("Canceled."), false, false, true },
        { State::Failed, true, QStringLiteral("Failed: Disque plein."), false, false, true },
        { State::Failed, false, QStringLiteral("Failed: Disque plein."), false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        FileTransferSnapshot transfer = Transfer(c.state, c.outgoing);
        // Rejected and Failed lines end with the reason, so they need an error to render. The
        // canceled line is fixed text and gets none.
        if (c.failed && c.state != State::Canceled)
            transfer.Error = error;
        // Transfer() leaves the path of an incoming file null; a finished one needs it, as its
        // line and LocalPath() both show it.
        if (c.state == State::Completed && !c.outgoing)
            transfer.LocalPath = QStringLiteral("/tmp/in/photo.jpg");
        // The row takes its whole state from the snapshot at construction, so no Update() is
        // needed before reading it.
        const ChatFileItemViewModel row(transfer);
        EXPECT_EQ(row.StateLabel(), c.line);
        EXPECT_EQ(row.IsMine(), c.outgoing);
        EXPECT_EQ(row.IsActive(), c.active);
        EXPECT_EQ(row.CanCancel(), c.active);
        EXPECT_EQ(row.IsCompleted(), c.completed);
        EXPECT_EQ(row.IsFailed(), c.failed);
        // Opening is offered for a received file that is complete. A completed send fails this
        // check although its snapshot has a path.
        EXPECT_EQ(row.CanOpen(), c.completed && !c.outgoing);
        EXPECT_EQ(row.LocalPath().has_value(), c.completed && !c.outgoing);
        // The same 68.65 is expected in all states, Completed included: progress comes from the
        // byte counts and not from the state. The tolerance allows for floating-point division.
        EXPECT_NEAR(row.Progress(), 68.65, 1e-9);
        EXPECT_EQ(row.Name(), QStringLiteral("photo.jpg"));
        EXPECT_EQ(row.SizeLabel(), Ostrel::Localization::FileSize::Format(2000));
    }
}

TEST_F(ChatFileRowsTest, CompletedSendsNameTheFolderAndAnyOtherNameTheCustomerSavedItUnder)
{
    // A given folder wins over the destination word: "desktop" with C:\Outils reads C:\Outils. No
    // destination at all reads Downloads here, while DestinationLabels calls a missing word an
    // unknown folder. The saved name is compared with case, so PHOTO.jpg counts as another name
    // than photo.jpg, and an equal name is left out.
    struct Case {
        std::optional<QString> destination;
        std::optional<QString> folder;
        std::optional<QString> savedAs;
        QString line;
    };
    const Case cases[] = {
        { QStringLiteral("clipboard"), std::nullopt, QStringLiteral("photo (1).jpg"),
            QStringLiteral("Saved to “Clipboard” on the customer's computer as “photo (1).jpg”") },
        { QStringLiteral("clipboard"), std::nullopt, QStringLiteral("photo.jpg"),
            QStringLiteral("Saved to “Clipboard” on the customer's computer") },
        { QStringLiteral("clipboard"), std::nullopt, QStringLiteral("PHOTO.jpg"),
            QStringLiteral("Saved to “Clipboard” on the customer's computer as “PHOTO.jpg”") },
        { std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Saved to “Downloads” on the customer's computer") },
        { QStringLiteral("desktop"), QStringLiteral("C:\\Outils"), std::nullopt,
            QStringLiteral("Saved to “C:\\Outils” on the customer's computer") },
        { QStringLiteral("Desktop"), std::nullopt, std::nullopt,
            QStringLiteral("Saved to “Unknown folder” on the customer's computer") },
    };
    for (const Case& c : cases) {
        FileTransferSnapshot transfer = Transfer(State::Completed, true);
        transfer.Destination = c.destination;
        transfer.Folder = c.folder;
        transfer.SavedAs = c.savedAs;
        EXPECT_EQ(ChatFileItemViewModel::StateLabelOf(transfer, 100), c.line);
    }
}

TEST_F(ChatFileRowsTest, AnUpdateNotifiesOnlyWhatChanged)
{
    FileTransferSnapshot transfer = Transfer(State::Offered, false);
    // A share of zero bytes cannot be computed, so the row has to treat an empty file as a case of
    // its own.
    transfer.Size = 0;
    ChatFileItemViewModel row(transfer);
    EXPECT_DOUBLE_EQ(row.Progress(), 100); // nothing to wait for
    // The spies are attached after construction, so they count what Update() raises and nothing
    // from the first fill.
    QSignalSpy progress(&row, &ChatFileItemViewModel::ProgressChanged);
    QSignalSpy line(&row, &ChatFileItemViewModel::StateLabelChanged);
    QSignalSpy active(&row, &ChatFileItemViewModel::IsActiveChanged);
    QSignalSpy completed(&row, &ChatFileItemViewModel::IsCompletedChanged);
    row.Update(transfer);
    // Counts cannot be negative, so a sum of 0 means that none of the four signals came for an
    // equal snapshot.
    EXPECT_EQ(progress.count() + line.count() + active.count() + completed.count(), 0);
    transfer.State = State::Completed;
    transfer.LocalPath = QStringLiteral("/tmp/in/empty.txt");
    row.Update(transfer);
    // The empty file stood at 100 before and stands at 100 after, so completing it moves the line
    // and both flags but not the progress.
    EXPECT_EQ(progress.count(), 0);
    EXPECT_EQ(line.count(), 1);
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(row.CanOpen());
}

TEST_F(ChatFileRowsTest, FolderLabelsOfTheSaveFolderWords)
{
    // Words match exactly: a capital letter or a leading space makes the folder unknown, as does a
    // null string or no value.
    const std::pair<std::optional<QString>, const char*> cases[] = {
        { QStringLiteral("desktop"), "Desktop" },
        { QStringLiteral("downloads"), "Downloads" },
        { QStringLiteral("documents"), "Documents" },
        { QStringLiteral("clipboard"), "Clipboard" },
        { QStringLiteral("Desktop"), "Unknown folder" },
        { QStringLiteral(" downloads"), "Unknown folder" },
        { QString(), "Unknown folder" },
        { std::nullopt, "Unknown folder" },
    };
    for (const auto& [word, label] : cases)
        EXPECT_EQ(DestinationLabels::LabelOf(word), QString::fromUtf8(label)) << word.value_or("<none>").toStdString();
    // The label is looked up at the call, so the same word gives French text right after the
    // switch.
    Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::French);
    EXPECT_EQ(DestinationLabels::LabelOf(QStringLiteral("clipboard")), QStringLiteral("Presse-papiers"));
}

} // namespace
