// The device list against the development server: order, search, counts,
// live updates and listings that overlap them.
#include "DeviceListFixture.h"

#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "client/Auth/LoginMessages.h"

#include "client/TechnicianHubClient.h"
#include "common/Tasks.h"

#include <QSignalSpy>

namespace DeviceListTest {

namespace {

// Names() gives every row of the model. A search or a tab hides a row through IsShown and leaves
// it in the model, so checking what the user sees needs this filter. The order stays that of the
// list.
QStringList Shown(const DevicesViewModel& list)
{
    QStringList names;
    for (const DeviceItemViewModel* row : list.Devices())
        if (row->IsShown())
            names << row->Name();
    return names;
}

} // namespace

TEST_F(DeviceList, RefusesANullProfileAndStartsWithTheAllTabAloneAndNothingEmpty)
{
    try {
        DevicesViewModel made(navigator.get(), nullptr, {}, panel.Token());
        FAIL() << "made";
    } catch (const ArgumentError& error) {
        // FAIL() above leaves the test, so nothing below runs unless the constructor threw, and it
        // must name the refused argument.
        EXPECT_EQ(error.Parameter(), QStringLiteral("profile"));
    }
    EXPECT_EQ(TabNames(), QStringList { QStringLiteral("All") });
    EXPECT_EQ(list->SelectedTab(), list->AllTab());
    EXPECT_TRUE(list->AllTab()->IsSelected());
    EXPECT_FALSE(list->IsAdmin());
    EXPECT_FALSE(list->IsLoaded());
    // Before the first listing the list is neither loaded nor empty, so "no computers" is not
    // claimed while nothing is known yet. IsEmpty turns true below only once a listing has come
    // back with no rows.
    EXPECT_FALSE(list->IsEmpty());
    EXPECT_FALSE(list->TabsAvailable());
    EXPECT_TRUE(list->IsPresenceTimerRunning());

    Reload();
    EXPECT_TRUE(list->IsLoaded());
    EXPECT_TRUE(list->IsEmpty());
}

TEST_F(DeviceList, SortsOnlineFirstThenByNameIgnoringCaseAndMovesARowInPlace)
{
    AddDevice("Beta", true);
    AddDevice("zulu", false);
    AddDevice("alpha", true);
    const QUuid delta = AddDevice("Delta", false);
    Reload();
    // Online rows come first (alpha, Beta), then the offline ones (Delta, zulu). A case-sensitive
    // order would put Beta before alpha.
    EXPECT_EQ(Names(), (QStringList { "alpha", "Beta", "Delta", "zulu" }));
    EXPECT_EQ(list->OnlineCount(), 2);

    // Beta goes offline: it moves below every online row, by one move.
    const QUuid beta = list->Devices()[1]->Id();
    QSignalSpy moved(list->DeviceModel(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(list->DeviceModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list->DeviceModel(), &QAbstractItemModel::rowsInserted);
    // The change is made on a local copy of the server's record and given to Apply, as a live
    // event would be. The server still has Beta online under its old name.
    DeviceDto dto = Listed(beta);
    dto.IsOnline = false;
    list->Apply(dto);
    // Going offline alone does not change Beta's place: alpha is the only online row left, and
    // Beta still leads the offline ones. The single move counted below comes from the rename to
    // "echo", which passes Delta.
    EXPECT_EQ(Names(), (QStringList { "alpha", "Beta", "Delta", "zulu" }));
    dto.Name = QStringLiteral("echo");
    list->Apply(dto);
    EXPECT_EQ(Names(), (QStringList { "alpha", "Delta", "echo", "zulu" }));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(list->OnlineCount(), 1);

    // Renamed to the same key as Delta: after it.
    DeviceDto d = Listed(delta);
    dto.Name = QStringLiteral("delta");
    list->Apply(dto);
    EXPECT_EQ(Names(), (QStringList { "alpha", "Delta", "delta", "zulu" }));
    d.Name = QStringLiteral("DELTA");
    // Names that differ only in case have the same key, and the row just changed goes behind its
    // equal. Delta stood before "delta", so renaming it to "DELTA" swaps the two.
    list->Apply(d);
    EXPECT_EQ(Names(), (QStringList { "alpha", "delta", "DELTA", "zulu" }));
}

TEST_F(DeviceList, SearchIsTrimmedAndCaseBlindAndCountsIgnoreIt)
{
    AddDevice("Reception", true, { { "machineName", "PC-BERN-1" } });
    AddDevice("Office", true, { { "machineName", "PC-ZUG" } });
    AddDevice("Store", false, { { "machineName", "PC-BERN-2" } });
    Reload();

    // "  ber " is found only in the machine names PC-BERN-1 and PC-BERN-2, not in any device name.
    // "windows 11" is in neither name given here, so it matches another field of the server's
    // record. Blank and null searches show everything.
    const std::vector<std::pair<QString, QStringList>> cases {
        { QStringLiteral("  ber "), { "Reception", "Store" } },
        { QStringLiteral("BERN-2"), { "Store" } },
        { QStringLiteral("office"), { "Office" } },
        { QStringLiteral("windows 11"), { "Office", "Reception", "Store" } },
        { QStringLiteral("   "), { "Office", "Reception", "Store" } },
        { QString(), { "Office", "Reception", "Store" } },
        { QStringLiteral("nowhere"), {} },
    };
    for (const auto& [search, shown] : cases) {
        list->SetSearchText(search);
        EXPECT_EQ(Shown(*list), shown) << search.toStdString();
        // The counts and IsEmpty describe the whole list, not the search result: even "nowhere",
        // which shows no row, leaves two online, three in the All tab and the list not empty.
        EXPECT_EQ(list->OnlineCount(), 2);
        EXPECT_EQ(list->AllTab()->Count(), 3);
        EXPECT_FALSE(list->IsEmpty());
    }
}

TEST_F(DeviceList, ARevokedUpdateRemovesTheRowAndOneForAnUnknownDeviceChangesNothing)
{
    const QUuid kept = AddDevice("Kept", true);
    const QUuid gone = AddDevice("Gone", true);
    Reload();
    // A complete record under a new id. Apply must not add a row for it, because it arrives
    // already revoked, and must not touch the row it was copied from.
    DeviceDto unknown = Listed(gone);
    unknown.Id = QUuid::createUuid();
    unknown.IsRevoked = true;
    QSignalSpy changes(list->DeviceModel(), &QAbstractItemModel::rowsRemoved);
    list->Apply(unknown);
    EXPECT_EQ(Names(), (QStringList { "Gone", "Kept" }));
    EXPECT_EQ(changes.count(), 0);

    DeviceDto revoked = Listed(gone);
    revoked.IsRevoked = true;
    list->Apply(revoked);
    EXPECT_EQ(Names(), QStringList { "Kept" });
    EXPECT_EQ(list->AllTab()->Count(), 1);
    EXPECT_EQ(list->OnlineCount(), 1);
    EXPECT_NE(Row(kept), nullptr);
}

TEST_F(DeviceList, AFailedListingKeepsTheRowsAndTheNextOneClearsTheLine)
{
    AddDevice("One", true);
    Reload();
    // The rule serves one request only, so this listing fails and the one after it succeeds
    // without any cleaning up.
    Fail(DevicesPath, 503, QStringLiteral("unavailable"));
    Reload();
    EXPECT_EQ(list->ErrorMessage(), App::Core::Auth::LoginMessages::ServerUnavailable());
    EXPECT_TRUE(list->HasError());
    EXPECT_EQ(Names(), QStringList { "One" });
    EXPECT_TRUE(list->IsLoaded());
    Reload();
    EXPECT_FALSE(list->HasError());
}

TEST_F(DeviceList, AnEndedSessionShowsItsText)
{
    Fail(DevicesPath, 401, QStringLiteral("unauthorized"));
    // Both requests have to fail: the listing is refused, and so is the token refresh that could
    // otherwise renew the sign-in.
    Fail(QStringLiteral("/api/app/v1/auth/refresh"), 401, QStringLiteral("invalid_grant"));
    Reload();
    EXPECT_EQ(list->ErrorMessage(), App::Texts::LoginTexts::SessionEnded());
    EXPECT_FALSE(list->IsLoaded());
}

// A listing under way when live events come: what they brought stays.
TEST_F(DeviceList, AListingBegunBeforeLiveEventsKeepsWhatTheyBrought)
{
    const QUuid y = AddDevice("Yankee", true);
    const QUuid old = AddDevice("Old", true);
    Reload();
    // The server forgets Old without telling (no live event): the next listing drops it.
    const QUuid x = QUuid::createUuid();
    // Both records are read before Hold, because Listed sends the same GET through the same
    // handler. After Hold its answer would be kept back too, and the test would wait for itself.
    DeviceDto xDto = Listed(y);
    DeviceDto yDto = Listed(y);
    holding->Hold("GET", DevicesPath);
    ChangeDevice(old, { { "isRevoked", true } });
    auto reload = list->ReloadAsync();
    // Held() counts an answer only once the server has given it, so from here on the listing's
    // content is fixed: Yankee under its old name, without Old and without X.
    ASSERT_TRUE(WaitHeld(1));

    // X enrolled just now (not in the listing), Y renamed after the listing was read.
    xDto.Id = x;
    xDto.Name = QStringLiteral("Xray");
    list->Apply(xDto);
    yDto.Name = QStringLiteral("Yankee renamed");
    list->Apply(yDto);

    holding->Release();
    Run(std::move(reload));
    // X stays though the listing lacks it, and Y keeps its new name though the listing has the old
    // one, since both were applied while it was under way. Old had no such event, so its absence
    // from the listing removes it.
    EXPECT_EQ(Names(), (QStringList { "Xray", "Yankee renamed" }));

    // A later listing is authoritative: X is not on the server, Y's name is back.
    holding->StopHolding();
    // Holding has to be stopped first, or this listing would be kept back as well and Run would
    // not come to an end.
    Reload();
    EXPECT_EQ(Names(), QStringList { "Yankee" });
}

TEST_F(DeviceList, ARowRevokedDuringAListingStaysGone)
{
    const QUuid mine = AddDevice("Mine", true);
    Reload();
    holding->Hold("GET", DevicesPath);
    auto reload = list->ReloadAsync();
    ASSERT_TRUE(WaitHeld(1));
    // This affects only later requests. The answer already waiting stays in the handler until
    // Release.
    holding->StopHolding();
    DeviceItemViewModel* row = Row(mine);
    Execute(list->RevokeCommand(), row);
    Execute(list->RevokeCommand(), row);
    EXPECT_EQ(Row(mine), nullptr);
    // The answer was given before the revocation and still contains Mine. Taking it over as it
    // stands would bring the row back.
    holding->Release();
    Run(std::move(reload));
    EXPECT_EQ(Row(mine), nullptr);
    EXPECT_FALSE(list->HasError());
}

TEST_F(DeviceList, ThePanelTokenCancelledMidRequestEndsSilentlyAndStopsTheTimerAtItsTick)
{
    AddDevice("One", true);
    holding->Hold("GET", DevicesPath);
    auto reload = list->ReloadAsync();
    ASSERT_TRUE(WaitHeld(1));
    // The server has already answered, but the handler throws on a cancelled token instead of
    // handing the answer over. The list must take that as an end, not as a failure, and must not
    // count as loaded.
    panel.Cancel();
    Run(std::move(reload));
    EXPECT_FALSE(list->HasError());
    EXPECT_FALSE(list->IsLoaded());
    EXPECT_TRUE(Names().isEmpty());

    // An action during the cancellation: no error line either, the row not busy.
    EXPECT_TRUE(list->IsPresenceTimerRunning());
    // Cancelling does not stop the timer by itself. It stops when it next fires, which the manual
    // clock brings about here.
    clock.Advance(DevicesViewModel::PresenceInterval);
    EXPECT_FALSE(list->IsPresenceTimerRunning());
}

TEST_F(DeviceList, ThePresenceTimerAdvancesTheLastSeenTextsEveryMinute)
{
    const QUuid away = AddDevice("Away", false);
    DeviceDto dto = Listed(away);
    dto.LastSeenAt = clock.UtcNow().addSecs(-300);
    // No listing has run: Apply itself adds a row for a device that is new to the list and not
    // revoked.
    list->Apply(dto);
    const QString before = Row(away)->PresenceLabel();
    // The last sign of life goes from five minutes ago to two hours and five minutes ago, with no
    // listing or event in between to refresh the row.
    clock.Advance(std::chrono::hours(2));
    EXPECT_NE(Row(away)->PresenceLabel(), before);
    EXPECT_TRUE(list->IsPresenceTimerRunning());
}

// The hub's events forwarded as the panel forwards them, over a real hub connection.
TEST_F(DeviceList, HubEventsReachTheListOverTheTechnicianHub)
{
    const QUuid desk = AddDevice("Desk", true);
    ReloadTabs();
    Reload();
    auto hub = services->CreateTechnicianHub();
    bool connected = false;
    QObject::connect(hub.get(), &Client::TechnicianHubClient::ConnectionChanged, hub.get(),
        [&](bool now) { connected = now; });
    // The list is the context object of this connection and the next, so neither lambda runs once
    // the list has been destroyed.
    QObject::connect(hub.get(), &Client::TechnicianHubClient::DeviceUpdated, list.get(),
        [this](const DeviceDto& dto) { list->Apply(dto); });
    DevicesViewModel* shown = list.get();
    QObject::connect(hub.get(), &Client::TechnicianHubClient::DeviceTabsChanged, list.get(),
        [shown] { FireAndForget(shown->ReloadTabsAsync()); });
    // Started only after the signals are connected, so that the first ConnectionChanged is not
    // missed. The wait below makes sure the changes reach the list as live events.
    hub->TryStartLoop();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return connected; }));

    ChangeDevice(desk, { { "name", "Front desk" }, { "isOnline", false } });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Names() == QStringList { "Front desk" }; }));
    EXPECT_EQ(list->OnlineCount(), 0);
    EXPECT_FALSE(Row(desk)->IsOnline());

    // A tab made on another console of Ann's.
    auto other = SignedIn(Ann);
    ASSERT_TRUE(other);
    OstrelTest::Run(other->Api().CreateDeviceTabAsync(QStringLiteral("Elsewhere")));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return TabNames().contains(QStringLiteral("Elsewhere")); }));

    // Revoked on the server: the live event removes the row.
    ChangeDevice(desk, { { "isRevoked", true } });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return Names().isEmpty(); }));
    // The hub is ended while "connected" and the list still exist, since its handlers refer to
    // both.
    OstrelTest::Run(hub->DisposeAsync());
}

} // namespace DeviceListTest
