/*
 * Checks the texts and flags a tile derives from a support record. A table of cases edits the
 * Connected() record and lists the labels that should differ; Read collects the labels through the
 * property system into one comparable value. The main test runs each case twice, on a new tile and
 * on one that showed something else before, so construction and Update must agree. The remaining
 * tests cover guest rights, the close confirmation, the shared chat, presence and the change of
 * language.
 */
#include "SupportFixture.h"

#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "localization/CurrentLanguage.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SupportTest;
using Ostrel::Localization::AppLanguage;

namespace {

// What a tile shows, read through its properties as the tile template reads
// them. The defaults are those of the Connected() record.
struct Shown {
    QString Pill = QStringLiteral("Connected");
    // Read fills this from three flags; "none" stands for a pill with no flag set.
    QString Colour = QStringLiteral("success");
    QString Status = QStringLiteral("The customer is connected. Ask for their consent to take control.");
    QString Machine = QStringLiteral("PC-LEA");
    QString Title = QStringLiteral("PC-LEA");
    QString Agent = QStringLiteral("PC-LEA · lea · Windows 11 Pro");
    // Joins user, system, address and the code in pairs. The machine name is left out, as the
    // title shows it already.
    QString InfoBase = QStringLiteral("lea · Windows 11 Pro · 203.0.113.7 · code 12 34 56 78");
    // Qt treats a null and an empty string as equal, so a case may write "" for a label whose
    // default is QString().
    QString Warning = QString();
    QString Location = QStringLiteral("Customer connected from: Switzerland");
    QString Elevation = QString();
    QString Chip = QString();
    QString Close = QStringLiteral("End");

