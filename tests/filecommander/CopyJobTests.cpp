/*
 * Checks the card of one copy on its own, by handing progress and outcome values straight to a
 * CopyJobViewModel and reading back its title, percentage and texts. A job starts out waiting,
 * follows its updates and ends with Finish, after which further updates have no effect. Texts are
 * compared whole, so they depend on the language the fixture applies.
 */
#include "CommanderFixture.h"

#include "localization/Plural.h"

#include <QSignalSpy>

#include <cmath>

using namespace CommanderTests;
using Ostrel::App::Core::Files::CopyOutcome;
using Ostrel::App::Core::Files::CopyProgress;
using Ostrel::Localization::FileSize;

namespace {

class CopyJobTest : public ::testing::Test {
protected:
    CopyJobTest() { Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English); }
};

constexpr int64_t Second = CopyJobViewModel::TicksPerSecond;

} // namespace

TEST_F(CopyJobTest, TitlesUseThePluralAlways)
{
    // The first flag chooses to or from the customer, the second copy or move. The count goes in
    // unchanged, so a single item still reads "1 items".
    EXPECT_EQ(CopyJobViewModel(true, false, 1, QStringLiteral("C:\\T")).Title(), QStringLiteral("Copy 1 items to the customer: C:\\T"));
    EXPECT_EQ(CopyJobViewModel(true, true, 3, QStringLiteral("C:\\T")).Title(), QStringLiteral("Move 3 items to the customer: C:\\T"));
    EXPECT_EQ(CopyJobViewModel(false, false, 2, QStringLiteral("/home")).Title(), QStringLiteral("Copy 2 items from the customer to /home"));
    EXPECT_EQ(CopyJobViewModel(false, true, 2, QStringLiteral("/home")).Title(), QStringLiteral("Move 2 items from the customer to /home"));
    CopyJobViewModel job(true, false, 1, QStringLiteral("C:\\T"));
    EXPECT_EQ(job.Details(), QStringLiteral("Waiting for the previous copy…"));
    EXPECT_TRUE(job.IsRunning());
    EXPECT_EQ(job.Progress(), 0);
}

TEST_F(CopyJobTest, UpdateTexts)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        CopyProgress progress;
        double percent;
        QString details;
    };
    // 250 of 1000 bytes give 25 percent. The 750 bytes left at 10.7 per second take about 70
    // seconds, hence 1:10; the speed is shown as 10, but dividing by that would give 1:15.
    CopyProgress rated { 4, 1, 1000, 250, QStringLiteral("a/b.txt"), 10.7, false };
    // The lost-link text replaces counts, speed and remaining time; the percentage and the file
    // name stay.
    CopyProgress reconnecting { 4, 1, 1000, 250, QStringLiteral("a/b.txt"), 0, true };
    // Without bytes the percentage comes from the files: 1 of 4 gives 25. Without either it is 0.
    const Case cases[] = {
        { CopyProgress { 4, 1, 0, 0, std::nullopt, 0, false }, 25,
          QStringLiteral("1 / 4 files") + dot + FileSize::Format(0) + QStringLiteral(" / ") + FileSize::Format(0) },
        { CopyProgress { 0, 0, 0, 0, std::nullopt, 0, false }, 0,
          QStringLiteral("0 / 0 files") + dot + FileSize::Format(0) + QStringLiteral(" / ") + FileSize::Format(0) },
        { rated, 25,
          QStringLiteral("1 / 4 files") + dot + FileSize::Format(250) + QStringLiteral(" / ") + FileSize::Format(1000) + dot
              + FileSize::Format(10) + QStringLiteral("/s") + dot + QStringLiteral("1:10 remaining") + QStringLiteral("\r\na/b.txt") },
        { reconnecting, 25,
          QStringLiteral("Link to the customer's computer lost: the copy resumes where it stopped as soon as it is back…\r\na/b.txt") },
    };
    for (const Case& c : cases) {
        CopyJobViewModel job(true, false, 4, QStringLiteral("C:\\T"));
        job.Update(c.progress);
        EXPECT_DOUBLE_EQ(job.Progress(), c.percent) << job.Details().toStdString();
        EXPECT_EQ(job.Details(), c.details);
    }
}

