// The personal tabs of the device list against the development server, and
// tab listings that overlap.
#include "DeviceListFixture.h"

#include "App/Ostrel.App/Texts/DevicesTexts.h"

#include <QSignalSpy>

namespace DeviceListTest {

using App::Texts::DevicesTexts;

TEST_F(DeviceList, CreatingATabSelectsItAndCreateAndAddKeepsTheSelection)
{
    const QUuid desk = AddDevice("Desk", true);
    ReloadTabs();
    Reload();
    EXPECT_TRUE(list->TabsAvailable());
    ForgetReceived();

    // A name of blanks only is empty after trimming, so no request is sent.
    list->SetNewTabName(QStringLiteral("   "));
    Execute(list->CreateTabCommand());
    EXPECT_TRUE(Received().isEmpty());

    list->SetNewTabName(QStringLiteral(" Servers "));
    Execute(list->CreateTabCommand());
    // The name is sent trimmed, and the tabs are then listed again, so what is shown afterwards is
    // the server's state.
    EXPECT_EQ(Received(), (QStringList { "POST /me/device-tabs {\"name\":\"Servers\"}", "GET /me/device-tabs" }));
    EXPECT_EQ(TabNames(), (QStringList { "All", "Servers" }));
    EXPECT_EQ(list->SelectedTab(), Tab("Servers"));
    EXPECT_TRUE(Tab("Servers")->IsSelected());
    EXPECT_FALSE(list->AllTab()->IsSelected());
    EXPECT_TRUE(list->NewTabName().isEmpty());
    EXPECT_TRUE(list->IsTabEmpty());
    // Desk is not filed in Servers, so it is hidden while that tab is selected. It remains a row
    // of the list.
    EXPECT_FALSE(Row(desk)->IsShown());

    // This command takes the name from the row's own field, not from the list's. It creates the
    // tab and files the device in it at once, so the count and the check box are already right.
    Row(desk)->SetNewTabName(QStringLiteral("Front"));
    Execute(list->CreateTabWithDeviceCommand(), Row(desk));
    EXPECT_EQ(TabNames(), (QStringList { "All", "Servers", "Front" }));
    EXPECT_EQ(list->SelectedTab(), Tab("Servers"));
    EXPECT_TRUE(Row(desk)->NewTabName().isEmpty());
    EXPECT_EQ(Ticked(desk), QStringList { "Front" });
    EXPECT_EQ(Tab("Front")->Count(), 1);
    EXPECT_EQ(Tab("Servers")->Count(), 0);

    // The pointer is wrapped as a plain QObject*, the same type the fixture's Execute passes.
    // Without the explicit type the variant would hold a DeviceTabViewModel*.
    list->SelectTabCommand()->Execute(QVariant::fromValue<QObject*>(Tab("Front")));
    EXPECT_TRUE(Row(desk)->IsShown());
    EXPECT_FALSE(list->IsTabEmpty());
}

TEST_F(DeviceList, RenameMoveAndDeleteSendWhatTheyShould)
{
    const DeviceTabDto first = CreateTab(QStringLiteral("First"));
    const DeviceTabDto second = CreateTab(QStringLiteral("Second"));
    ReloadTabs();
    EXPECT_EQ(TabNames(), (QStringList { "All", "First", "Second" }));
    // The All tab keeps the first place, so First cannot move left although All stands before it.
    EXPECT_FALSE(Tab("First")->CanMoveLeft());
    EXPECT_TRUE(Tab("First")->CanMoveRight());
    EXPECT_TRUE(Tab("Second")->CanMoveLeft());
    EXPECT_FALSE(Tab("Second")->CanMoveRight());
    list->SelectTab(Tab("First"));
    ForgetReceived();

    // Renaming the All tab or to the same name sends nothing.
    list->AllTab()->SetEditName(QStringLiteral("Everything"));
    Execute(list->RenameTabCommand(), list->AllTab());
    EXPECT_EQ(list->AllTab()->EditName(), QStringLiteral("All"));
    Tab("First")->SetEditName(QStringLiteral(" First "));
    Execute(list->RenameTabCommand(), Tab("First"));
    // The name is compared after trimming, so " First " is no change, and the edit field goes back
    // to the plain name.
    EXPECT_EQ(Tab("First")->EditName(), QStringLiteral("First"));
    EXPECT_TRUE(Received().isEmpty());

    const QString f = first.Id.toString(QUuid::WithoutBraces);
    QSignalSpy moved(list->TabModel(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(list->TabModel(), &QAbstractItemModel::rowsRemoved);
    DeviceTabViewModel* firstTab = Tab("First");
    // Positions count the personal tabs from 0, without the All tab: First goes from 0 to 1,
    // though it ends up third in TabNames(). A null in the body marks the part that is not being
    // changed, here the name and in the rename below the position.
    Execute(list->MoveTabRightCommand(), Tab("First"));
    // Moved in place: the same object, one move, nothing removed.
    EXPECT_EQ(Tab("First"), firstTab);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(Received(),
        (QStringList { "PATCH /me/device-tabs/" + f + " {\"name\":null,\"position\":1}", "GET /me/device-tabs" }));
    EXPECT_EQ(TabNames(), (QStringList { "All", "Second", "First" }));
    // Still selected after moving.
    EXPECT_EQ(list->SelectedTab(), Tab("First"));
    ForgetReceived();

    Tab("First")->SetEditName(QStringLiteral("Primary"));
    Execute(list->RenameTabCommand(), Tab("First"));
    // Only the first request is compared here, the one that carries the change.
    EXPECT_EQ(Received().first(), "PATCH /me/device-tabs/" + f + " {\"name\":\"Primary\",\"position\":null}");
    EXPECT_EQ(TabNames(), (QStringList { "All", "Second", "Primary" }));
    ForgetReceived();

    // Delete: the first click arms, a second within five seconds deletes.
    DeviceTabViewModel* primary = Tab("Primary");
    Execute(list->DeleteTabCommand(), primary);
    EXPECT_EQ(primary->DeleteLabel(), DevicesTexts::ConfirmDeleteTab());
    EXPECT_TRUE(Received().isEmpty());
    // One millisecond past the five seconds, so the arming has run out and the label is back to
    // normal. The next click therefore arms again, and the one after it deletes, as the clock does
    // not move between them.
    clock.Advance(5001ms);
    EXPECT_EQ(primary->DeleteLabel(), DevicesTexts::DeleteTab());
    Execute(list->DeleteTabCommand(), primary);
    Execute(list->DeleteTabCommand(), primary);
    // From here on "primary" is not used any more: its tab has left the list.
    EXPECT_EQ(Received().first(), "DELETE /me/device-tabs/" + f);
    EXPECT_EQ(TabNames(), (QStringList { "All", "Second" }));
    // The selected tab went: the All tab is selected.
    EXPECT_EQ(list->SelectedTab(), list->AllTab());
    EXPECT_TRUE(list->AllTab()->IsSelected());
    (void)second;
}

TEST_F(DeviceList, ARefusedFilingFollowsTheServerAndTheTabLimitIsNamed)
{
    const QUuid desk = AddDevice("Desk", true);
    const DeviceTabDto tab = CreateTab(QStringLiteral("Site"));
    ReloadTabs();
    Reload();
    ASSERT_EQ(Row(desk)->TabChoices().size(), 1);

    // The computer was removed meanwhile: the filing is refused, the box follows the server.
    ChangeDevice(desk, { { "isRevoked", true } });
    Row(desk)->TabChoices()[0]->SetIsChecked(true);
    // Ticking the box starts the filing without returning a task to wait for, so the test watches
    // for its effects: first the error line, then the box cleared again.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return list->HasError(); }));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::TabOrDeviceGone());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Ticked(desk).isEmpty(); }));

    // Site is the first tab, so the loop starts at 1: with a limit of 30 it adds 29 more. They are
    // created past the list, which is not reloaded and does not know of them.
    for (int i = 1; i < DevicesViewModel::MaxTabs; ++i)
        CreateTab(QStringLiteral("Tab %1").arg(i));
    list->SetNewTabName(QStringLiteral("One more"));
    Execute(list->CreateTabCommand());
    EXPECT_EQ(list->ErrorMessage(), QStringLiteral("30 tabs at most: delete one before creating another."));
    // After a refusal the typed name stays in the field for another attempt. After a success it is
    // cleared.
    EXPECT_EQ(list->NewTabName(), QStringLiteral("One more"));
    (void)tab;
}

TEST_F(DeviceList, AListingOfTabsThatTheServerDoesNotOfferHidesThemWithoutAnError)
{
    const QUuid desk = AddDevice("Desk", true);
    File(CreateTab(QStringLiteral("Site")).Id, desk);
    ReloadTabs();
    Reload();
    list->SelectTab(Tab("Site"));
    ASSERT_EQ(Ticked(desk), QStringList { "Site" });

    // The rule is limited to GET, so it meets the listing of the tabs and not their creation,
    // which uses the same path.
    Fail(TabsPath, 404, QStringLiteral("not_found"), "GET");
    ReloadTabs();
    // A 404 means the server has no tabs to offer: they are hidden with no error line. Site was
    // selected, so the selection falls back to All, and the rows lose their check boxes.
    EXPECT_FALSE(list->TabsAvailable());
    EXPECT_FALSE(list->HasError());
    EXPECT_EQ(TabNames(), QStringList { "All" });
    EXPECT_EQ(list->SelectedTab(), list->AllTab());
    EXPECT_TRUE(Row(desk)->TabChoices().isEmpty());
    EXPECT_FALSE(Row(desk)->HasTabChoices());

    Fail(TabsPath, 503, QStringLiteral("x"), "GET");
    ReloadTabs();
    // Any status does not count as "not offered": a 503 is a failure and is shown as one.
    EXPECT_TRUE(list->HasError());
}

// Two listings of the tabs overlap; whichever ends first, the newer state stays.
TEST_F(DeviceList, AnOlderTabListingThatEndsLateDoesNotUndoANewerOne)
{
    for (const bool olderFirst : { true, false }) {
        SCOPED_TRACE(olderFirst ? "older first" : "newer first");
        // Each round gets a new list, but the server keeps its tabs, so the second round starts
        // with the tab made in the first. That is why "before" is read again each time.
        MakeList();
        ReloadTabs();
        const QStringList before = TabNames();
        holding->Hold("GET", TabsPath);
        auto older = list->ReloadTabsAsync();
        ASSERT_TRUE(WaitHeld(1));
        // Created after the older listing was answered and before the newer one begins, so only
        // the newer answer contains it. It is a POST, which the handler does not hold although the
        // path is the same.
        CreateTab(QStringLiteral("New %1").arg(olderFirst));
        auto newer = list->ReloadTabsAsync();
        ASSERT_TRUE(WaitHeld(2));
        holding->StopHolding();
        // Answers wait in order of arrival: the older is at 0, the newer at 1. Once one is
        // released the other is at 0, so the next line fits both rounds.
        holding->Release(olderFirst ? 0 : 1);
        holding->Release(0);
        Run(std::move(older));
        Run(std::move(newer));
        QStringList expected = before;
        expected << QStringLiteral("New %1").arg(olderFirst);
        // When the newer listing ends first, the older one still comes in afterwards without the
        // new tab and must be dropped.
        EXPECT_EQ(TabNames(), expected);
    }
}

// The panel lists tabs and then devices; this list may also see devices
// first: the same rows and check boxes either way.
TEST_F(DeviceList, BothReloadOrdersLeaveTheSameRowsAndCheckBoxes)
{
    const QUuid desk = AddDevice("Desk", true);
    const QUuid lab = AddDevice("Lab", false);
    const DeviceTabDto site = CreateTab(QStringLiteral("Site"));
    CreateTab(QStringLiteral("Servers"));
    File(site.Id, desk);

    struct Seen {
        QStringList names;
        QStringList desk;
        QStringList lab;
        QStringList tabs;
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [&] { return Seen { Names(), Ticked(desk), Ticked(lab), TabNames() }; };

    ReloadTabs();
    Reload();
    // A copy of the texts and not of the rows, because MakeList destroys this list before the
    // comparison.
    const Seen tabsFirst = seen();
    MakeList();
    // No tabs are known yet at this point, so the check boxes can only be filled in when the tabs
    // arrive.
    Reload();
    ReloadTabs();
    const Seen devicesFirst = seen();
    // The expected values are checked as well as the equality, since two orders with the same
    // wrong result would also be equal.
    EXPECT_EQ(tabsFirst.names, (QStringList { "Desk", "Lab" }));
    EXPECT_EQ(tabsFirst.desk, QStringList { "Site" });
    EXPECT_TRUE(tabsFirst.lab.isEmpty());
    EXPECT_TRUE(tabsFirst == devicesFirst);
    EXPECT_EQ(devicesFirst.desk, QStringList { "Site" });
    EXPECT_EQ(devicesFirst.tabs, (QStringList { "All", "Site", "Servers" }));
}

} // namespace DeviceListTest
