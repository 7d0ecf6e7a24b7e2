// The computer information window over scripted loaders: the sheet of a
// table of records (absent and blank values, the danger colour from 90 %,
// the antivirus notes, the subtitle in local time), a failed reload that
// keeps the sheet and what Copy then copies; the pictures of each state.
#include "SupportWindows.h"

#include "App/Ostrel.App.Core/Realtime/ComputerInfoText.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace SupportWindowsTests;
using Ostrel::App::Core::Realtime::ComputerInfoText;
using Ostrel::App::ViewModels::ComputerInfoAnswer;
using Ostrel::App::Views::ComputerInfoWindow;
using Ostrel::Contracts::App::AntivirusDto;
using Ostrel::Contracts::App::ComputerInfoDto;
using Ostrel::Contracts::App::DiskInfoDto;
using Ostrel::Contracts::App::NetworkAdapterDto;

namespace {

// 64 bits wide, so that products such as 1000 * GiB, about 1.07e12, do not overflow an int.
constexpr int64_t GiB = 1073741824;

// A record with its fields filled in, from which tests blank or replace what they need. Its memory
// has 10 of 16 GiB in use, which makes a gauge of 62.5 %. Of its adapters the second has no
// gateway and the third has neither description nor addresses, so both kinds of gap occur in the
// sheet.
ComputerInfoDto FullRecord()
{
    ComputerInfoDto info;
    info.ComputerName = QStringLiteral("PC-LEA");
    info.Domain = QStringLiteral("CORP");
    info.SessionUser = QStringLiteral("CORP\\lea");
    info.Manufacturer = QStringLiteral("Lenovo");
    info.Model = QStringLiteral("ThinkPad T14 Gen 3 with a very long model name that has to wrap in its column");
    info.OperatingSystem = QStringLiteral("Windows 11 Pro");
    info.OperatingSystemBuild = QStringLiteral("22631.4602");
    info.Architecture = QStringLiteral("64-bit");
    info.Processor = QStringLiteral("12th Gen Intel(R) Core(TM) i7-1260P");
    info.LogicalProcessors = 16;
    info.MemoryTotalBytes = 16 * GiB;
    info.MemoryAvailableBytes = 6 * GiB;
    info.UptimeSeconds = 3 * 86400 + 5 * 3600;
    info.Disks = QList<DiskInfoDto> {
        { QStringLiteral("C:"), QStringLiteral("System"), QStringLiteral("NTFS"), 100 * GiB, 5 * GiB },
        { QStringLiteral("D:"), QString(), QStringLiteral("NTFS"), 1000 * GiB, 600 * GiB },
    };
    info.Networks = QList<NetworkAdapterDto> {
        { QStringLiteral("Ethernet"), QStringLiteral("Intel(R) Ethernet Connection I219-LM"),
            QList<QString> { QStringLiteral("192.168.1.24"), QStringLiteral("fe80::1c2b:3a4d") },
            QStringLiteral("192.168.1.1"), QStringLiteral("8C-16-45-AA-BB-CC") },
        { QStringLiteral("Wi-Fi"), QStringLiteral("Intel(R) Wi-Fi 6E AX211"),
            QList<QString> { QStringLiteral("10.0.0.12") }, QString(), QStringLiteral("F4-26-79-11-22-33") },
        { QStringLiteral("VPN"), QString(), QList<QString> {}, QString(), QStringLiteral("00-FF-10-20-30-40") },
    };
    info.Antivirus = QList<AntivirusDto> {
        { QStringLiteral("Microsoft Defender Antivirus"), QStringLiteral("on"), false },
        { QStringLiteral("Other Shield"), QStringLiteral("off"), true },
    };
    info.AgentVersion = QStringLiteral("2.4.1");
    info.Elevated = false;
    info.CollectedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 30), Qt::UTC);
    return info;
}

// Open puts the window over a loader with prepared answers. Rows, Notes and Visible then read the
// sheet back from the QML items by object name, so the checks see what is displayed and not the
// record. As in the window itself, hidden items do not count.
class ComputerInfoWindowTest : public SupportWindowTest {
protected:
    // A window over a loader that answers from `answers` in turn.
    ComputerInfoWindow& Open(std::vector<ComputerInfoAnswer> answers, bool show = true)
    {
        // The queue is shared because the loader runs again on each reload, after Open has
        // returned, and copies of the lambda must draw from the same answers.
        auto queue = std::make_shared<std::vector<ComputerInfoAnswer>>(std::move(answers));
        auto made = ComputerInfoWindow::Create(engine, nullptr, [this, queue]() -> QCoro::Task<ComputerInfoAnswer> {
            // Counted before the wait, so a load that is still held by the gate is included.
            ++loads;
            if (hold)
                co_await qCoro(hold, &Gate::opened);
            // When the prepared answers are used up, further loads get an answer with neither
            // record nor error text.
            ComputerInfoAnswer answer = queue->empty() ? ComputerInfoAnswer {} : queue->front();
            if (!queue->empty())
                queue->erase(queue->begin());
            co_return answer;
        });
        EXPECT_TRUE(made);
        window.reset(made.release());
        if (show) {
            window->show();
            Settle();
        }
        return *window;
    }

