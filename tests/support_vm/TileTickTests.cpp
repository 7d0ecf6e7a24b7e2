/*
 * Checks how a support request tile's texts and states change with time and with new server
 * records. Most tests build a record, let the fixture's Make turn it into a tile, move the
 * fixture's clock forward by hand, call Tick and compare the labels, so exact limits are reached
 * without waiting. Tick's result tells whether time is left: it turns false when a pending code
 * runs out and stays true for a connected tile. Update feeds a changed record into the same tile,
 * which shows what it takes from the server and what it keeps of its own, such as typed notes or
 * the connecting state. The last test builds the view model without the fixture's clock and really
 * waits.
 */
#include "SupportFixture.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace SupportTest;
using namespace std::chrono_literals;

TEST_F(TileTest, CountdownOfAPendingCode)
{
    struct Case {
        const char* Status;
        int Seconds;
        std::chrono::milliseconds Later;
        const char* Remaining;
        const char* Info;
        bool Left;
    };
    // Seconds is the validity the server gives, Later the time that passes before the tick.
    // Fractions are cut off: 600 s less 54.3 s leaves 545.7 s, shown as 9:05. Minutes do not roll
    // over into hours, so 4500 s reads 75:00. With 1 ms left the label already says 0:00 while
    // Tick still returns true, so the label alone does not tell that a code is over. Past the end
    // the label stays at 0:00 and does not go negative.
    const Case cases[] = {
        { "waiting", 600, 54300ms, "Expires in 9:05", "Expires in 9:05 · read this code out to the customer", true },
        { "waiting", 4500, 0ms, "Expires in 75:00", "Expires in 75:00 · read this code out to the customer", true },
        { "code_entered", 65, 999ms, "Expires in 1:04",
            "Expires in 1:04 · the customer is downloading the support program", true },
        { "waiting", 1, 999ms, "Expires in 0:00", "Expires in 0:00 · read this code out to the customer", true },
        { "waiting", 0, 0ms, "Expires in 0:00", "Expires in 0:00 · read this code out to the customer", false },
        // Bad input from the server: a negative validity is none.
        { "waiting", -30, 0ms, "Expires in 0:00", "Expires in 0:00 · read this code out to the customer", false },
        { "waiting", 60, 61s, "Expires in 0:00", "Expires in 0:00 · read this code out to the customer", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Status) + " " + std::to_string(c.Seconds));
        SupportRequestDto record = Waiting();
        record.Status = QString::fromLatin1(c.Status);
        record.ExpiresInSeconds = c.Seconds;
        auto tile = Make(record);
        clock.Advance(c.Later);
        EXPECT_EQ(tile->Tick(), c.Left);
        EXPECT_EQ(tile->RemainingLabel(), QString::fromUtf8(c.Remaining));
        EXPECT_EQ(tile->InfoLabel(), QString::fromUtf8(c.Info));
        // Read by name through Qt's meta-object system, the property must give the same text as
        // the C++ getter.
        EXPECT_EQ(tile->property("InfoLabel").toString(), QString::fromUtf8(c.Info));
    }
}

TEST_F(TileTest, ZeroValidityIsOverAtOnce)
{
    SupportRequestDto record = Waiting();
    record.ExpiresInSeconds = 0;
    auto tile = Make(record);
    // Read before any tick: the label must be right from construction on.
    EXPECT_EQ(tile->RemainingLabel(), "Expires in 0:00");
    EXPECT_FALSE(tile->Tick());
}

TEST_F(TileTest, ConnectedTilesNeverExpire)
{
    SupportRequestDto record = Connected();
    // A validity of zero would end a waiting tile at once. Here it must be ignored, even an hour
    // later.
    record.ExpiresInSeconds = 0;
    auto tile = Make(record);
    clock.Advance(1h);
    EXPECT_TRUE(tile->Tick());
    EXPECT_EQ(tile->InfoLabel(), "lea · Windows 11 Pro · 203.0.113.7 · code 12 34 56 78");
}