    // Being defaulted, the comparison takes in a new member by itself. PrintTo and Read have to be
    // extended by hand.
    bool operator==(const Shown&) const = default;
};

// Writes one label per line, so a failure shows quickly which of the texts differs.
void PrintTo(const Shown& s, std::ostream* out)
{
    const std::pair<const char*, QString> rows[]
        = { { "pill", s.Pill }, { "colour", s.Colour }, { "status", s.Status }, { "machine", s.Machine },
              { "title", s.Title }, { "agent", s.Agent }, { "info", s.InfoBase }, { "warning", s.Warning },
              { "location", s.Location }, { "elevation", s.Elevation }, { "chip", s.Chip }, { "close", s.Close } };
    for (const auto& [name, value] : rows)
        *out << "\n  " << name << ": " << value.toStdString();
}

Shown Read(const SupportRequestItemViewModel& tile)
{
    // A misspelt property name gives an invalid variant and so an empty text, not an error. The
    // non-empty defaults in Shown are what would reveal it.
    auto text = [&tile](const char* name) { return tile.property(name).toString(); };
    // Gathers each flag that is set. Two at once would give "success+info", which no case expects,
    // so the flags are also checked to exclude one another.
    QStringList colours;
    const std::pair<const char*, const char*> pills[]
        = { { "IsPillSuccess", "success" }, { "IsPillInfo", "info" }, { "IsPillWarning", "warning" } };
    for (const auto& [property, colour] : pills)
        if (tile.property(property).toBool())
            colours << QString::fromLatin1(colour);
    // Positional, in the order Shown declares its members. They are all strings, so two swapped
    // entries would still compile.
    return { text("PillLabel"), colours.isEmpty() ? QStringLiteral("none") : colours.join(u'+'), text("StatusLabel"),
        text("MachineLabel"), text("TitleLabel"), text("AgentLabel"), text("InfoBase"), text("AddressWarning"),
        text("ClientLocationLabel"), text("ElevationLabel"), text("ElevationChipLabel"), text("CloseLabel") };
}

struct Case {
    const char* Name;
    // May edit the record or replace it whole, as the cases built on Waiting() do.
    std::function<void(SupportRequestDto&)> Change;
    // Filled with designated initialisers: a label not named keeps its default, so a case also
    // states what its edit must leave alone.
    Shown Expected;
};

// Sets control to granted as well, which is why the elevation cases expect the "Remote control"
// pill and the accepted status. The record is taken by value, so the caller's own stays as it was.
SupportRequestDto Elevated(SupportRequestDto request, const char* elevation, const char* mode)
{
    request.Control = QStringLiteral("granted");
    request.Elevation = QString::fromLatin1(elevation);
    request.ElevationMode = QString::fromLatin1(mode);
    return request;
}

// Shared by the cases with granted control, the offline one included, as the status sentence
// follows the consent and not the connection.
const QString Granted
    = QStringLiteral("The customer accepted: their screen appears in a window, where you have control "
                     "(keyboard and mouse).");
const QString WaitingMachine = QStringLiteral("Waiting for the customer");

// Each case starts from Connected() (or from the record it builds itself).
const std::vector<Case>& Cases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. By then the text constants above, which the cases copy, have been initialised.
    static const std::vector<Case> cases = {
        { "connected", [](SupportRequestDto&) {}, {} },
        { "waiting", [](SupportRequestDto& r) { r = Waiting(); },
            { .Pill = "Waiting",
                .Colour = "none",
                .Status = "Waiting: read this code out to the customer.",
                .Machine = WaitingMachine,
                .Title = "12 34 56 78",
                .Agent = "",
                .InfoBase = "",
                .Location = "",
                .Close = "Cancel" } },
        { "code entered from an address",
            [](SupportRequestDto& r) {
                // Starting again from Waiting() removes the agent, which empties the agent, info
                // and location labels.
                r = Waiting();
                r.Status = "code_entered";
                // With an address known, the status names it in brackets. The next case leaves it
                // empty and expects the sentence without the brackets.
                r.ClientAddress = "198.51.100.4";
            },
            { .Pill = "Code entered",
                .Colour = "info",
                .Status = "The customer entered the code (address 198.51.100.4): they are downloading the support "
                          "program.",
                .Machine = "Downloading…",
                .Title = "12 34 56 78",
                .Agent = "",
                .InfoBase = "",
                .Location = "",
                .Close = "Cancel" } },
        { "code entered",
            [](SupportRequestDto& r) {
                r = Waiting();
                // The machine label follows this status too: "Downloading…" in place of "Waiting
                // for the customer".
                r.Status = "code_entered";
            },
            { .Pill = "Code entered",
                .Colour = "info",
                .Status = "The customer entered the code: they are downloading the support program.",
                .Machine = "Downloading…",
                .Title = "12 34 56 78",
                .Agent = "",
                .InfoBase = "",
                .Location = "",
                .Close = "Cancel" } },
        { "agent_connected without agent: not offline", [](SupportRequestDto& r) { r.Agent.reset(); },
            { .Machine = WaitingMachine,
                .Title = "12 34 56 78",
                .Agent = "",
                .InfoBase = "",
                .Location = "",
                .Close = "Cancel" } },
        { "closed status", [](SupportRequestDto& r) { r.Status = "ended"; },
            { .Pill = "In progress", .Colour = "none", .Status = "In progress.", .Close = "Cancel" } },
        { "unknown status", [](SupportRequestDto& r) { r.Status = "teleported"; },
            { .Pill = "In progress", .Colour = "none", .Status = "In progress.", .Close = "Cancel" } },
        { "restarting offline",
            [](SupportRequestDto& r) {
                // Restarting outranks both of the settings below it: neither the offline pill nor
                // the accepted status may show.
                r.Restarting = true;
                r.Agent->IsOnline = false;
                r.Control = "granted";
            },
            { .Pill = "Restarting",
                .Colour = "info",
                .Status = "The customer's computer is restarting: the support session will resume by itself as soon "
                          "as their support program is back." } },
        { "offline",
            [](SupportRequestDto& r) {
                // The pill turns to "Offline" although control is granted. This needs an agent
                // that is present but not online; the earlier case with no agent at all keeps the
                // "Connected" pill.
                r.Agent->IsOnline = false;
                r.Control = "granted";
            },
            { .Pill = "Offline", .Colour = "warning", .Status = Granted } },
        { "control requested", [](SupportRequestDto& r) { r.Control = "requested"; },
            { .Pill = "Consent requested",
                .Colour = "info",
                .Status = "Consent requested from the customer: waiting for their answer…" } },
        { "control granted", [](SupportRequestDto& r) { r.Control = "granted"; },
            { .Pill = "Remote control", .Status = Granted } },
        { "control refused", [](SupportRequestDto& r) { r.Control = "refused"; },
            { .Pill = "Refused",
                .Colour = "warning",
                .Status = "The customer refused remote control. You can ask again." } },
        { "control no_answer", [](SupportRequestDto& r) { r.Control = "no_answer"; },
            { .Pill = "No answer", .Colour = "warning", .Status = "The customer did not answer. You can ask again." } },
        { "control stopped", [](SupportRequestDto& r) { r.Control = "stopped"; },
            { .Pill = "Sharing stopped",
                .Colour = "warning",
                .Status = "The customer stopped sharing their screen. You can ask for their consent again." } },
        { "unknown control word", [](SupportRequestDto& r) { r.Control = "GRANTED"; }, {} },
        { "elevation requested", [](SupportRequestDto& r) { r = Elevated(r, "requested", "one_time"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Service installation: consent requested from the customer…",
                .Chip = "Administrator: consent requested…" } },
        { "elevation requested, permanent", [](SupportRequestDto& r) { r = Elevated(r, "requested", "permanent"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Permanent access: consent requested from the customer…",
                .Chip = "Administrator: consent requested…" } },
        { "elevating", [](SupportRequestDto& r) { r = Elevated(r, "elevating", "one_time"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Installing as a service…",
                .Chip = "Administrator: installing…" } },
        { "elevating, permanent", [](SupportRequestDto& r) { r = Elevated(r, "elevating", "permanent"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Installing permanent access…",
                .Chip = "Administrator: installing…" } },
        { "installed", [](SupportRequestDto& r) { r = Elevated(r, "installed", "one_time"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Agent installed as a service (administrator rights).",
                .Chip = "Administrator" } },
        { "installed, permanent", [](SupportRequestDto& r) { r = Elevated(r, "installed", "permanent"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Permanent access installed (administrator rights): the computer is in “Installed "
                             "computers”.",
                .Chip = "Permanent access" } },
        { "elevation refused", [](SupportRequestDto& r) { r = Elevated(r, "refused", "permanent"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Service installation refused by the customer.",
                .Chip = "Administrator refused" } },
        { "elevation failed", [](SupportRequestDto& r) { r = Elevated(r, "failed", "one_time"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Elevation = "Service installation failed.",
                .Chip = "Administrator: failed" } },
        { "elevation removed", [](SupportRequestDto& r) { r = Elevated(r, "removed", "permanent"); },
            { .Pill = "Remote control", .Status = Granted, .Elevation = "Agent service uninstalled." } },
        { "unknown elevation word", [](SupportRequestDto& r) { r = Elevated(r, "levitating", "permanent"); },
            { .Pill = "Remote control", .Status = Granted } },
        { "device session, installed",
            [](SupportRequestDto& r) { r = Elevated(DeviceSession(), "installed", "permanent"); },
            { .Pill = "Remote control",
                .Status = Granted,
                .Agent = "PC-LEA · Permanent access · Windows 11 Pro",
                .InfoBase = "Accès permanent · Windows 11 Pro · 203.0.113.7",
                .Elevation = "Permanent access: administrator component, direct access (visible on the computer).",
                .Chip = "Permanent access" } },
        { "unattended agent on a code",
            [](SupportRequestDto& r) { r.Agent->WindowsUser = QString::fromUtf16(SupportAgentDto::UnattendedUser); },
            { .Agent = "PC-LEA · Permanent access · Windows 11 Pro",
                .InfoBase = "Accès permanent · Windows 11 Pro · 203.0.113.7 · code 12 34 56 78" } },
        { "guest",
            [](SupportRequestDto& r) {
                // Of the labels read here, being a guest changes just the closing one: a guest
                // leaves the session, and does not end it.
                r.InvitedBy = "Marc";
                r.Control = "granted";
            },
            { .Pill = "Remote control", .Status = Granted, .Close = "Leave the support session" } },
        { "address mismatch, texts of the customer's kept as they are",
            [](SupportRequestDto& r) {
                // The address contains a placeholder. If the two addresses were filled in one
                // after the other, the second would land inside the first; the expected warning
                // shows "{1}" untouched.
                r.Agent->Address = "{1} <b>x</b>";
                // Differs from the agent's address, which is what raises the warning.
                r.ClientAddress = "198.51.100.4";
            },
            { .InfoBase = "lea · Windows 11 Pro · {1} <b>x</b> · code 12 34 56 78",
                .Warning = "The program comes from a different address ({1} <b>x</b>) than where the code was entered "
                           "(198.51.100.4): check with the customer that this computer is really theirs." } },
        { "code not entered on the support page", [](SupportRequestDto& r) { r.CodeEnteredAt.reset(); },
            { .Warning = "Code not entered on the support page: check with the customer that this computer is really "
                         "theirs." } },
        { "location hidden", [](SupportRequestDto& r) { r.Agent->Anonymized = true; },
            { .Location = "Customer behind a VPN, proxy or hosting provider (location hidden)" } },
        { "unknown country", [](SupportRequestDto& r) { r.Agent->Country = "ZZ"; }, { .Location = "" } },
        { "blank parts left out of the info line",
            [](SupportRequestDto& r) {
                // The two labels treat blanks differently. The agent label joins its three parts
                // as they are, so these two spaces end up between two separators; the info line
                // drops parts that are blank and starts with the address.
                r.Agent->WindowsUser = "  ";
                r.Agent->OperatingSystem = QString();
            },
            { .Agent = "PC-LEA ·    · ", .InfoBase = "203.0.113.7 · code 12 34 56 78" } },
        { "Linux agent", [](SupportRequestDto& r) { r.Agent->Platform = "linux"; }, {} },
    };
    return cases;
}

// Starts from a new Connected() record on each call, so no case sees the edits of another.
SupportRequestDto RecordOf(const Case& c)
{
    SupportRequestDto record = Connected();
    c.Change(record);
    return record;
}

} // namespace

TEST_F(TileTest, RecordsShowTheirLabels)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const SupportRequestDto record = RecordOf(c);
        auto tile = Make(record);
        // First path: the labels come from the constructor.
        EXPECT_EQ(Read(*tile), c.Expected);
        // Applied to a tile of the same request that showed something else
        // first, the record shows the same.
        SupportRequestDto elsewhere = Elevated(record, "failed", "permanent");
        // The settings of this other record are chosen to leave traces: a failed elevation, no
        // agent, a guest's tile. Each trace must be gone after the update.
        elsewhere.Status = QStringLiteral("waiting");
        elsewhere.Agent.reset();
        elsewhere.InvitedBy = QStringLiteral("Zoé");
        // Inverted rather than set, so the flag has to change in both directions across the cases.
        elsewhere.Restarting = !record.Restarting;
        auto updated = Make(elsewhere);
        // Second path: the same record arrives as an update and must give the same labels as a new
        // tile.
        updated->Update(record);
        EXPECT_EQ(Read(*updated), c.Expected);
    }
}

TEST_F(TileTest, PermanentRequestFollowsAdminRequestOverEveryRecord)
{
    int offered = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        auto tile = Make(RecordOf(c));
        // Both offers depend on the same conditions, so they must agree for each record, also when
        // read as properties on the next line.
        EXPECT_EQ(tile->CanRequestPermanent(), tile->CanRequestAdmin());
        EXPECT_EQ(tile->property("CanRequestPermanent"), tile->property("CanRequestAdmin"));
        // Adds 1 when the request is offered and 0 when it is not.
        offered += tile->CanRequestAdmin();
    }
    // Not vacuous: granted control without elevation offers both.
    EXPECT_GE(offered, 2);
}

TEST_F(TileTest, DerivedFlagsOfHostAndGuest)
{
    SupportRequestDto host = Connected();
    host.Control = QStringLiteral("granted");
    // Guest and Linux records are copies of the host's with one change each, so a differing flag
    // can be traced to that change.
    SupportRequestDto guest = host;
    guest.InvitedBy = QStringLiteral("Marc");
    SupportRequestDto linux = host;
    linux.Agent->Platform = QStringLiteral("linux");

    struct Row {
        const char* Name;
        SupportRequestDto Record;
        // The values in the rows follow this order: request control, request admin, screen,
        // colleagues, notes, transfer.
        bool Control, Admin, Screen, Colleagues, Notes, Transfer;
    };
    // Control is already granted, so asking for it again is offered to none of the three. The
    // guest keeps the screen alone, and the Linux agent loses just the administrator request.
    const Row rows[] = {
        { "host", host, false, true, true, true, true, true },
        { "guest", guest, false, false, true, false, false, false },
        { "Linux agent", linux, false, false, true, true, true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        auto tile = Make(row.Record);
        EXPECT_EQ(tile->CanRequestControl(), row.Control);
        EXPECT_EQ(tile->CanRequestAdmin(), row.Admin);
        // No elevation is installed in these records, so there is nothing to upgrade.
        EXPECT_FALSE(tile->CanUpgradeToPermanent());
        EXPECT_EQ(tile->IsScreenAllowed(), row.Screen);
        EXPECT_EQ(tile->ShowsColleagues(), row.Colleagues);
        EXPECT_EQ(tile->ShowsNotes(), row.Notes);
        EXPECT_EQ(tile->CanTransfer(), row.Transfer);
    }

    // A guest is offered no control request even before consent, and no upgrade.
    SupportRequestDto asking = guest;
    // An empty control state means that consent has not been asked for yet, so being a guest is
    // the one thing left that can block the request.
    asking.Control = QString();
    auto tile = Make(asking);
    EXPECT_FALSE(tile->CanRequestControl());
    // The same tile offers the request as soon as the inviter is removed.
    asking.InvitedBy = QString();
    tile->Update(asking);
    EXPECT_TRUE(tile->CanRequestControl());

    // An upgrade needs a service that is installed for one time. The guest setting below then
    // withdraws the offer again.
    SupportRequestDto oneTime = Elevated(host, "installed", "one_time");
    auto upgrading = Make(oneTime);
    EXPECT_TRUE(upgrading->CanUpgradeToPermanent());
    oneTime.InvitedBy = QStringLiteral("Marc");
    upgrading->Update(oneTime);
    EXPECT_FALSE(upgrading->CanUpgradeToPermanent());
    EXPECT_EQ(upgrading->property("InvitedByLabel").toString(), "Invited by Marc");
}

TEST_F(TileTest, CloseLabelFollowsTheConfirmation)
{
    auto tile = Make(Connected());
    Announcements announced(*tile);
    // The first click returns false because it merely arms the confirmation and does not yet
    // confirm.
    EXPECT_FALSE(tile->Confirmation()->Click());
    EXPECT_EQ(tile->CloseLabel(), "Confirm: end the support session");
    EXPECT_EQ(announced.Take(), QStringList { "CloseLabel" });

    // Losing the agent disarms: only the code is left to cancel.
    SupportRequestDto gone = Connected();
    gone.Agent.reset();
    tile->Update(gone);
    // A confirmation armed for ending the session must not carry over to the "Cancel" label that
    // replaces it.
    EXPECT_FALSE(tile->Confirmation()->IsArmed());
    EXPECT_EQ(tile->CloseLabel(), "Cancel");

    // Armed by a first click, it falls back by itself after five seconds.
    SupportRequestDto guest = Connected();
    guest.InvitedBy = QStringLiteral("Marc");
    auto guestTile = Make(guest);
    guestTile->Confirmation()->Click();
    EXPECT_EQ(guestTile->CloseLabel(), "Confirm: leave the support session");
    // No tick is sent to the tile: moving the clock is enough for the label to fall back.
    clock.Advance(std::chrono::seconds(5));
    EXPECT_EQ(guestTile->CloseLabel(), "Leave the support session");
}

TEST_F(TileTest, FixedMembersAndStartingValues)
{
    SupportRequestDto record = Waiting();
    auto tile = Make(record);
    EXPECT_EQ(tile->Id(), RequestId);
    EXPECT_EQ(tile->CreatedAt(), record.CreatedAt);
    EXPECT_FALSE(tile->IsDeviceSession());
    EXPECT_EQ(tile->CodeTitle(), "12 34 56 78");
    // A dash stands in for a user or address that is not known yet.
    EXPECT_EQ(tile->UserLabel(), "—");
    EXPECT_EQ(tile->AddressLabel(), "—");
    EXPECT_TRUE(tile->MatchesSearch());
    EXPECT_EQ(tile->TileIcon(), "cle");
    EXPECT_TRUE(tile->IsCodeTitle());
    // The code can be found with and without its spaces. The double space is the place of the
    // machine name, still empty here; in the device session's key below, "PC-LEA" stands there.
    EXPECT_EQ(tile->SearchKey(), "12 34 56 78 12345678  — —");
    EXPECT_EQ(tile->NoticeName(), "code 12 34 56 78");
    // Building the tile also titles the chat it was given, using the same name as the notices.
    EXPECT_EQ(chat->Title(), "Chat — code 12 34 56 78");
    // There is no agent yet, so nobody could receive a message.
    EXPECT_FALSE(chat->CanChat());
    // The properties must hand out the very objects the tile works with, not others.
    EXPECT_EQ(tile->property("Chat").value<QObject*>(), chat.get());
    EXPECT_EQ(tile->property("Confirmation").value<QObject*>(), tile->Confirmation());
    EXPECT_EQ(tile->property("Colleagues").value<QObject*>(), tile->Colleagues());

    // A code the server did not send as eight digits is shown as it came.
    record.Code = QStringLiteral("12 34");
    // Grouping in pairs applies to eight digits only, so other text is left untouched.
    EXPECT_EQ(Make(record)->CodeTitle(), "12 34");

    // This tile shares the chat with the first one, so the chat's title and state now follow the
    // device session.
    auto device = Make(DeviceSession());
    EXPECT_TRUE(device->IsDeviceSession());
    EXPECT_EQ(device->CodeTitle(), "Permanent");
    EXPECT_EQ(device->TileIcon(), "ecran");
    EXPECT_EQ(device->UserLabel(), "Permanent access");
    EXPECT_EQ(device->AddressLabel(), "203.0.113.7");
    EXPECT_EQ(device->SearchKey(), "Permanent Permanent PC-LEA Permanent access 203.0.113.7");
    EXPECT_EQ(device->NoticeName(), "PC-LEA");
    EXPECT_EQ(chat->Title(), "Chat with PC-LEA (Permanent access)");
    EXPECT_TRUE(chat->CanChat());

    // The agent's members stay while a later record carries no agent.
    SupportRequestDto agentless = DeviceSession();
    agentless.Agent.reset();
    // The machine and user labels outlast the agent, but chatting does not: it depends on an agent
    // being there now, not on a remembered name.
    device->Update(agentless);
    EXPECT_EQ(device->MachineName(), "PC-LEA");
    EXPECT_EQ(device->UserLabel(), "Permanent access");
    EXPECT_EQ(device->TitleLabel(), "Permanent");
    EXPECT_FALSE(chat->CanChat());
}

TEST_F(TileTest, PresenceOfTheAgent)
{
    SupportRequestDto record = Connected();
    auto tile = Make(record);
    EXPECT_EQ(tile->AgentPresenceLabel(), "Online · 203.0.113.7");
    record.Agent->Address = QString();
    tile->Update(record);
    // Without an address the separator is left out too, while the address label falls back on
    // another source.
    EXPECT_EQ(tile->AgentPresenceLabel(), "Online");
    EXPECT_EQ(tile->AddressLabel(), "203.0.113.7"); // the address the code was entered from
    record.Agent->IsOnline = false;
    tile->Update(record);
    EXPECT_EQ(tile->AgentPresenceLabel(), "Offline: the customer's support program is no longer connected.");
    // Being offline adds nothing to the info line, which stays the base text. Restarting, checked
    // next, replaces it.
    EXPECT_EQ(tile->InfoLabel(), tile->InfoBase());
    // The agent is still offline here, so this shows that restarting takes precedence in both
    // labels.
    record.Restarting = true;
    tile->Update(record);
    EXPECT_EQ(tile->AgentPresenceLabel(), "Restarting: the computer comes back by itself (at most 20 minutes).");
    EXPECT_EQ(tile->InfoLabel(), "Restarting: the computer comes back by itself");
}

TEST_F(TileTest, LabelsFollowTheLanguage)
{
    SupportRequestDto record = Elevated(Connected(), "requested", "one_time");
    auto tile = Make(record);
    EXPECT_EQ(tile->PillLabel(), "Remote control");
    Use(AppLanguage::French, "fr-CH");
    // The record is unchanged, yet the update must not leave the English texts in place just
    // because the values behind them are equal.
    tile->Update(record);
    EXPECT_EQ(tile->PillLabel(), "Prise en main");
    EXPECT_EQ(tile->StatusLabel(),
        "Le client a accepté : son écran apparaît dans une fenêtre, où vous avez la main (clavier et souris).");
    // The country code CH is turned into a name in the current language: "Suisse" here,
    // "Switzerland" in the English cases.
    EXPECT_EQ(tile->ClientLocationLabel(), "Client connecté depuis : Suisse");
    EXPECT_EQ(tile->AgentPresenceLabel(), "En ligne · 203.0.113.7");
    EXPECT_EQ(tile->ElevationLabelText(), "Installation en service : accord demandé au client…");
    EXPECT_EQ(tile->ElevationChipLabelText(), "Administrateur : accord demandé…");
    EXPECT_EQ(tile->CloseLabel(), "Terminer");
    // Made of values from the record and the word "code", so it reads the same in French.
    EXPECT_EQ(tile->InfoBase(), "lea · Windows 11 Pro · 203.0.113.7 · code 12 34 56 78");

    // The countdown keeps its invariant digits inside the German sentence.
    Use(AppLanguage::German, "de-CH");
    SupportRequestDto code = Waiting();
    // 4500 / 60 = 75 with nothing left over. Minutes run past 59 without turning into hours, which
    // gives "75:00".
    code.ExpiresInSeconds = 4500;
    auto pending = Make(code);
    EXPECT_EQ(pending->InfoLabel(), "Läuft ab in 75:00 · lesen Sie dem Kunden diesen Code vor");
}