    // The default comparison lets a test compare whole lists of rows, for instance before and
    // after a reload.
    struct Row {
        QString Label;
        QString Value;
        bool operator==(const Row&) const = default;
    };
    QList<Row> Rows() const
    {
        QList<Row> rows;
        // The label is found as the first child of the value's parent, so this depends on the
        // sheet's QML placing the label before the value within each row.
        for (QQuickItem* value : Visible("SheetValue"))
            rows.append({ value->parentItem()->childItems().at(0)->property("text").toString(),
                value->property("text").toString() });
        return rows;
    }
    QStringList Labels() const
    {
        QStringList labels;
        for (const Row& row : Rows())
            labels << row.Label;
        return labels;
    }
    // A missing row gives "<absent>", which keeps it apart from a row that is there with an empty
    // value. If labels repeat, the first one from the top counts.
    QString Value(const QString& label) const
    {
        for (const Row& row : Rows())
            if (row.Label == label)
                return row.Value;
        return QStringLiteral("<absent>");
    }
    QList<QQuickItem*> Visible(const char* name) const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* item : ItemsNamed(*window, QString::fromLatin1(name)))
            if (item->isVisible())
                found.append(item);
        // in the sheet's order
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            // Compares the top edges in window coordinates, since items with different parents
            // cannot be compared by their own y. Checks that index into the result, such as those
            // on the gauges, rely on this order.
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return found;
    }
    // Problem tells whether the note carries the "error" style class, so the text and its emphasis
    // are compared together.
    struct Note {
        QString Text;
        bool Problem;
        bool operator==(const Note&) const = default;
    };
    QList<Note> Notes() const
    {
        QList<Note> notes;
        for (QQuickItem* note : Visible("SheetNote"))
            notes.append({ note->property("text").toString(),
                note->property("classes").toStringList().contains(QStringLiteral("error")) });
        return notes;
    }
    // Asked from the window's own palette, so the comparison holds for whichever theme is in use.
    QColor Danger() const { return Evaluate(*window, "palette.DangerBrush").value<QColor>(); }

    std::unique_ptr<ComputerInfoWindow> window;
    int loads = 0;
    Gate* hold = nullptr;
};