TEST_F(TileTest, ConnectingTextsOfADeviceSession)
{
    SupportRequestDto record = DeviceSession();
    // StartConnecting takes effect for a device session whose agent is offline, so the record is
    // put in that state before the tile is made.
    record.Agent->IsOnline = false;
    record.Control = QString();
    auto tile = Make(record);
    tile->StartConnecting();
    EXPECT_TRUE(tile->IsConnecting());

    struct Step {
        std::chrono::milliseconds By;
        const char* Presence;
        const char* Status;
        const char* Pill;
        bool Info;
    };
    const char* slow = "The computer is not responding yet: it may be switched off, asleep or off the network. The "
                       "connection is abandoned after 2 minutes without an answer.";
    // The advances add up: 0 ms, 29,999 ms, 30,000 ms, then 40,000 ms since the start. The second
    // and third rows lie on either side of the 30 second limit, where the texts change and the
    // pill turns from information to warning. Tick stays true on both sides of it.
    const Step steps[] = {
        { 0ms, "Connecting…", "Connecting to the computer: its support component is starting…", "Connecting…", true },
        { 29'999ms, "Connecting…", "Connecting to the computer: its support component is starting…", "Connecting…",
            true },
        { 1ms, "The computer is not responding yet.", slow, "No answer", false },
        { 10s, "The computer is not responding yet.", slow, "No answer", false },
    };
    for (const Step& step : steps) {
        clock.Advance(step.By);
        EXPECT_TRUE(tile->Tick());
        SCOPED_TRACE(clock.Elapsed().count());
        EXPECT_EQ(tile->AgentPresenceLabel(), QString::fromUtf8(step.Presence));
        EXPECT_EQ(tile->StatusLabel(), QString::fromUtf8(step.Status));
        EXPECT_EQ(tile->PillLabel(), QString::fromUtf8(step.Pill));
        EXPECT_EQ(tile->IsPillInfo(), step.Info);
        EXPECT_EQ(tile->IsPillWarning(), !step.Info);
        EXPECT_EQ(tile->InfoLabel(), QString::fromUtf8(step.Presence));
    }

    // An offline update keeps the connecting texts over the record's own.
    tile->Update(record);
    // The clock stands at 40 s, so the pill must also keep its late wording and not start again at
    // the first text.
    EXPECT_TRUE(tile->IsConnecting());
    EXPECT_EQ(tile->PillLabel(), "No answer");

    // The agent comes online: the record's texts at once, without a tick.
    record.Agent->IsOnline = true;
    tile->Update(record);
    EXPECT_FALSE(tile->IsConnecting());
    EXPECT_EQ(tile->AgentPresenceLabel(), "Online · 203.0.113.7");
    EXPECT_EQ(tile->StatusLabel(), "The customer is connected. Ask for their consent to take control.");
    EXPECT_EQ(tile->PillLabel(), "Connected");
    EXPECT_TRUE(tile->IsPillSuccess());
    EXPECT_EQ(tile->InfoLabel(), "Accès permanent · Windows 11 Pro · 203.0.113.7");
}

TEST_F(TileTest, ConnectingOnlyForAnOfflineDeviceSession)
{
    // A tile made from Connected() ignores the call, and so does a device session whose agent is
    // online; the latter keeps the pill of its record.
    auto code = Make(Connected());
    code->StartConnecting();
    EXPECT_FALSE(code->IsConnecting());
    auto online = Make(DeviceSession());
    online->StartConnecting();
    EXPECT_FALSE(online->IsConnecting());
    EXPECT_EQ(online->PillLabel(), "Connected");
}

TEST_F(TileTest, NotesTypedSurviveUpdates)
{
    SupportRequestDto record = Connected();
    record.Notes = QStringLiteral("printer");
    auto tile = Make(record);
    EXPECT_EQ(tile->NotesDraft(), "printer");

    // Untouched, the box follows the server.
    record.Notes = QStringLiteral("printer, driver");
    tile->Update(record);
    EXPECT_EQ(tile->NotesDraft(), "printer, driver");

    // Typed and not saved, it survives what the server says.
    tile->setProperty("NotesDraft", QStringLiteral("  call back on Tuesday "));
    record.Notes = QStringLiteral("from a colleague");
    tile->Update(record);
    record.Notes = QString();
    tile->Update(record);
    // Two different server values, the second one null, leave the draft alone, spaces included,
    // while SavedNotes follows the server and ends up empty.
    EXPECT_EQ(tile->NotesDraft(), "  call back on Tuesday ");
    EXPECT_EQ(tile->SavedNotes(), "");

    // Saving trims the stored text but leaves the box as typed, so draft and saved notes now
    // differ by their outer spaces.
    tile->NotesWereSaved(tile->NotesDraft());
    EXPECT_EQ(tile->SavedNotes(), "call back on Tuesday");
    EXPECT_EQ(tile->NotesStatusText(), "Notes saved.");
    EXPECT_TRUE(tile->HasNotesStatus());

    // The stored notes come back: nothing visible changes.
    record.Notes = QStringLiteral("call back on Tuesday");
    // Created after the save, so that it records the announcements of the next Update and not
    // those of the save itself. The trimmed text coming back must not count as a change, nor
    // replace the untrimmed draft.
    Announcements announced(*tile);
    tile->Update(record);
    EXPECT_EQ(announced.Take(), QStringList());
    EXPECT_EQ(tile->NotesDraft(), "  call back on Tuesday ");
}

TEST_F(TileTest, CountdownOnTheRealClock)
{
    SupportRequestDto record = Waiting();
    record.ExpiresInSeconds = 600;
    SupportRequestItemViewModel tile(record, chat.get());
    EXPECT_TRUE(tile.Tick());
    // Fractions are cut off, so a few milliseconds between construction and Tick already give
    // 9:59. Both texts are accepted.
    EXPECT_TRUE(tile.RemainingLabel() == "Expires in 10:00" || tile.RemainingLabel() == "Expires in 9:59")
        << tile.RemainingLabel().toStdString();
    // The update replaces the 600 s by 1 s, so the countdown has to end well within the 5 s limit
    // of the wait.
    record.ExpiresInSeconds = 1;
    tile.Update(record);
    EXPECT_TRUE(OstrelTest::WaitUntil([&tile] { return !tile.Tick(); }, 5s));
    EXPECT_EQ(tile.RemainingLabel(), "Expires in 0:00");
}
