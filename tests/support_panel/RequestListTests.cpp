// The request list over the hub and the reloads: live records, dropped
// connections, reloads whose answer waits, single-flight reloads, failures,
// expiry, disposal and the order of many hub events.
#include "PanelFixture.h"

#include <QFile>
#include <QThread>

namespace SupportPanelTest {

TEST_F(Panel, AHubRecordOfANewRequestGoesToTheTop)
{
    Seed(QStringLiteral("first"));
    EXPECT_EQ(panel->LiveLabel(), QStringLiteral("Connecting to live updates…"));
    EXPECT_EQ(panel->ServerChipLabel(), QStringLiteral("Server: reconnecting…"));
    StartLoaded();
    EXPECT_EQ(Tiles(), QStringList { "first" });
    EXPECT_EQ(panel->LiveLabel(), QStringLiteral("Live updates"));
    EXPECT_EQ(panel->ServerChipLabel(), QStringLiteral("Server: connected"));

    // Made on the server a moment later, heard of through the hub alone.
    QThread::msleep(5);
    // The five milliseconds before this give the second request a later creation time than the
    // first. The list puts the newest on top, so a tie would leave the order open.
    const QUuid second = Seed(QStringLiteral("second"));
    Push(second);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->Requests().size() == 2; }));
    EXPECT_EQ(Tiles(), (QStringList { "second", "first" }));
    // A live record stamps its tile with the panel's counter. This record was the last one
    // applied, so the two numbers are equal.
    EXPECT_EQ(panel->Find(second)->LiveVersion, panel->LiveCounter());
    EXPECT_EQ(panel->PendingCount(), 2);
}

// The hub asks for a reload when the connection is lost and again once it is
// back; the second comes while the first runs, and makes one more pass.
TEST_F(Panel, ADroppedHubConnectionGoesOfflineComesBackAndReloads)
{
    StartLoaded();
    QList<bool> live;
    QObject::connect(panel.get(), &SupportPanelViewModel::IsLiveChanged, panel.get(),
        [&] { live.append(panel->IsLive()); });
    // Drops the listing that StartLoaded made, so that Listings() counts only what the lost
    // connection causes.
    ForgetReceived();

    Control("POST", QStringLiteral("hub/drop"), { { "technician", Ann.toStdString() } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return live == QList<bool> { false, true }; }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Listings() == 2; }));
    ASSERT_TRUE(Settled());
    // The wait above ends as soon as two listings are counted. Lingering gives an unwanted third
    // one time to show before the count is read again.
    Linger();
    EXPECT_EQ(Listings(), 2);
}

// A listing whose answer the server holds back while live records arrive.
TEST_F(Panel, AReloadLeavesWhatLiveRecordsChangedMeanwhileAndClosesTheRest)
{
    const QUuid r = Seed(QStringLiteral("R"));
    StartLoaded();
    // A tile neither listed nor touched by a live record, with a stored history.
    const QUuid u = Local(QStringLiteral("U"));
    SupportRequestDto old = Record(u);
    // One day older than R, so U sorts below it. The record is applied with false, not as a live
    // one, so nothing protects the tile from the reload.
    old.CreatedAt = QDateTime::currentDateTimeUtc().addDays(-1);
    panel->Apply(old, false);
    ASSERT_EQ(Tiles(), (QStringList { "R", "U" }));
    Contracts::App::ChatMessageDto message;
    message.Id = QUuid::createUuid();
    message.RequestId = u;
    message.Text = QStringLiteral("hello");
    message.SentAt = QDateTime::currentDateTimeUtc();
    // The history file has to exist before the reload, otherwise its absence at the end would not
    // prove that closing the tile deleted it.
    store->Save(u, { message });
    ASSERT_TRUE(QFile::exists(store->PathOf(u)));

    HoldListings();
    FireAndForget(panel->ResynchronizeAsync());
    // The live records may only go out once the server holds the listing. Sent earlier, they would
    // already be part of its answer and the test would prove nothing.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return HeldListings() == 1; }));
    // The held answer lists R still waiting and knows nothing of S.
    Push(r, { { "status", "code_entered" } });
    const QUuid s = Seed(QStringLiteral("S"));
    Push(s);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->Find(s) && panel->Find(r)->IsCodeEntered(); }));
    EXPECT_TRUE(closed.isEmpty());

    ReleaseListings(false);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->Find(u); }));
    ASSERT_TRUE(Settled());
    // The late answer neither removes S, which it does not list, nor sets R back to waiting: both
    // were changed by live records after the reload began. U was not, so its absence from the
    // answer closes it.
    EXPECT_EQ(Tiles(), (QStringList { "S", "R" }));
    EXPECT_TRUE(panel->Find(r)->IsCodeEntered());
    EXPECT_EQ(closed, (QStringList { "screen U", "chat U" }));
    EXPECT_TRUE(panel->IsClosedId(u));
    EXPECT_FALSE(QFile::exists(store->PathOf(u)));
}

