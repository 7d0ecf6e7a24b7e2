/*
 * Drives a device row's tab ticks and the tab view models directly, with a manual clock and no
 * window. The fixture builds one All tab and three personal tabs; a row turns the personal ones
 * into choices through SetTabs and reports a later tick through the filing callback. That callback
 * writes to the same log as the property signal, so a test can check which came first. The
 * remaining tests call Update, the setters and the delete confirmation on a tab and compare what
 * it announces.
 */
#include "App/Ostrel.App/ViewModels/Confirmation.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabChoice.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"

#include "DevicesFixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace DevicesTest;
using Ostrel::App::ViewModels::DeviceItemViewModel;
using Ostrel::App::ViewModels::DeviceTabChoice;
using Ostrel::App::ViewModels::DeviceTabViewModel;
using Ostrel::Contracts::App::DeviceTabDto;
using OstrelTest::ManualClock;

namespace {

const QUuid OtherDevice = QUuid::fromString(QStringLiteral("{4d3c2b1a-0000-4000-8000-00000000d002}"));

// The device list is taken by value so that it can be moved into the record.
DeviceTabDto TabDto(const QUuid& id, const char* name, int position, QList<QUuid> devices)
{
    return { id, QString::fromUtf8(name), position, std::move(devices) };
}

class DeviceTabs : public AppCoreTest::CultureTest {
protected:
    // The All tab, then three personal tabs; the row's computer is in the first and the last.
    void SetUp() override
    {
        CultureTest::SetUp();
        // The order matters to the tests: tabs[0] is All, which has no id, followed by Servers,
        // Site B and Front at 1 to 3.
        tabs.push_back(std::make_unique<DeviceTabViewModel>(std::nullopt, QStringLiteral("All"), clock));
        const DeviceTabDto dtos[] = { TabDto(QUuid::createUuid(), "Servers", 0, { DeviceId, OtherDevice }),
            TabDto(QUuid::createUuid(), "Site B", 1, { OtherDevice }),
            TabDto(QUuid::createUuid(), "Front", 2, { DeviceId }) };
        for (const DeviceTabDto& dto : dtos) {
            tabs.push_back(std::make_unique<DeviceTabViewModel>(dto.Id, dto.Name, clock));
            // The constructor gets only id, name and clock, so position and devices arrive here.
            // The 3 counts personal tabs, leaving out All.
            tabs.back()->Update(dto, 3);
        }
    }

    // The pointers are borrowed: the fixture's vector keeps ownership, and a row local to a test
    // is gone before it.
    QList<DeviceTabViewModel*> All() const
    {
        QList<DeviceTabViewModel*> list;
        for (const auto& tab : tabs)
            list.append(tab.get());
        return list;
    }

    // The defaulted comparison lets a test check a whole vector of filings at once, including
    // their order.
    struct Filed {
        QString Tab;
        bool Checked;
        // What the choice's own property says while the callback runs.
        bool Seen;
        bool operator==(const Filed&) const = default;
    };

    // The callback captures the fixture and only records, so choices fetched before a tick are not
    // rebuilt by it.
    DeviceTabChoice::FilingCallback Record()
    {
        return [this](DeviceTabChoice& choice, bool checked) {
            filed.push_back({ choice.Name(), checked, choice.IsChecked() });
            log << QStringLiteral("filed");
        };
    }

    // Declared before the tabs, so it is destroyed after the view models that were constructed
    // with it.
    ManualClock clock;
    std::vector<std::unique_ptr<DeviceTabViewModel>> tabs;
    std::vector<Filed> filed;
    QStringList log;
};

// Gives one string in choice order, such as "+Servers -Site B +Front", and an empty one for a row
// without choices.
QString Ticks(const DeviceItemViewModel& row)
{
    QStringList ticks;
    for (const DeviceTabChoice* choice : row.TabChoices())
        ticks << (choice->IsChecked() ? u'+' : u'-') + choice->Name();
    return ticks.join(u' ');
}

} // namespace