TEST_F(ComputerInfoWindowTest, TheSheetShowsPresentRowsGaugesAndNotesOfEachRecord)
{
    // Two kinds of absence are mixed here: a missing domain or session user has a meaning and gets
    // a substitute text, while a null build, an empty manufacturer or a model of spaces makes the
    // row disappear.
    ComputerInfoDto bare = FullRecord();
    bare.Domain = QString();
    bare.SessionUser = QString();
    bare.Manufacturer = QStringLiteral("");
    bare.Model = QStringLiteral("   ");
    bare.OperatingSystemBuild = QString();
    // The last two numbers are total and free bytes. 100 free of 1000 is 90.0 % used and takes the
    // danger colour; 101 free is 89.9 % and does not. A size of zero must not lead to a division
    // by zero, and negative numbers give 0 %.
    bare.Disks = QList<DiskInfoDto> {
        { QStringLiteral("C:"), QString(), QString(), 1000, 100 },  // 90.0 %
        { QStringLiteral("D:"), QString(), QString(), 1000, 101 },  // 89.9 %
        { QStringLiteral("E:"), QString(), QString(), 0, 0 },       // no size
        { QStringLiteral("F:"), QString(), QString(), -5, -9 },     // from the agent, clamped
    };
    Open({ ComputerInfoAnswer { bare, std::nullopt } });
    EXPECT_EQ(loads, 1) << "loads when it opens";
    EXPECT_EQ(Find(*window, "Heading")->property("text").toString(), QStringLiteral("Computer information for PC-LEA"));
    EXPECT_EQ(Value(QStringLiteral("Domain")), QStringLiteral("none (workgroup)"));
    EXPECT_EQ(Value(QStringLiteral("Session")), QStringLiteral("none (sign-in screen)"));
    for (const char* blank : { "Manufacturer", "Model", "Build" })
        EXPECT_FALSE(Labels().contains(QString::fromLatin1(blank))) << blank;
    EXPECT_EQ(Labels().mid(0, 3), (QStringList { "Name", "Domain", "Session" }));
    EXPECT_EQ(Value(QStringLiteral("Logical processors")), QStringLiteral("16"));
    EXPECT_EQ(Value(QStringLiteral("Memory")), QStringLiteral("16.0 GB (6.0 GB free)"));

    const QList<QQuickItem*> gauges = Visible("SheetGauge");
    // Stops the test if the count differs, since the loop indexes expected, which has five
    // entries, and a later line uses gauges[3].
    ASSERT_EQ(gauges.size(), 5); // memory and four disks
    struct Expected {
        double Percent;
        bool Danger;
    } expected[] = { { 62.5, false }, { 90.0, true }, { 89.9, false }, { 0.0, false }, { 0.0, false } };
    for (int i = 0; i < gauges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(gauges[i]->property("value").toDouble(), expected[i].Percent, 1e-9);
        // Compares two truths, so a gauge that wrongly shows the danger colour fails just like one
        // that lacks it.
        EXPECT_EQ(gauges[i]->property("fillColor").value<QColor>() == Danger(), expected[i].Danger);
    }
    // Index 3 is disk E:, the one without a size, as memory comes first. A gauge at zero must not
    // draw even a sliver.
    EXPECT_EQ(gauges[3]->findChild<QQuickItem*>(QStringLiteral("ProgressFill"))->width(), 0.0);

    // Three adapters, absent lines left out, empty ones kept.
    EXPECT_EQ(Value(QStringLiteral("Wi-Fi")), QStringLiteral("Intel(R) Wi-Fi 6E AX211\n10.0.0.12\nMAC F4-26-79-11-22-33"));
    // The two line breaks are the empty description and the empty address list, which keep their
    // lines. The missing gateway gets no line at all, otherwise there would be a third break
    // before the MAC address.
    EXPECT_EQ(Value(QStringLiteral("VPN")), QStringLiteral("\n\nMAC 00-FF-10-20-30-40"));

    // The antivirus notes of each list.
    struct Case {
        const char* name;
        std::optional<QList<AntivirusDto>> list;
        QList<Note> notes;
    } cases[] = {
        { "absent", std::nullopt,
            { { QStringLiteral("Information not available (Windows Security Center missing, for example on Windows Server)."), false } } },
        { "empty", QList<AntivirusDto> {}, { { QStringLiteral("No antivirus registered with Windows Security Center."), true } } },
        { "products",
            QList<AntivirusDto> { { QStringLiteral("Defender"), QStringLiteral("on"), false },
                { QStringLiteral("Shield"), QStringLiteral("on"), true }, { QStringLiteral("Guard"), QStringLiteral("snoozed"), true } },
            { { QStringLiteral("Defender: active, signatures out of date"), true },
                { QStringLiteral("Shield: active, up to date"), false },
                { ComputerInfoText::Antivirus({ QStringLiteral("Guard"), QStringLiteral("snoozed"), true }), true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the full record, whose disks and adapters prevent their own notes, so the
        // notes found are those of the antivirus list alone.
        ComputerInfoDto info = FullRecord();
        info.Antivirus = c.list;
        Open({ ComputerInfoAnswer { info, std::nullopt } });
        EXPECT_EQ(Notes(), c.notes);
    }

    // No disk and no adapter lists: their plain notes.
    ComputerInfoDto empty = FullRecord();
    empty.Disks = {};
    empty.Networks = QList<NetworkAdapterDto> {};
    // Assigning {} to an optional clears it and does not store an empty list, so the expected note
    // is the "not available" one and not the one about no registered antivirus.
    empty.Antivirus = {};
    Open({ ComputerInfoAnswer { empty, std::nullopt } });
    EXPECT_EQ(Notes(), (QList<Note> { { QStringLiteral("No readable fixed disk."), false },
                           { QStringLiteral("No active network adapter."), false },
                           { QStringLiteral("Information not available (Windows Security Center missing, for example on Windows Server)."), false } }));
}

TEST_F(ComputerInfoWindowTest, TheSubtitleIsInLocalShortDateAndTime)
{
    ComputerInfoDto info = FullRecord();
    Open({ ComputerInfoAnswer { info, std::nullopt } });
    // 12:30 UTC is 13:30 in Zurich in March.
    EXPECT_EQ(Find(*window, "Subtitle")->property("text").toString(),
        QStringLiteral("Collected on 3/1/2026 at 1:30 PM by the Tavrin agent 2.4.1."));
    info.Elevated = true;
    // In July local time is two hours ahead of UTC, so 22:05 becomes 00:05 on the next day: the
    // date must be converted along with the time.
    info.CollectedAt = QDateTime(QDate(2026, 7, 14), QTime(22, 5), Qt::UTC);
    // SubtitleOf is called on the record directly, so this second case needs no further window or
    // load.
    EXPECT_EQ(ComputerInfoWindow::SubtitleOf(info),
        QStringLiteral("Collected on 7/15/2026 at 12:05 AM by the Tavrin agent 2.4.1 (administrator rights)."));
}

TEST_F(ComputerInfoWindowTest, AFailedReloadKeepsTheSheetAndCopyCopiesTheEarlierRecord)
{
    const ComputerInfoDto info = FullRecord();
    // Three answers for three loads: a record when the window opens, then a failure with a text,
    // then an answer with neither record nor text.
    Open({ ComputerInfoAnswer { info, std::nullopt }, ComputerInfoAnswer { std::nullopt, QStringLiteral("The agent did not answer.") },
        ComputerInfoAnswer {} });
    QQuickItem* status = Find(*window, "Status");
    EXPECT_FALSE(status->isVisible());
    // The rows as first shown, kept as the reference that the failed reload must not change.
    const QList<Row> shown = Rows();
    ASSERT_FALSE(shown.isEmpty());

    OstrelTest::Run(window->LoadAsync());
    Settle();
    EXPECT_EQ(Rows(), shown);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("The agent did not answer."));
    EXPECT_TRUE(status->property("classes").toStringList().contains(QStringLiteral("error")));
    EXPECT_TRUE(Find(*window, "Refresh")->isEnabled());

    OstrelTest::Run(window->LoadAsync());
    Settle();
    // A failure without a text of its own gets this general one, so the status is not left blank.
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Information unavailable."));

    // Cleared first, so that text left on the clipboard by something else cannot satisfy the check
    // below.
    QGuiApplication::clipboard()->clear();
    // Two loads have failed since, yet Copy stays enabled because it depends on a record being
    // held, not on the last load having succeeded.
    ASSERT_TRUE(Find(*window, "Copy")->isEnabled());
    QMetaObject::invokeMethod(Find(*window, "Copy"), "clicked");
    Settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ComputerInfoText::Report(info));
    EXPECT_EQ(status->property("text").toString(),
        QStringLiteral("Information copied: paste it into a ticket or an email (Ctrl+V)."));
    // The status line is shared by failures and confirmations, so the copy must take away the
    // error style that the failed loads left behind.
    EXPECT_FALSE(status->property("classes").toStringList().contains(QStringLiteral("error")));
}

TEST_F(ComputerInfoWindowTest, WhileLoadingRefreshIsDisabledAndCopyWaitsForARecord)
{
    Gate gate;
    // Set before Open, because the window starts its load as it opens; the load then stays pending
    // through the checks below.
    hold = &gate;
    Open({ ComputerInfoAnswer { FullRecord(), std::nullopt } });
    EXPECT_FALSE(Find(*window, "Refresh")->isEnabled());
    // No record has arrived yet, so there is nothing to copy. Refresh is disabled for another
    // reason: a load is already running.
    EXPECT_FALSE(Find(*window, "Copy")->isEnabled());
    EXPECT_EQ(Find(*window, "Status")->property("text").toString(),
        QStringLiteral("Collecting information on the customer's computer…"));
    EXPECT_EQ(Find(*window, "Subtitle")->property("text").toString(), QStringLiteral("Collecting…"));
    gate.Open();
    Settle();
    EXPECT_TRUE(Find(*window, "Refresh")->isEnabled());
    EXPECT_TRUE(Find(*window, "Copy")->isEnabled());
    EXPECT_FALSE(Find(*window, "Status")->isVisible());
}

TEST_F(ComputerInfoWindowTest, Pictures)
{
    Gate gate;
    hold = &gate;
    Open({ ComputerInfoAnswer { FullRecord(), std::nullopt }, ComputerInfoAnswer { std::nullopt, QStringLiteral("The agent did not answer in time.") } });
    ViewTest::Pictures(*window, QStringLiteral("computerinfo"), QStringLiteral("loading"), Settle);
    // The first load is already waiting on the gate and is not affected by this. The reload at the
    // end must not wait, because a coroutine that starts waiting after the signal was sent would
    // not see it.
    hold = nullptr;
    gate.Open();
    Settle();
    ViewTest::Pictures(*window, QStringLiteral("computerinfo"), QStringLiteral("sheet"), Settle);
    // The end of the sheet: network and antivirus.
    auto* flick = qvariant_cast<QQuickItem*>(Find(*window, "SheetScroller")->property("contentItem"));
    ASSERT_TRUE(flick);
    // The largest scroll offset is the content's height less the visible height: a sheet of 900 in
    // a view of 600 would end at 300.
    flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
    ViewTest::Pictures(*window, QStringLiteral("computerinfo"), QStringLiteral("sheet-end"), Settle);
    // Takes the second prepared answer, the failure, so the picture shows the error status
    // together with the sheet that was kept.
    OstrelTest::Run(window->LoadAsync());
    Settle();
    ViewTest::Pictures(*window, QStringLiteral("computerinfo"), QStringLiteral("error"), Settle);
}

} // namespace
