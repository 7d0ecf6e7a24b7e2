/*
 * Checks which names a tile announces when one of its members changes, and whether each is sent
 * before and after the change or only after it. A table pairs a member with an edit and the
 * expected names. The test applies the edit to a fresh tile, cuts the member's own group out of
 * the recorded events and compares both halves. Two further tests cover changes announced only
 * afterwards and values that do not change at all.
 */
#include "SupportFixture.h"

#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "contracts/App/TransferRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace SupportTest;

namespace {

// The announcements a setter made for one member: "-Name" for the member
// and what it notified before the store, then the names changed after it.
struct Group {
    // Names are stored without the leading "-", so both lists can be compared with the same
    // expected names.
    QStringList Changing;
    QStringList Changed;
};

// The group that starts with "-name": the changing run, then the changed
// run up to the next setter's first changing.
std::optional<Group> GroupOf(const QStringList& events, const QString& name)
{
    // Finds the first "-name". One edit may run several setters, so the group sought need not be
    // at the start of the log.
    int at = static_cast<int>(events.indexOf(u'-' + name));
    if (at < 0)
        return std::nullopt;
    Group group;
    // For "-A", "-B", "A", "B", "C" this loop collects A and B, and the next one A, B and C. The
    // size test comes first in both loops, so a group at the end of the log does not read past it.
    while (at < events.size() && events[at].startsWith(u'-'))
        group.Changing << events[at++].mid(1);
    while (at < events.size() && !events[at].startsWith(u'-'))
        group.Changed << events[at++];
    return group;
}

// The member first, the rest in any order.
QStringList Normalized(QStringList names)
{
    // Needs two names before begin() + 1 is a useful start. The first place is left alone because
    // the member must come before its dependents, whose own order does not matter.
    if (names.size() > 1)
        std::sort(names.begin() + 1, names.end());
    return names;
}

// Notified lists the dependents expected both before and after the change; ChangedOnly those
// expected only after it. The member itself is added by the test and is not repeated here.
struct Row {
    const char* Member;
    std::function<void(SupportRequestItemViewModel&, SupportRequestDto&)> Change;
    QStringList Notified;
    QStringList ChangedOnly;
};

// Edits the caller's record in place and sends it whole, as an update from the server would
// arrive. The edit is a plain function pointer, so the lambdas passed in cannot capture anything.
void Apply(SupportRequestItemViewModel& tile, SupportRequestDto& record, void (*edit)(SupportRequestDto&))
{
    edit(record);
    tile.Update(record);
}

// The names that depend on whether control can be asked for, shared by the rows for the agent, its
// presence and the control state.
const QStringList Control = { "CanRequestControl", "IsScreenAllowed", "CanRequestAdmin", "CanRequestPermanent",
    "CanUpgradeToPermanent", "IsAwaitingControl" };
// Used as the ChangedOnly part of the agent rows. For InvitedBy the same names are expected on
// both sides of the change, so they are listed there in full.
const QStringList Presence = { "CanTransfer", "HasNoColleague", "ShowsColleagues", "ShowsNotes" };

} // namespace