TEST_F(DeviceTabs, SetTabsBuildsOneTickPerPersonalTabWithoutFiling)
{
    DeviceItemViewModel row(OnlineDevice(), false, Me, clock);
    EXPECT_FALSE(row.HasTabChoices());
    Announcements announced(row);
    row.SetTabs(All(), Record());
    EXPECT_EQ(Ticks(row), "+Servers -Site B +Front");
    EXPECT_TRUE(filed.empty());
    EXPECT_EQ(announced.Take(), QStringList({ "-HasTabChoices", "HasTabChoices" }));
    EXPECT_EQ(row.TabChoiceModel()->Count(), 3);
    for (const DeviceTabChoice* choice : row.TabChoices())
        EXPECT_EQ(choice->DeviceId(), DeviceId);
    // All gets no choice, so choice 1 belongs to tabs[2], Site B.
    EXPECT_EQ(row.TabChoices()[1]->TabId(), *tabs[2]->Id());

    // Only the All tab, or none: no choices.
    row.SetTabs({ tabs[0].get() }, Record());
    EXPECT_EQ(Ticks(row), "");
    EXPECT_FALSE(row.HasTabChoices());
    row.SetTabs({}, Record());
    EXPECT_FALSE(row.HasTabChoices());
    EXPECT_TRUE(filed.empty());
}

TEST_F(DeviceTabs, ALaterTickOrUntickFilesOnceBeforeItIsAnnounced)
{
    DeviceItemViewModel row(OnlineDevice(), false, Me, clock);
    row.SetTabs(All(), Record());
    DeviceTabChoice* siteB = row.TabChoices()[1];
    DeviceTabChoice* servers = row.TabChoices()[0];
    QObject::connect(siteB, &DeviceTabChoice::PropertyChanged, [this](const QString& name) { log << name; });
    QSignalSpy checkedChanged(siteB, &DeviceTabChoice::IsCheckedChanged);

    siteB->SetIsChecked(true);
    EXPECT_EQ(log, QStringList({ "filed", "IsChecked" }));
    EXPECT_EQ(checkedChanged.count(), 1);
    // Setting the value it already has must not file again, hence a single Site B entry below.
    siteB->SetIsChecked(true);
    // Writing through the property system by name must file just as the setter does.
    servers->setProperty("IsChecked", false);
    EXPECT_EQ(filed, (std::vector<Filed> { { "Site B", true, true }, { "Servers", false, false } }));
}

TEST_F(DeviceTabs, ARebuildFromInsideAFilingIsSafe)
{
    // A listing that answers at once rebuilds the choices while the tick that
    // asked for it is still running.
    DeviceItemViewModel row(OnlineDevice(), false, Me, clock);
    int filings = 0;
    // A named variable captured by reference, because the callback has to hand itself to the
    // rebuilt choices.
    DeviceTabChoice::FilingCallback refile = [&](DeviceTabChoice&, bool) {
        ++filings;
        // The tab must hold the computer before the rebuild, or the new Site B choice would come
        // back unticked.
        tabs[2]->Update(TabDto(*tabs[2]->Id(), "Site B", 1, { OtherDevice, DeviceId }), 3);
        row.SetTabs(All(), refile);
    };
    row.SetTabs(All(), refile);
    // Becomes null when the choice is destroyed, so its lifetime can be checked without touching
    // freed memory.
    QPointer<DeviceTabChoice> ticked = row.TabChoices()[1];
    QSignalSpy announced(ticked.data(), &DeviceTabChoice::IsCheckedChanged);
    ticked->SetIsChecked(true);
    EXPECT_EQ(filings, 1);
    EXPECT_EQ(Ticks(row), "+Servers +Site B +Front");
    // The old choice lived to announce its tick, and goes at the next turn of the loop.
    ASSERT_TRUE(ticked);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_FALSE(row.TabChoices().contains(ticked.data()));
    // No event loop runs here, so the pending deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ticked);
}