// Requests made while a reload runs are folded into one: three signals during the first pass give
// 1 + 1 = 2 listings, not 1 + 3 = 4.
TEST_F(Panel, ResynchronisationsDuringAReloadMakeExactlyOneMorePass)
{
    StartLoaded();
    ForgetReceived();
    HoldListings();
    FireAndForget(panel->ResynchronizeAsync());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return HeldListings() == 1; }));
    for (int i = 0; i < 3; ++i)
        emit panel->HubOnUi()->Resynchronize();
    // The first listing is still held, so a reload running beside it would raise the count to 2
    // within this time.
    Linger(100ms);
    EXPECT_EQ(Listings(), 1);

    // With true the hold stays in place for the next listing, so the second pass is stopped as
    // well and can be seen waiting. The later call with false lifts the hold.
    ReleaseListings(true);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Listings() == 2 && HeldListings() == 1; }));
    ReleaseListings(false);
    ASSERT_TRUE(Settled());
    Linger();
    EXPECT_EQ(Listings(), 2);
    // Each pass reloads the devices, then their tabs.
    const QStringList received = Received();
    EXPECT_EQ(received.count(QStringLiteral("GET /devices")), 2) << received.join(u',').toStdString();
    EXPECT_EQ(received.count(QStringLiteral("GET /me/device-tabs")), 2) << received.join(u',').toStdString();
}

TEST_F(Panel, AFailingReloadKeepsTheListAndShowsItsTextUntilTheNextSuccess)
{
    Seed(QStringLiteral("R"));
    StartLoaded();
    QStringList announced;
    QObject::connect(panel.get(), &ViewModelBase::PropertyChanged, panel.get(),
        [&](const QString& name) { announced << name; });

    // Fails one listing only: the second reload below succeeds with no further setup. The 403 and
    // its code do not reach the user, who gets the general text.
    FailListing(403, "forbidden");
    OstrelTest::Run(panel->ResynchronizeOnceAsync());
    EXPECT_EQ(panel->ErrorMessage(), QStringLiteral("The server is temporarily unavailable. Try again in a moment."));
    EXPECT_TRUE(panel->HasError());
    EXPECT_TRUE(panel->IsLoaded());
    EXPECT_EQ(Tiles(), QStringList { "R" });
    EXPECT_TRUE(announced.contains(QStringLiteral("HasError")));

    OstrelTest::Run(panel->ResynchronizeOnceAsync());
    EXPECT_EQ(panel->ErrorMessage(), std::nullopt);
    EXPECT_FALSE(panel->HasError());
    EXPECT_EQ(Tiles(), QStringList { "R" });
}

TEST_F(Panel, IsEmptyOnlyOnceAReloadListedNothing)
{
    // Having no tiles is not enough: until a listing has been answered, the panel does not know
    // that there is nothing to show.
    EXPECT_FALSE(panel->IsEmpty());
    int changes = 0;
    QObject::connect(panel.get(), &SupportPanelViewModel::IsEmptyChanged, panel.get(), [&] { ++changes; });
    StartLoaded();
    EXPECT_TRUE(panel->IsEmpty());
    EXPECT_GE(changes, 1);

    const QUuid r = Seed(QStringLiteral("R"));
    Push(r);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !panel->IsEmpty(); }));
    // A cancelled request leaves the list, and as it was the last tile the panel is empty again
    // without a reload.
    Push(r, { { "status", "cancelled" } });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return panel->IsEmpty(); }));
    EXPECT_EQ(closed, (QStringList { "screen R", "chat R" }));
}