TEST_F(CopyJobTest, FinishTextsAndLaterUpdatesIgnored)
{
    struct Case {
        CopyOutcome outcome;
        QString details;
        std::optional<QString> failures;
    };
    // An empty failure list gives no value at all, not an empty text.
    const Case cases[] = {
        { CopyOutcome { 3, 1, {}, false }, QStringLiteral("Done: 3 copied, 1 skipped, 0 failed."), std::nullopt },
        { CopyOutcome { 1, 0, { QStringLiteral("a : x"), QStringLiteral("b : y") }, false },
          QStringLiteral("Done: 1 copied, 0 skipped, 2 failed."), QStringLiteral("a : x\r\nb : y") },
        { CopyOutcome { 2, 0, {}, true }, QStringLiteral("Stopped: 2 files copied."), std::nullopt },
    };
    for (const Case& c : cases) {
        CopyJobViewModel job(false, false, 2, QStringLiteral("/home"));
        // Puts the card at 10 percent first, so the jump to 100 has to come from Finish.
        job.Update(CopyProgress { 4, 1, 100, 10, std::nullopt, 0, false });
        // The spy starts after Update, so the one signal counted below belongs to Finish.
        QSignalSpy canCancel(job.CancelCommand(), &Ostrel::App::ViewModels::RelayCommand::CanExecuteChanged);
        job.Finish(c.outcome);
        EXPECT_FALSE(job.IsRunning());
        EXPECT_FALSE(job.CancelCommand()->CanExecute());
        EXPECT_EQ(canCancel.count(), 1);
        EXPECT_EQ(job.Progress(), 100);
        EXPECT_EQ(job.Details(), c.details);
        EXPECT_EQ(job.Failures(), c.failures);
        EXPECT_EQ(job.HasFailures(), c.failures.has_value());

        // Would set 50 percent if a finished job still took updates.
        job.Update(CopyProgress { 4, 2, 100, 50, QStringLiteral("late"), 0, false });
        EXPECT_EQ(job.Progress(), 100);
        EXPECT_EQ(job.Details(), c.details);
    }
}

TEST_F(CopyJobTest, FormatDuration)
{
    struct Case {
        int64_t ticks;
        const char* text;
    };
    // 3725 seconds give 1:02:05, while 3599 stay below the hour and give 59:59. Whole days are
    // dropped, so 25 hours read 1:00:00, and part of a second is cut off, so one tick short of a
    // second reads 0:00.
    const Case cases[] = {
        { (3600 + 2 * 60 + 5) * Second, "1:02:05" },
        { (4 * 60 + 7) * Second, "4:07" },
        { 3600 * Second, "1:00:00" },
        { (59 * 60 + 59) * Second, "59:59" },
        { 25 * 3600 * Second, "1:00:00" },
        { 0, "0:00" },
        { Second - 1, "0:00" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyJobViewModel::FormatDuration(c.ticks), QString::fromUtf8(c.text)) << c.ticks;
}

TEST_F(CopyJobTest, CancelDismissAndDispose)
{
    CopyJobViewModel job(true, false, 1, QStringLiteral("C:\\T"));
    QSignalSpy dismissed(&job, &CopyJobViewModel::Dismissed);
    // Taken before the dismissal, as a running copy would hold it, to show that cancellation
    // reaches tokens already handed out.
    const Ostrel::CancellationToken token = job.Token();
    job.DismissCommand()->Execute();
    EXPECT_TRUE(token.IsCancellationRequested());
    EXPECT_EQ(dismissed.count(), 1);

    job.Dispose();
    // After Dispose the token can still be read and stays cancelled, whereas Cancel throws.
    EXPECT_TRUE(job.Token().IsCancellationRequested());
    EXPECT_THROW(job.Cancel(), Ostrel::InvalidOperation);
    // Harmless on a dismissed card.
    job.Finish(CopyOutcome { 0, 0, {}, true });
    EXPECT_EQ(job.Details(), QStringLiteral("Stopped: 0 files copied."));
}