TEST_F(DeviceTabs, TheAllTabAndPersonalTabs)
{
    const DeviceTabViewModel& all = *tabs[0];
    EXPECT_TRUE(all.IsAll());
    EXPECT_FALSE(all.IsOwn());
    EXPECT_EQ(all.Name(), "All");
    EXPECT_EQ(all.EditName(), "All");
    EXPECT_TRUE(all.DeviceIds().isEmpty());
    EXPECT_TRUE(tabs[1]->IsOwn());
    EXPECT_EQ(tabs[1]->DeviceIds(), QSet<QUuid>({ DeviceId, OtherDevice }));

    struct Case {
        int Position;
        int TabCount;
        bool Left;
        bool Right;
    };
    // Left needs a position above 0, right a position below the count minus 1: of 3 tabs, position
    // 1 moves both ways and position 2 only left.
    const Case cases[] = { { 0, 1, false, false }, { 0, 3, false, true }, { 1, 3, true, true }, { 2, 3, true, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Position << " of " << c.TabCount);
        DeviceTabViewModel tab(QUuid::createUuid(), QStringLiteral("Servers"), clock);
        tab.Update(TabDto(*tab.Id(), "Servers", c.Position, {}), c.TabCount);
        EXPECT_EQ(tab.CanMoveLeft(), c.Left);
        EXPECT_EQ(tab.CanMoveRight(), c.Right);
        EXPECT_EQ(tab.Position(), c.Position);
    }
}

TEST_F(DeviceTabs, UpdateKeepsAHalfTypedEditName)
{
    DeviceTabViewModel& tab = *tabs[1];
    tab.SetEditName(QStringLiteral("Serv"));
    Announcements announced(tab);
    // The name is unchanged, so the edit text survives. Moving from 0 to 1 turns CanMoveLeft true,
    // while CanMoveRight stays true and is not announced.
    tab.Update(TabDto(*tab.Id(), "Servers", 1, { OtherDevice }), 3);
    EXPECT_EQ(tab.EditName(), "Serv");
    EXPECT_EQ(tab.DeviceIds(), QSet<QUuid>({ OtherDevice }));
    EXPECT_EQ(announced.Take(), QStringList({ "-CanMoveLeft", "CanMoveLeft" }));

    // A real rename replaces the half-typed text; the position stays 1, so no move property is
    // announced.
    tab.Update(TabDto(*tab.Id(), "Server room", 1, {}), 3);
    EXPECT_EQ(tab.Name(), "Server room");
    EXPECT_EQ(tab.EditName(), "Server room");
    EXPECT_TRUE(tab.DeviceIds().isEmpty());
    EXPECT_EQ(announced.Take(), QStringList({ "-Name", "Name", "-EditName", "EditName" }));
}

TEST_F(DeviceTabs, CountSelectionAndTheDeleteConfirmation)
{
    DeviceTabViewModel& tab = *tabs[1];
    Announcements announced(tab);
    tab.SetCount(4);
    tab.SetCount(4);
    tab.SetSelected(true);
    tab.SetSelected(true);
    EXPECT_EQ(announced.Take(), QStringList({ "-Count", "Count", "-IsSelected", "IsSelected" }));

    QSignalSpy label(&tab, &DeviceTabViewModel::DeleteLabelChanged);
    EXPECT_EQ(tab.DeleteLabel(), "Delete tab");
    // The first click only arms and returns false; a second one while armed returns true.
    EXPECT_FALSE(tab.DeleteConfirmation().Click());
    EXPECT_EQ(tab.DeleteLabel(), "Confirm: delete tab");
    clock.Advance(std::chrono::milliseconds(4900));
    EXPECT_TRUE(tab.DeleteConfirmation().Click());
    EXPECT_EQ(tab.DeleteLabel(), "Delete tab");
    tab.DeleteConfirmation().Click();
    tab.DeleteConfirmation().Disarm();
    EXPECT_EQ(tab.DeleteLabel(), "Delete tab");
    // Four changes: armed, confirmed, armed again, disarmed.
    EXPECT_EQ(label.count(), 4);
    EXPECT_EQ(announced.Take(), QStringList({ "DeleteLabel", "DeleteLabel", "DeleteLabel", "DeleteLabel" }));
}