TEST_F(Panel, AnExpiredCodeLeavesAtTheNextTickWithoutAServerCall)
{
    // The code lives five seconds on the test clock. After the first 3 s two seconds remain and
    // the tile stays; after 6 s it has run out and the tile goes.
    Seed(QStringLiteral("R"), { { "expiresInSeconds", 5 } });
    Seed(QStringLiteral("long"));
    StartLoaded();
    ASSERT_EQ(panel->Requests().size(), 2);
    // R was seeded before "long" and is therefore the last tile.
    const QUuid r = panel->Requests().last()->Id();
    ForgetReceived();

    clock.Advance(3s);
    EXPECT_EQ(panel->Requests().size(), 2);
    clock.Advance(3s);
    EXPECT_EQ(Tiles(), QStringList { "long" });
    EXPECT_EQ(closed, (QStringList { "screen R", "chat R" }));
    // Unlike a request closed by a reload, an expired one is not remembered as closed.
    EXPECT_FALSE(panel->IsClosedId(r));
    EXPECT_EQ(Received(), QStringList());
}

TEST_F(PanelOnTheSystemClock, AnExpiredCodeLeavesOnTheRealTimer)
{
    // Four real seconds of life against a wait of at most eight leave a slow machine some room.
    Seed(QStringLiteral("R"), { { "expiresInSeconds", 4 } });
    StartLoaded();
    ASSERT_EQ(Tiles(), QStringList { "R" });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Tiles().isEmpty(); }, 8s));
    EXPECT_EQ(closed, (QStringList { "screen R", "chat R" }));
}

TEST_F(Panel, AfterDisposeHubRecordsChangeNothingAndTheClientIsDisposed)
{
    const QUuid r = Seed(QStringLiteral("R"));
    StartLoaded();
    // One connection has to be seen first, so that the zero at the end shows that Dispose closed
    // it.
    ASSERT_EQ(HubConnections(), 1);
    panel->Dispose();
    EXPECT_EQ(panel->HubClient(), nullptr);
    EXPECT_TRUE(panel->Cancellation().IsCancellationRequested());

    // As the adapter would raise them, and as the server sends them.
    SupportRequestDto ended = Record(r, QStringLiteral("ended"));
    // Raised directly on the adapter, these signals arrive even though the hub client is gone, so
    // the panel itself has to ignore them. The Push below tries the way over the server.
    emit panel->HubOnUi()->SupportRequestUpdated(ended);
    emit panel->HubOnUi()->SupportRequestUpdated(Record(Local(QStringLiteral("new"))));
    emit panel->HubOnUi()->Resynchronize();
    Push(r, { { "status", "code_entered" } });
    Linger();
    EXPECT_EQ(Tiles(), QStringList { "R" });
    EXPECT_FALSE(panel->Find(r)->IsCodeEntered());
    EXPECT_FALSE(panel->IsResynchronizing());
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return HubConnections() == 0; }));
    // A second call does nothing.
    panel->Dispose();
}

TEST_F(Panel, AHundredHubEventsAreAppliedInTheirOrder)
{
    const QUuid r = Seed(QStringLiteral("R"));
    StartLoaded();
    // Updates change this tile in place, so one pointer and one connection see all hundred
    // changes.
    SupportRequestItemViewModel* tile = panel->Find(r);
    ASSERT_TRUE(tile);
    QStringList seen;
    QObject::connect(tile, &SupportRequestItemViewModel::SavedNotesChanged, panel.get(),
        [&] { seen << tile->SavedNotes(); });
    QStringList sent;
    // Each number differs from the one before, so each push is a real change of the notes and
    // raises one signal. Comparing the two lists then shows a lost record as well as two swapped
    // ones.
    for (int i = 1; i <= 100; ++i) {
        sent << QString::number(i);
        Push(r, { { "notes", sent.last().toStdString() } });
    }
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return seen.size() == 100; }));
    EXPECT_EQ(seen, sent);
    EXPECT_EQ(tile->LiveVersion, panel->LiveCounter());
}

} // namespace SupportPanelTest