TEST_F(TileTest, EverySetterAnnouncesItsDependents)
{
    // HasAgent and HasMachine use the same edit, removing the agent: it sets off several setters,
    // and each row looks at one group of them. A new dependent of a member has to be added to its
    // row, because the comparison is exact.
    const std::vector<Row> rows = {
        { "HasAgent", [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent.reset(); }); },
            Control + QStringList { "CloseLabel" }, Presence },
        { "IsAgentOnline",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent->IsOnline = false; }); },
            Control, Presence },
        { "Control", [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Control = "requested"; }); },
            Control, {} },
        { "IsLinuxAgent",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent->Platform = "linux"; }); },
            { "CanRequestAdmin", "CanRequestPermanent", "CanUpgradeToPermanent" }, {} },
        { "Elevation",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Elevation = "requested"; }); },
            { "ElevationLabel", "ElevationChipLabel", "HasElevationChip", "IsElevationWarning", "CanRequestAdmin",
                "CanRequestPermanent", "CanUpgradeToPermanent" },
            {} },
        { "ElevationMode",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.ElevationMode = "permanent"; }); },
            { "ElevationLabel", "ElevationChipLabel", "HasElevationChip", "CanUpgradeToPermanent" }, {} },
        { "HasMachine", [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent.reset(); }); },
            { "IsCodeTitle", "TileIcon" }, {} },
        { "AddressWarning",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.CodeEnteredAt.reset(); }); },
            { "HasAddressWarning" }, {} },
        { "ClientLocationLabel",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent->Country = "FR"; }); },
            { "HasClientLocation" }, {} },
        { "NotesStatus", [](auto& tile, auto&) { tile.SetNotesStatus(QStringLiteral("Notes saved.")); },
            { "HasNotesStatus" }, {} },
        { "GuestName", [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.GuestName = "Marc"; }); },
            { "GuestChipLabel", "GuestSectionText", "CanTransfer", "HasNoColleague", "HasHostGuest" }, {} },
        { "LeavingGuestName",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.LeavingGuestName = "Marc"; }); },
            { "IsGuestLeaving", "GuestLeavingLabel", "GuestLeavingHint", "CanTransfer", "HasNoColleague" }, {} },
        { "InvitedBy", [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.InvitedBy = "Marc"; }); },
            { "IsGuest", "InvitedByLabel", "GuestHint", "CanTransfer", "HasNoColleague", "ShowsColleagues",
                "ShowsNotes", "HasHostGuest", "CanRequestControl", "CanRequestAdmin", "CanRequestPermanent",
                "CanUpgradeToPermanent", "CloseLabel" },
            {} },
        { "IsLoadingColleagues", [](auto& tile, auto&) { tile.SetIsLoadingColleagues(true); }, { "HasNoColleague" },
            {} },
        { "TransferPendingTo", [](auto& tile, auto&) { tile.SetTransferPendingTo(QStringLiteral("Ana")); },
            { "IsTransferPending", "TransferPendingLabel", "CanTransfer", "HasNoColleague" }, {} },
        { "IsInvitationPending", [](auto& tile, auto&) { tile.SetIsInvitationPending(true); },
            { "TransferPendingLabel" }, {} },
        { "TransferStatus", [](auto& tile, auto&) { tile.SetTransferStatus(QStringLiteral("Passed on.")); },
            { "HasTransferStatus" }, {} },
        // Members nothing else reads announce themselves alone.
        { "MachineName",
            [](auto& tile, auto& r) { Apply(tile, r, [](SupportRequestDto& r) { r.Agent->MachineName = "PC-2"; }); },
            {}, {} },
        { "IsBusy", [](auto& tile, auto&) { tile.SetIsBusy(true); }, {}, {} },
        { "IsSavingNotes", [](auto& tile, auto&) { tile.SetIsSavingNotes(true); }, {}, {} },
        { "MatchesSearch", [](auto& tile, auto&) { tile.SetMatchesSearch(false); }, {}, {} },
        { "IsConnecting", [](auto& tile, auto&) { tile.SetIsConnecting(true); }, {}, {} },
        { "NotesDraft", [](auto& tile, auto&) { tile.SetNotesDraft(QStringLiteral("typed")); }, {}, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Member);
        // A fresh record and tile for each row, so an edit cannot hide the change the next row
        // expects.
        SupportRequestDto record = Connected();
        auto tile = Make(record);
        // Attached once the tile is built, which leaves the first values out of the log.
        Announcements announced(*tile);
        row.Change(*tile, record);
        const auto group = GroupOf(announced.Take(), QString::fromLatin1(row.Member));
        // Stops here if the member announced nothing, since the group is dereferenced below.
        ASSERT_TRUE(group.has_value());
        const QStringList notified = QStringList { QString::fromLatin1(row.Member) } + row.Notified;
        // Also fails when a ChangedOnly name is announced too early, because it is not in the
        // expected list.
        EXPECT_EQ(Normalized(group->Changing), Normalized(notified));
        EXPECT_EQ(Normalized(group->Changed), Normalized(notified + row.ChangedOnly));
    }
}

TEST_F(TileTest, ConfirmationAndColleaguesAnnounceChangedOnly)
{
    auto tile = Make(Connected());
    Announcements announced(*tile);
    // The first click arms the confirmation, which changes the close label. The label has no
    // stored value of its own on the tile's side of the log: it appears without a "-" entry.
    tile->Confirmation()->Click();
    EXPECT_EQ(announced.Take(), QStringList { "CloseLabel" });
    tile->Confirmation()->Disarm();
    EXPECT_EQ(announced.Take(), QStringList { "CloseLabel" });

    // The list was empty before, yet replacing it is announced: the notice follows the assignment,
    // not a comparison of the results.
    tile->SetColleagues({}, {}, {});
    EXPECT_EQ(announced.Take(), QStringList { "HasNoColleague" });
}

TEST_F(TileTest, AnEqualValueAnnouncesNothing)
{
    SupportRequestDto record = Connected();
    auto tile = Make(record);
    Announcements announced(*tile);
    // The record is the one the tile was built from, so each member is set to the value it has.
    tile->Update(record);
    // The clock has not moved, so a tick finds nothing to update either.
    tile->Tick();
    tile->SetIsBusy(false);
    // No status is the starting value of a tile.
    tile->SetNotesStatus(std::nullopt);
    EXPECT_EQ(announced.Take(), QStringList());
    // An empty status is not an absent one.
    tile->SetNotesStatus(QString(""));
    // The dependent is announced because NotesStatus changed, even though it reads false for an
    // empty text.
    EXPECT_EQ(announced.Take(), (QStringList { "-NotesStatus", "-HasNotesStatus", "NotesStatus", "HasNotesStatus" }));
    EXPECT_FALSE(tile->HasNotesStatus());
}
