/*
 * Checks how a row turns a DeviceDto into labels and flags, which changes it announces and in what
 * order, and when its two confirmations arm and fall back. A test builds a row from a dto, a
 * manage flag, the user's id and a clock, then moves it on with Update or a setter. The outcome is
 * read back through properties or taken from an Announcements recorder, which has to be emptied
 * with Take between steps. Times come from a manual clock that stands still until advanced, except
 * in the one test on the system clock.
 */
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"

#include "DevicesFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace DevicesTest;
using Ostrel::App::ViewModels::DeviceItemViewModel;
using Ostrel::Contracts::App::DeviceDto;
using Ostrel::Localization::AppLanguage;
using OstrelTest::ManualClock;

namespace {

// What a row shows, read through its Q_PROPERTYs as a view reads it.
struct Shown {
    QString Detail;
    QString Presence;
    QString Tip;
    QString Session;
    QString Connect;
    QString Update;
    // The short form of the update state, such as "Update 2.5.0", where Update holds the full
    // sentence.
    QString Chip;
    // The flags that are true, in a fixed order.
    QString Flags;

    // Compares all members, so one EXPECT_EQ checks the whole row.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay next to
// Shown. It prints one field a line, which makes the differing one easy to spot.
void PrintTo(const Shown& s, std::ostream* out)
{
    *out << "\n  detail   " << s.Detail.toStdString() << "\n  presence " << s.Presence.toStdString() << "\n  tip      "
         << s.Tip.toStdString() << "\n  session  " << s.Session.toStdString() << "\n  connect  "
         << s.Connect.toStdString() << "\n  update   " << s.Update.toStdString() << "\n  chip     "
         << s.Chip.toStdString() << "\n  flags    " << s.Flags.toStdString();
}

// The order here is the order of the words in the expected Flags strings, so moving a name breaks
// the table. A name that is no property reads as false and would simply never appear.
const char* const FlagNames[] = { "IsOnline", "CanWake", "ShowWake", "ShowConnect", "CanConnect", "IsInSession",
    "IsMine", "IsOwnSession", "IsOtherSession", "CanReturnToSession", "CanTakeOver", "IsUpdating", "HasUpdate",
    "IsUpdateFailed", "CanUpdateNow", "HasUpdateChip" };

// Goes through the property system by name instead of calling the getters, so a property missing
// from the class shows up as an empty label or an absent flag.
Shown Read(const DeviceItemViewModel& row)
{
    auto text = [&row](const char* name) { return row.property(name).toString(); };
    QStringList flags;
    for (const char* name : FlagNames)
        if (row.property(name).toBool())
            flags << QString::fromLatin1(name);
    // The values are matched to the members of Shown by position. All are strings, so a swapped
    // pair would still compile.
    return { text("DetailLabel"), text("PresenceLabel"), text("PresenceTip"), text("SessionLabel"),
        text("ConnectLabel"), text("UpdateLabel"), text("UpdateChipLabel"), flags.join(u' ') };
}

// As far from the case's state as a row gets: whatever Update leaves of it
// shows in the result.
DeviceDto Elsewhere()
{
    DeviceDto dto = OnlineDevice();
    dto.Name = QStringLiteral("Old name");
    dto.AgentVersion = QString();
    // Offline, wakeable, in a colleague's session and with a failed update: the opposite of the
    // plain online device most cases start from.
    dto.IsOnline = false;
    dto.CanWake = true;
    dto.LastSeenAt = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
    dto.ActiveRequestId = RequestId;
    dto.ActiveTechnicianId = Colleague;
    dto.ActiveTechnicianName = QStringLiteral("Bob");
    dto.UpdateStatus = QStringLiteral("failed");
    // Neither this version nor the reason below occurs in an expected label, so a leftover is
    // recognisable.
    dto.AvailableVersion = QStringLiteral("9.9.9");
    dto.UpdateDetail = QStringLiteral("old reason");
    return dto;
}

class DeviceRows : public AppCoreTest::CultureTest {
protected:
    // Starts at 12:00 UTC as far as the cases show: a computer last seen at 11:55 UTC reads "5 min
    // ago". GoogleTest builds the fixture anew for each test, so an advance does not carry over.
    ManualClock clock;
};

// Goes with CanUpdateNow: the computer is online, without a session, and the row is not busy.
const QString Available
    = QStringLiteral("Version 2.5.0 available: installed as soon as the computer is free. Click to install it now.");
// The text for the same version when one of those conditions fails. It names the conditions
// instead of inviting a click.
const QString AvailableLater = QStringLiteral("Version 2.5.0 available: installed as soon as the computer is free "
                                              "(online, with no support session in progress).");

} // namespace

// Each case is checked on two rows, one built from the dto and one brought there from a very
// different state, so a field that Update forgets to refresh is caught.
TEST_F(DeviceRows, UpdateTurnsTheDeviceIntoLabelsAndFlags)
{
    struct Case {
        const char* Name;
        // Applied to a fresh online device. It is empty for the unchanged device, and calling an
        // empty std::function throws, hence the test before the call.
        std::function<void(DeviceDto&)> Change;
        // Not part of the dto: an action running on the row.
        bool Busy;
        Shown Expected;
    };
    const QString online = QStringLiteral("Online");
    const QString offline = QStringLiteral("Offline");
    const QString connect = QStringLiteral("Connect");
    // The session label without a technician's name. A row outside a session carries it too, so
    // only IsInSession tells whether there is a session.
    const QString noSession = QStringLiteral("Support session in progress");
    // Machine name, system and agent, joined by a middle dot. The cases below drop the machine
    // name when it equals the name, and the agent when its version is empty.
    const QString detail = QString::fromUtf8("PC-042 · Windows 11 Pro · agent 2.4.1");
    // Returns a change for the table. It captures by copy, because the parameters are gone by the
    // time the change is applied.
    auto session = [](std::optional<QUuid> technician, QString name) {
        return [=](DeviceDto& d) {
            d.ActiveRequestId = RequestId;
            d.ActiveTechnicianId = technician;
            d.ActiveTechnicianName = name;
        };
    };
    // A null pointer becomes a null string, so version(nullptr) stands for a version on offer
    // without a status.
    auto version = [](const char* status) {
        return [=](DeviceDto& d) {
            d.UpdateStatus = QString::fromLatin1(status);
            d.AvailableVersion = QStringLiteral("2.5.0");
        };
    };
    const Case cases[] = {
        { "online, with machine name and agent", {}, false,
            { detail, online, {}, noSession, connect, {}, {}, "IsOnline ShowConnect CanConnect" } },
        { "name equal to the machine name, no agent",
            [](DeviceDto& d) {
                // The name already says it, so the detail line is left with "Windows 11 Pro" once
                // the agent is gone too.
                d.Name = d.MachineName;
                d.AgentVersion = QString();
            },
            false, { "Windows 11 Pro", online, {}, noSession, connect, {}, {}, "IsOnline ShowConnect CanConnect" } },
        { "machine name shown, no agent", [](DeviceDto& d) { d.AgentVersion = QString(); }, false,
            { QString::fromUtf8("PC-042 · Windows 11 Pro"), online, {}, noSession, connect, {}, {},
                "IsOnline ShowConnect CanConnect" } },
        { "offline without last seen", [](DeviceDto& d) { d.IsOnline = false; }, false,
            { detail, offline, {}, noSession, offline, {}, {}, "ShowConnect" } },
        { "offline, seen five minutes ago, wakeable",
            [](DeviceDto& d) {
                d.IsOnline = false;
                // On an offline row this swaps the buttons: ShowWake instead of ShowConnect.
                d.CanWake = true;
                // Five minutes before the clock's time. The tip shows 12:55 PM because local time
                // is one hour ahead of UTC here.
                d.LastSeenAt = QDateTime(QDate(2026, 3, 1), QTime(11, 55), Qt::UTC);
            },
            false,
            { detail, QString::fromUtf8("Offline · 5 min ago"), "Last seen on 3/1/2026 at 12:55 PM", noSession, offline,
                {}, {}, "CanWake ShowWake" } },
        { "online and wakeable, with last seen",
            [](DeviceDto& d) {
                // CanWake stays true on an online computer, but the wake button is not shown, and
                // the last-seen time gives no tip.
                d.CanWake = true;
                d.LastSeenAt = QDateTime(QDate(2026, 3, 1), QTime(11, 55), Qt::UTC);
            },
            false, { detail, online, {}, noSession, connect, {}, {}, "IsOnline CanWake ShowConnect CanConnect" } },
        { "own session", session(Me, "Alice"), false,
            { detail, online, {}, "Your support session in progress", connect, {}, {},
                "IsOnline IsInSession IsMine IsOwnSession CanReturnToSession" } },
        { "own session while busy", session(Me, "Alice"), true,
            { detail, online, {}, "Your support session in progress", connect, {}, {},
                "IsOnline IsInSession IsMine IsOwnSession" } },
        { "a colleague's session", session(Colleague, "Bob"), false,
            { detail, online, {}, "Support session: Bob", connect, {}, {},
                "IsOnline IsInSession IsOtherSession CanTakeOver" } },
        { "a session without technician id, named", session(std::nullopt, "Bob"), false,
            { detail, online, {}, "Support session: Bob", connect, {}, {},
                "IsOnline IsInSession IsOtherSession CanTakeOver" } },
        { "a session without technician id or name", session(std::nullopt, QString()), false,
            { detail, online, {}, noSession, connect, {}, {}, "IsOnline IsInSession IsOtherSession CanTakeOver" } },
        { "a colleague's session on a computer gone offline",
            [&](DeviceDto& d) {
                session(Colleague, "Bob")(d);
                // The session remains a colleague's, but an offline computer cannot be taken over,
                // so CanTakeOver goes.
                d.IsOnline = false;
            },
            false, { detail, offline, {}, "Support session: Bob", offline, {}, {}, "IsInSession IsOtherSession" } },
        { "installing", version("installing"), false,
            { detail, online, {}, noSession, QString::fromUtf8("Updating…"), QString::fromUtf8("Update in progress…"),
                QString::fromUtf8("Updating…"), "IsOnline ShowConnect IsUpdating HasUpdate HasUpdateChip" } },
        { "failed with a version and a coded reason",
            [&](DeviceDto& d) {
                version("failed")(d);
                // The code selects a text in the interface language and the argument 403 is filled
                // in. The server's own sentence in UpdateDetail is then not shown.
                d.UpdateDetailCode = QStringLiteral("update_download_refused");
                d.UpdateDetail = QStringLiteral("Download refused (403)");
                d.UpdateDetailArgs = QList<QString> { QStringLiteral("403") };
            },
            false,
            { detail, online, {}, noSession, connect,
                QString::fromUtf8(
                    "Update failed: download refused by the server (403) (version 2.5.0: “Update” to try again)"),
                "Update failed",
                "IsOnline ShowConnect CanConnect HasUpdate IsUpdateFailed CanUpdateNow HasUpdateChip" } },
        { "failed without a version or a reason", [](DeviceDto& d) { d.UpdateStatus = QStringLiteral("failed"); },
            false,
            { detail, online, {}, noSession, connect, "Update failed: unknown reason", "Update failed",
                "IsOnline ShowConnect CanConnect IsUpdateFailed HasUpdateChip" } },
        { "failed with an uncoded reason",
            [](DeviceDto& d) {
                d.UpdateStatus = QStringLiteral("failed");
                // Without a code the server's text is shown as it came.
                d.UpdateDetail = QStringLiteral("disk full");
            },
            false,
            { detail, online, {}, noSession, connect, "Update failed: disk full", "Update failed",
                "IsOnline ShowConnect CanConnect IsUpdateFailed HasUpdateChip" } },
        { "failed with a reason that renders to nothing",
            [](DeviceDto& d) {
                d.UpdateStatus = QStringLiteral("failed");
                // The code's template wants an argument that is missing, and there is no text to fall back on.
                d.UpdateDetailCode = QStringLiteral("update_download_refused");
                d.UpdateDetail = QStringLiteral("");
            },
            false,
            { detail, online, {}, noSession, connect, "Update failed: unknown reason", "Update failed",
                "IsOnline ShowConnect CanConnect IsUpdateFailed HasUpdateChip" } },
        { "available, free to update now", version(nullptr), false,
            { detail, online, {}, noSession, connect, Available, "Update 2.5.0",
                "IsOnline ShowConnect CanConnect HasUpdate CanUpdateNow HasUpdateChip" } },
        { "available while offline",
            [&](DeviceDto& d) {
                version(nullptr)(d);
                // The chip stays, so the version remains visible, but the text changes to the
                // later one and CanUpdateNow goes.
                d.IsOnline = false;
            },
            false,
            { detail, offline, {}, noSession, offline, AvailableLater, "Update 2.5.0",
                "ShowConnect HasUpdate HasUpdateChip" } },
        { "available during a session",
            [&](DeviceDto& d) {
                version(nullptr)(d);
                // Even the user's own session holds the update back.
                session(Me, "Alice")(d);
            },
            false,
            { detail, online, {}, "Your support session in progress", connect, AvailableLater, "Update 2.5.0",
                "IsOnline IsInSession IsMine IsOwnSession CanReturnToSession HasUpdate HasUpdateChip" } },
        { "available while busy", version(nullptr), true,
            { detail, online, {}, noSession, connect, AvailableLater, "Update 2.5.0",
                "IsOnline ShowConnect HasUpdate HasUpdateChip" } },
        { "an unknown status with a version", version("queued"), false,
            { detail, online, {}, noSession, connect, Available, "Update 2.5.0",
                "IsOnline ShowConnect CanConnect HasUpdate CanUpdateNow HasUpdateChip" } },
        { "an unknown status without a version", [](DeviceDto& d) { d.UpdateStatus = QStringLiteral("queued"); }, false,
            { detail, online, {}, noSession, connect, {}, {}, "IsOnline ShowConnect CanConnect" } },
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, which would otherwise point at the same line for each
        // case.
        SCOPED_TRACE(c.Name);
        DeviceDto dto = OnlineDevice();
        if (c.Change)
            c.Change(dto);
        // Straight from the constructor, and by Update from another state.
        DeviceItemViewModel made(dto, false, Me, clock);
        // Starts with the manage flag set, so the CanManage check below proves that Update also
        // takes it away.
        DeviceItemViewModel updated(Elsewhere(), true, Me, clock);
        for (DeviceItemViewModel* row : { &made, &updated }) {
            // Set before Update, so the row is compared with both in place; "available while busy"
            // then expects the later text.
            row->SetIsBusy(c.Busy);
            row->Update(dto, false, Me);
            EXPECT_EQ(Read(*row), c.Expected);
            EXPECT_EQ(row->Name(), dto.Name);
            // The second row held "Old name": a new name from the server replaces the text in the
            // box as well.
            EXPECT_EQ(row->EditName(), dto.Name);
            EXPECT_FALSE(row->CanManage());
            // The machine name is in here even when it equals the name, giving "PC-042 PC-042
            // Windows 11 Pro"; only the detail line leaves out the repetition.
            EXPECT_EQ(row->SearchText(), dto.Name + " PC-042 Windows 11 Pro");
        }
    }
}

// Labels depend on both the language and the local time zone, so the same dto is read in English
// and then in German with Swiss formats.
TEST_F(DeviceRows, EnrolmentAndPresenceInTheUiLanguageAndLocalTime)
{
    DeviceDto dto = OnlineDevice();
    dto.IsOnline = false;
    // 23:10 UTC on the 20th is 00:10 local time on the 21st. Both the label and the tip must show
    // the 21st; a date taken from UTC would be a day behind.
    dto.LastSeenAt = QDateTime(QDate(2026, 2, 20), QTime(23, 10), Qt::UTC);
    {
        DeviceItemViewModel row(dto, true, Me, clock);
        EXPECT_EQ(row.EnrolledLabel(), "Permanent access installed on 1/1/2026 by Alice");
        EXPECT_EQ(row.PresenceLabel(), QString::fromUtf8("Offline · on 2/21/2026"));
        EXPECT_EQ(row.PresenceTip(), "Last seen on 2/21/2026 at 12:10 AM");
        EXPECT_TRUE(row.CanManage());
    }
    // The second row is built after the switch, so nothing here covers a row that lives through a
    // change of language.
    Use(AppLanguage::German, "de-CH");
    DeviceItemViewModel row(dto, true, Me, clock);
    EXPECT_EQ(row.EnrolledLabel(), "Dauerhafter Zugriff am 01.01.2026 von Alice installiert");
    EXPECT_EQ(row.PresenceLabel(), QString::fromUtf8("Offline · am 21.02.2026"));
    EXPECT_EQ(row.PresenceTip(), "Zuletzt gesehen am 21.02.2026 um 00:10");
    EXPECT_EQ(row.DetailLabel(), QString::fromUtf8("PC-042 · Windows 11 Pro · Agent 2.4.1"));
}

// Nothing in the dto changes as time passes, so the relative text only moves on when
// RefreshPresence is called.
TEST_F(DeviceRows, RefreshPresenceFollowsTheClock)
{
    DeviceDto dto = OnlineDevice();
    dto.IsOnline = false;
    dto.LastSeenAt = clock.UtcNow().addSecs(-30);
    DeviceItemViewModel row(dto, false, Me, clock);
    EXPECT_EQ(row.PresenceLabel(), QString::fromUtf8("Offline · just now"));
    // Created after the row, so it records only what follows construction.
    Announcements announced(row);
    row.RefreshPresence();
    // The clock has not moved and the text is the same, so the refresh stays silent.
    EXPECT_EQ(announced.Take(), QStringList());
    // Now 150 seconds since last seen, which is cut down to two full minutes.
    clock.Advance(std::chrono::minutes(2));
    row.RefreshPresence();
    EXPECT_EQ(row.PresenceLabel(), QString::fromUtf8("Offline · 2 min ago"));
    // The tip holds a fixed time and is not announced, only the relative label.
    EXPECT_EQ(announced.Take(), QStringList({ "-PresenceLabel", "PresenceLabel" }));
}

// Leaves out the clock argument, so the row and its confirmation fall back on real time.
TEST_F(DeviceRows, PresenceOnTheSystemClock)
{
    DeviceDto dto = OnlineDevice();
    dto.IsOnline = false;
    // 310 seconds, not 300: the result stays "5 min ago" for the next 50 seconds, which leaves
    // room for a slow run.
    dto.LastSeenAt = QDateTime::currentDateTimeUtc().addSecs(-5 * 60 - 10);
    DeviceItemViewModel row(dto, false, Me);
    EXPECT_EQ(row.PresenceLabel(), QString::fromUtf8("Offline · 5 min ago"));
    EXPECT_FALSE(row.TakeOverConfirmation().Click());
    EXPECT_EQ(row.TakeOverLabel(), "Confirm takeover");
}

// Compares exact sequences. A stored property that changes gives its entry with a minus, then its
// plain entry, then the properties that read it; only then comes the next stored one. The steps
// build on each other, so each Update is judged against the state the step before left.
TEST_F(DeviceRows, EachStoredPropertyAnnouncesItselfThenWhatReadsIt)
{
    DeviceDto offline = OnlineDevice();
    offline.IsOnline = false;
    offline.CanWake = true;
    offline.LastSeenAt = clock.UtcNow().addSecs(-300);
    DeviceItemViewModel row(offline, false, Me, clock);
    // Set before the recorder exists, so that it is not recorded but is there to be cleared when
    // the computer comes online.
    row.SetWakeStatus(QStringLiteral("Wake-up sent"));
    Announcements announced(row);
    QSignalSpy canConnect(&row, &DeviceItemViewModel::CanConnectChanged);

    row.Update(offline, false, Me);
    EXPECT_EQ(announced.Take(), QStringList()) << "an equal dto announces nothing";

    // Online: the wake result goes, the presence follows.
    DeviceDto online = offline;
    online.IsOnline = true;
    row.Update(online, false, Me);
    EXPECT_EQ(announced.Take(),
        QStringList({ "-IsOnline", "IsOnline", "CanConnect", "CanTakeOver", "ConnectLabel", "ShowWake", "ShowConnect",
            "CanUpdateNow", "-WakeStatus", "WakeStatus", "HasWakeStatus", "-PresenceLabel", "PresenceLabel",
            "-PresenceTip", "PresenceTip" }));
    // Cross-checks the recorder with the real signal: the equal dto added nothing and coming
    // online raised it once.
    EXPECT_EQ(canConnect.count(), 1);
    EXPECT_FALSE(row.WakeStatus());

    // Offline again keeps a wake result.
    row.SetWakeStatus(QStringLiteral("Wake-up sent"));
    // Discards the entries of the setter, as the offline steps here are checked by value only.
    announced.Take();
    row.Update(offline, false, Me);
    EXPECT_EQ(row.WakeStatus(), QStringLiteral("Wake-up sent"));
    announced.Take();

    // Renamed (the detail line stays: the name still differs from the
    // machine name), online again, in a colleague's session, installing.
    DeviceDto renamed = online;
    renamed.Name = QStringLiteral("Front desk");
    renamed.ActiveRequestId = RequestId;
    renamed.ActiveTechnicianId = Colleague;
    renamed.ActiveTechnicianName = QStringLiteral("Bob");
    renamed.AvailableVersion = QStringLiteral("2.5.0");
    renamed.UpdateStatus = QStringLiteral("installing");
    row.Update(renamed, true, Me);
    // Shared readers are not merged: CanConnect comes three times, for IsOnline, IsInSession and
    // IsUpdating, and CanUpdateNow a fourth time for HasUpdate. A handler has to cope with being
    // called repeatedly in one Update.
    EXPECT_EQ(announced.Take(),
        QStringList({ "-Name", "Name", "-EditName", "EditName", "-IsOnline", "IsOnline", "CanConnect", "CanTakeOver",
            "ConnectLabel", "ShowWake", "ShowConnect", "CanUpdateNow", "-WakeStatus", "WakeStatus", "HasWakeStatus",
            "-PresenceLabel", "PresenceLabel", "-PresenceTip", "PresenceTip", "-IsInSession", "IsInSession",
            "CanConnect", "CanTakeOver", "IsOtherSession", "IsOwnSession", "CanReturnToSession", "ShowWake",
            "ShowConnect", "CanUpdateNow", "-SessionLabel", "SessionLabel", "-CanManage", "CanManage", "-IsUpdating",
            "IsUpdating", "CanConnect", "CanUpdateNow", "ConnectLabel", "-HasUpdate", "HasUpdate", "CanUpdateNow",
            "-UpdateLabel", "UpdateLabel", "-UpdateChipLabel", "UpdateChipLabel", "HasUpdateChip" }));

    // The own session: only IsMine and what reads it, then the label.
    DeviceDto mine = renamed;
    // The technician's name is still "Bob", yet the session label changes, because an own session
    // is worded without the name.
    mine.ActiveTechnicianId = Me;
    row.Update(mine, true, Me);
    EXPECT_EQ(announced.Take(),
        QStringList({ "-IsMine", "IsMine", "CanTakeOver", "IsOtherSession", "IsOwnSession", "CanReturnToSession",
            "-SessionLabel", "SessionLabel" }));

    row.SetIsBusy(true);
    EXPECT_EQ(announced.Take(),
        QStringList({ "-IsBusy", "IsBusy", "CanConnect", "CanTakeOver", "CanReturnToSession", "CanUpdateNow" }));
    // Setting the value it already has announces nothing, and neither does the second
    // SetMatchesTab(false). IsShown therefore comes twice, once for each flag that really changed.
    row.SetIsBusy(true);
    row.SetMatchesSearch(false);
    row.SetMatchesTab(false);
    row.SetMatchesTab(false);
    EXPECT_EQ(announced.Take(),
        QStringList({ "-MatchesSearch", "MatchesSearch", "IsShown", "-MatchesTab", "MatchesTab", "IsShown" }));
    EXPECT_FALSE(row.IsShown());

    // Failed: the failure flag has no dependents of its own.
    DeviceDto failed = mine;
    // HasUpdate is missing from the list below because the version on offer is the same;
    // CanUpdateNow comes from IsUpdating alone.
    failed.UpdateStatus = QStringLiteral("failed");
    row.Update(failed, true, Me);
    EXPECT_EQ(announced.Take(),
        QStringList({ "-IsUpdating", "IsUpdating", "CanConnect", "CanUpdateNow", "ConnectLabel", "-IsUpdateFailed",
            "IsUpdateFailed", "-UpdateLabel", "UpdateLabel", "-UpdateChipLabel", "UpdateChipLabel", "HasUpdateChip" }));

    DeviceDto wakeless = failed;
    // CanWake decides which of the two buttons an offline row shows, so both are announced, even
    // while this row is online.
    wakeless.CanWake = false;
    row.Update(wakeless, true, Me);
    EXPECT_EQ(announced.Take(), QStringList({ "-CanWake", "CanWake", "ShowWake", "ShowConnect" }));
}

// The box must survive the regular updates while someone is typing, and give way only when the
// name itself changes.
TEST_F(DeviceRows, EditNameFollowsOnlyARenameOnTheServer)
{
    DeviceItemViewModel row(OnlineDevice(), false, Me, clock);
    EXPECT_EQ(row.EditName(), "Reception");
    row.SetEditName(QStringLiteral("Recep"));
    DeviceDto dto = OnlineDevice();
    // A change that has nothing to do with the name, to make sure Update really has work to do.
    dto.IsOnline = false;
    row.Update(dto, false, Me);
    EXPECT_EQ(row.EditName(), "Recep") << "an unchanged name leaves the typing alone";
    // The rename wins over the half-typed "Recep", which is lost.
    dto.Name = QStringLiteral("Front desk");
    row.Update(dto, false, Me);
    EXPECT_EQ(row.Name(), "Front desk");
    EXPECT_EQ(row.EditName(), "Front desk");
}

// A confirmation must not outlive the situation it was asked for: once there is no colleague's
// session to take over, the armed button falls back by itself.
TEST_F(DeviceRows, AnArmedTakeOverFallsBackWithoutAColleaguesSession)
{
    struct Case {
        const char* Name;
        std::optional<QUuid> Request;
        std::optional<QUuid> Technician;
        // Whether the second click would still confirm after the update.
        bool StaysArmed;
    };
    // The random id is a third technician, neither the user nor the first colleague. The armed
    // state does not depend on who the colleague is, and a missing id counts as someone else.
    const Case cases[] = {
        { "the session ended", std::nullopt, std::nullopt, false },
        { "the session became the technician's own", RequestId, Me, false },
        { "another colleague's session", RequestId, QUuid::createUuid(), true },
        { "a session without technician id", RequestId, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DeviceDto dto = OnlineDevice();
        dto.ActiveRequestId = RequestId;
        dto.ActiveTechnicianId = Colleague;
        DeviceItemViewModel row(dto, false, Me, clock);
        EXPECT_EQ(row.TakeOverLabel(), "Take over");
        Announcements announced(row);
        // The first click only arms and returns false; the label changes with it and is announced.
        EXPECT_FALSE(row.TakeOverConfirmation().Click());
        EXPECT_EQ(row.TakeOverLabel(), "Confirm takeover");
        EXPECT_EQ(announced.Take(), QStringList({ "TakeOverLabel" }));

        dto.ActiveRequestId = c.Request;
        dto.ActiveTechnicianId = c.Technician;
        row.Update(dto, false, Me);
        EXPECT_EQ(row.TakeOverConfirmation().IsArmed(), c.StaysArmed);
        EXPECT_EQ(row.TakeOverLabel(), c.StaysArmed ? "Confirm takeover" : "Take over");
        // The label is announced exactly when the confirmation falls back, so a view never keeps
        // the old wording.
        EXPECT_EQ(announced.Take().contains("TakeOverLabel"), !c.StaysArmed);
    }
    // And after five seconds in any case.
    DeviceDto dto = OnlineDevice();
    dto.ActiveRequestId = RequestId;
    DeviceItemViewModel row(dto, false, Me, clock);
    row.TakeOverConfirmation().Click();
    // Exactly five seconds are enough; the limit itself no longer counts as armed.
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(row.TakeOverLabel(), "Take over");
}

// The first click arms and returns false, the second returns true and disarms at once, so a third
// would start over.
TEST_F(DeviceRows, RevokeLabelFollowsItsConfirmation)
{
    DeviceItemViewModel row(OnlineDevice(), true, Me, clock);
    QSignalSpy revoke(&row, &DeviceItemViewModel::RevokeLabelChanged);
    EXPECT_EQ(row.RevokeLabel(), QString::fromUtf8("Remove permanent access…"));
    EXPECT_FALSE(row.RemoveConfirmation().Click());
    EXPECT_EQ(row.RevokeLabel(), "Confirm: remove access and uninstall");
    EXPECT_TRUE(row.RemoveConfirmation().Click());
    EXPECT_EQ(row.RevokeLabel(), QString::fromUtf8("Remove permanent access…"));
    // One signal for arming and one for confirming. The count is read before the click below adds
    // another.
    EXPECT_EQ(revoke.count(), 2);
    // An update never touches the remove confirmation.
    row.RemoveConfirmation().Click();
    // The dto is the same as before, and the take-over confirmation would have fallen back here
    // for want of a colleague's session.
    row.Update(OnlineDevice(), true, Me);
    EXPECT_TRUE(row.RemoveConfirmation().IsArmed());
}
