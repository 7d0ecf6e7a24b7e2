// The device access window offscreen over its view model on the development
// server in this process: Ann, an administrator who may change access (or,
// where a test says so, only read it); Carl, another technician. The window
// is driven by mouse clicks and keys; answers held in the client stand for
// operations under way.
#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "App/Ostrel.App/Views/Devices/DeviceAccessWindow.h"
#include "contracts/App/DeviceAccessApi.h"
#include "devices/DeviceListFixture.h"
#include "views/ViewPictures.h"

#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

// Statically linked QML plugins are dropped by the linker unless something refers to them. The
// imports stand at global scope because the macro declares a symbol defined elsewhere, which would
// be a different one inside a namespace.
Q_IMPORT_QML_PLUGIN(Ostrel_App_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Ostrel_App_Views_DevicesPlugin)

namespace {

using namespace DeviceListTest;
using Ostrel::App::Texts::DeviceAccessTexts;
using Ostrel::App::Views::DeviceAccessWindow;

// The full path as the server sees it, used to hold requests. The recorded request lines leave out
// the /api/app/v1 prefix, which is why expectations read "GET /device-access".
const QString AccessPath = QStringLiteral("/api/app/v1/device-access");
const QString Carl = QStringLiteral("carl@ostrel.test");

// Joins three things: the server and client of the base fixture, the view model in access, and the
// window shown over it. Tests usually prepare groups and devices through the API, then call Open,
// act through Click and Type, wait with WaitIdle, and compare what is on screen with the view
// model and the recorded requests. Data has to be in place before Open, because showing the window
// triggers the load.
class AccessWindow : public DeviceListTest::DeviceList {
protected:
    QString AnnRole() const override { return QStringLiteral("OrganizationAdmin"); }
    // Kept apart from the role so that ReadOnlyAccessWindow can turn off just this permission
    // while Ann stays an administrator.
    bool AnnEditsAccess() const override { return true; }

    void SetUp() override
    {
        // The base comes first, since Seed and list below depend on it; the themes must be started
        // on the engine before a window is created from it.
        DeviceListTest::DeviceList::SetUp();
        ViewTest::StartThemes(application, engine);
        carlId = QUuid::fromString(QString::fromStdString(Seed(Carl, "Carl Moss", QStringLiteral("Technician"))["id"]));
        access = list->OpenAccess().ViewModel;
    }

    void TearDown() override
    {
        // An operation left running would resume on a view model that is gone.
        holding->StopHolding();
        // Holding is switched off before the release, so that requests sent as a result of the
        // released answers are not held in turn and the wait below can end.
        holding->ReleaseAll();
        // access is still null if the set-up stopped before it was assigned.
        if (access)
            OstrelTest::WaitUntil([&] { return !access->IsBusy(); });
        // The window goes while its view model and engine still exist, as its bindings refer to
        // both; the base tear-down follows at the very end.
        window.reset();
        // Delegates and replaced editors go by deleteLater, before the engine does.
        QCoreApplication::processEvents();
        // processEvents alone does not carry out deleteLater outside a running event loop, so
        // these deletions are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DeviceListTest::DeviceList::TearDown();
    }

    // Opens the window and, unless the load is held, waits for its state.
    void Open(bool waitForState = true)
    {
        // A test may call Open again after resetting the window; the window then uses whatever
        // access points to at that moment.
        window = DeviceAccessWindow::Create(engine, access);
        ASSERT_TRUE(window);
        window->show();
        QCoreApplication::processEvents();
        if (waitForState) {
            // A finished load shows as intake choices or as an error. The choices are a usable
            // sign even without groups, because "no group" is itself a choice.
            ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !access->IntakeChoices().isEmpty() || access->HasError(); }));
        }
        Settle();
    }

    static void Settle()
    {
        // Handling one round of events can post further ones, for example when a binding changes
        // the layout, so several rounds are run. This does not wait for the server; WaitIdle does.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Until the server's answer to the window's operation is in and shown.
    void WaitIdle()
    {
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return !access->IsBusy(); }));
        Settle();
    }

    // Searches the visual tree breadth first and returns the match nearest the root, or null.
    // Hidden items are found as well, which is why tests wrap the result in Shown where visibility
    // matters.
    QQuickItem* FindItem(const std::function<bool(QQuickItem*)>& match) const
    {
        QList<QQuickItem*> pending { window->contentItem() };
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (match(item))
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }
    // A button or check box of that text.
    QQuickItem* Button(const QString& text) const
    {
        // Types are checked by class name through the meta-object, as the control classes are
        // private to Qt. The check covers derived types, so buttons and check boxes both match.
        return FindItem([&](QQuickItem* item) {
            return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
        });
    }
    QQuickItem* Text(const QString& text) const
    {
        return FindItem(
            [&](QQuickItem* item) { return item->inherits("QQuickText") && item->property("text").toString() == text; });
    }
    QQuickItem* TextBox(const std::function<bool(QQuickItem*)>& match) const
    {
        return FindItem([&](QQuickItem* item) { return item->inherits("QQuickTextField") && match(item); });
    }
    // The two text boxes are told apart by their placeholder: this one carries the new-group text,
    // while NameBox takes the first box without any. Giving the name box a placeholder would make
    // that lookup fail.
    QQuickItem* NewGroupBox() const
    {
        const QString placeholder = DeviceAccessTexts::NewGroupPlaceholder();
        return TextBox([&](QQuickItem* box) { return box->property("placeholderText").toString() == placeholder; });
    }
    QQuickItem* NameBox() const
    {
        return TextBox([](QQuickItem* box) { return box->property("placeholderText").toString().isEmpty(); });
    }
    QQuickItem* Combo() const
    {
        return FindItem([](QQuickItem* item) { return item->inherits("QQuickComboBox"); });
    }
    QQuickItem* GroupList() const
    {
        // The editor shows lists too, so the group list is recognised by its model and not by its
        // type alone.
        return FindItem([this](QQuickItem* item) {
            return item->inherits("QQuickListView") && item->property("model").value<QObject*>() == access->GroupModel();
        });
    }
    static QQuickItem* Detail(QQuickItem* check)
    {
        // Found by object name anywhere below the check box; the second line of a technician or
        // computer entry carries this name.
        return check ? check->findChild<QQuickItem*>(QStringLiteral("CheckBoxDetail")) : nullptr;
    }

    // Reads the view model, not the window, so a test can confirm that a click got through to it.
    // An unknown label is recorded as a failure, since a plain false would satisfy a test
    // expecting the box to be unticked.
    static bool Ticked(const QList<AccessCheck*>& checks, const QString& label)
    {
        for (const AccessCheck* check : checks)
            if (check->Label() == label)
                return check->IsChecked();
        ADD_FAILURE() << "no " << label.toStdString();
        return false;
    }

    // isVisible already takes hidden parents into account, and the width rules out items collapsed
    // by a layout. Null counts as not shown, so an item that was never created and one that is
    // hidden read the same.
    static bool Shown(const QQuickItem* item) { return item && item->isVisible() && item->width() > 0; }
    // isEnabled includes the parents, so a control inside a disabled panel reads as disabled too.
    static bool Enabled(const QQuickItem* item) { return item && item->isEnabled(); }

    void Click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        // Rows and columns place their items when polished, before a frame:
        // a frame first, so that the click lands where a user would see the item.
        window->grabWindow();
        ASSERT_TRUE(Shown(item));
        // The click goes to the centre of the item in window coordinates and is sent to the
        // window, so Qt's own hit testing picks the receiver.
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
        Settle();
    }
    void Type(QQuickItem* box, const QString& text)
    {
        ASSERT_TRUE(box);
        // Key events sent to the window reach the item with active focus, so the box has to hold
        // it first.
        box->forceActiveFocus();
        // typed at the end, as after a click behind the text
        QTest::keyClick(window.get(), Qt::Key_End);
        // Each character travels as the text of the key event, so no key code is needed; typing "
        // team" into "Sales" gives "Sales team".
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, window.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        Settle();
    }
    // Picks out reads and writes of the access state, sub-paths such as /mode and /intake
    // included; creating a group is a POST and is left out.
    QStringList AccessRequests()
    {
        QStringList lines;
        for (const QString& line : Received())
            if (line.startsWith(QStringLiteral("GET /device-access")) || line.startsWith(QStringLiteral("PUT /device-access")))
                lines << line;
        return lines;
    }

    // Creates the group directly through the API, so a test can have data ready without going
    // through the window, and returns the id for later calls.
    QUuid Group(const char* name, bool all = false)
    {
        return OstrelTest::Run(services->Api().CreateDeviceGroupAsync(QString::fromLatin1(name), all)).Id;
    }
    // The request carries the name as well as both id lists, so callers repeat the current name
    // when they only want to set members and computers.
    void SaveGroup(const QUuid& id, const QString& name, QList<QUuid> members, QList<QUuid> devices)
    {
        Contracts::App::SaveDeviceGroupRequest request;
        request.Name = name;
        request.MemberIds = members;
        request.DeviceIds = devices;
        OstrelTest::Run(services->Api().SendAsync<Contracts::App::DeviceAccessImpactDto>(
            "PUT", Contracts::App::DeviceAccessApi::GroupPath(id), {}, request));
    }
    // Turns group mode on. From then on membership decides who reaches a computer, so taking Carl
    // out of a group counts as a loss, and the mode button offers to open access to all.
    void Restrict() { OstrelTest::Run(services->Api().SetDeviceAccessModeAsync(true, false)); }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    // Declared before window, so that even without the reset in TearDown the window would be
    // destroyed first.
    QQmlEngine engine;
    QUuid carlId;
    // Not deleted by the fixture. Tests that need a fresh view model clear it with
    // list->SetAccess(nullptr) and take the next one from OpenAccess.
    DeviceAccessViewModel* access = nullptr;
    std::unique_ptr<DeviceAccessWindow> window;
};

class ReadOnlyAccessWindow : public AccessWindow {
protected:
    bool AnnEditsAccess() const override { return false; }
};

TEST_F(AccessWindow, UntilTheFirstStateTheModeButtonsHideAndTheReadOnlyBannerShows)
{
    // The hold is set before Open, because the load starts as soon as the window is shown.
    holding->Hold("GET", AccessPath);
    Open(false);
    ASSERT_TRUE(WaitHeld(1));
    Settle();
    EXPECT_EQ(window->title(), "Access groups");
    EXPECT_FALSE(Shown(Button(DeviceAccessTexts::EnableGroups())));
    // Until the server has said that editing is allowed, the window treats the account as
    // read-only, so no button can be used on a state not yet known.
    EXPECT_TRUE(Shown(Text(DeviceAccessTexts::ReadOnly())));
    EXPECT_FALSE(Enabled(NewGroupBox()));

    holding->StopHolding();
    holding->ReleaseAll();
    // Waits for CanEdit, as the checks below depend on the permission and not merely on the answer
    // having arrived.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return access->CanEdit(); }));
    Settle();
    EXPECT_TRUE(Shown(Button(DeviceAccessTexts::EnableGroups())));
    EXPECT_FALSE(Shown(Text(DeviceAccessTexts::ReadOnly())));
    EXPECT_TRUE(Enabled(NewGroupBox()));
}

TEST_F(AccessWindow, WithNoGroupOnlyTheHintShowsAndTheIntakeStillOffersNoGroup)
{
    Open();
    EXPECT_TRUE(Shown(Text(DeviceAccessTexts::NoGroupHint())));
    EXPECT_FALSE(Shown(NameBox()));
    EXPECT_FALSE(Shown(Text(DeviceAccessTexts::Devices())));
    ASSERT_TRUE(GroupList());
    EXPECT_EQ(GroupList()->property("count").toInt(), 0);
    QQuickItem* combo = Combo();
    ASSERT_TRUE(combo);
    // The single entry is "no group", so the combo box is never empty and the intake can still be
    // saved.
    EXPECT_EQ(combo->property("count").toInt(), 1);
    EXPECT_EQ(combo->property("displayText").toString(), DeviceAccessTexts::IntakeNone());
}

TEST_F(ReadOnlyAccessWindow, AReadOnlyAccountSeesTheBannerAndNoModeButtons)
{
    Open();
    EXPECT_TRUE(access->IsReadOnly());
    // Open also returns when loading fails; this makes sure that the banner comes from the
    // account's rights and not from an error.
    EXPECT_FALSE(access->HasError());
    EXPECT_TRUE(Shown(Text(DeviceAccessTexts::ReadOnly())));
    EXPECT_FALSE(Shown(Button(DeviceAccessTexts::EnableGroups())));
    EXPECT_FALSE(Enabled(NewGroupBox()));
    EXPECT_FALSE(Enabled(Button(DeviceAccessTexts::SaveIntake())));
}

TEST_F(AccessWindow, TheEditorListsComputersInOneOrTwoLinesAndHidesTheTechniciansForAll)
{
    const QUuid reception = AddDevice("RECEPTION", true);
    const QUuid accounting = AddDevice("Accounting", true);
    const QUuid sales = Group("Sales");
    SaveGroup(sales, QStringLiteral("Sales"), { carlId }, { reception, accounting });
    Open();
    EXPECT_FALSE(Shown(Text(DeviceAccessTexts::NoGroupHint())));
    // The first group is selected without a click, so its editor is filled as soon as the state is
    // in.
    EXPECT_EQ(NameBox()->property("text").toString(), "Sales");
    EXPECT_EQ(GroupList()->property("count").toInt(), 1);
    EXPECT_EQ(GroupList()->property("currentIndex").toInt(), 0);

    // A computer named as its machine: one line; otherwise the machine under it.
    ASSERT_TRUE(Shown(Button("RECEPTION")));
    EXPECT_FALSE(Shown(Detail(Button("RECEPTION"))));
    ASSERT_TRUE(Shown(Detail(Button("Accounting"))));
    EXPECT_EQ(Detail(Button("Accounting"))->property("text").toString(), "ACCOUNTING");
    EXPECT_TRUE(Button("Accounting")->property("checked").toBool());
    ASSERT_TRUE(Shown(Button("Carl Moss")));
    EXPECT_EQ(Detail(Button("Carl Moss"))->property("text").toString(), Carl);
    EXPECT_FALSE(Shown(Text(DeviceAccessTexts::AllTechniciansHint())));

    // All technicians ticked: the hint in place of the technician list.
    Click(Button(DeviceAccessTexts::AllTechniciansFuture()));
    // The editor's check box and the one for a new group have different labels, so Button finds
    // the right one although both are in the window.
    EXPECT_TRUE(access->Editor()->AllTechnicians());
    EXPECT_FALSE(Shown(Button("Carl Moss")));
    EXPECT_TRUE(Shown(Text(DeviceAccessTexts::AllTechniciansHint())));
    Click(Button(DeviceAccessTexts::AllTechniciansFuture()));
    EXPECT_FALSE(access->Editor()->AllTechnicians());
    // Unticking brings the list back, so the hint replaces it only for as long as the box is
    // ticked.
    EXPECT_TRUE(Shown(Button("Carl Moss")));
}

TEST_F(AccessWindow, WhileAnOperationRunsOnlyTheEditorsButtonsStayEnabled)
{
    // A group must exist, or the editor with its Save and Delete buttons would not be shown at
    // all.
    Group("Sales");
    Open();
    const QString toggle = DeviceAccessTexts::EnableGroups();
    const QString cancel = DeviceAccessTexts::Cancel();
    EXPECT_FALSE(Shown(Button(cancel)));
    // Only the mode change is held, and only after Open, so the window is fully loaded when the
    // operation starts.
    holding->Hold("PUT", AccessPath + "/mode");
    Click(Button(toggle));
    ASSERT_TRUE(WaitHeld(1));
    Settle();
    EXPECT_TRUE(access->IsBusy());
    EXPECT_FALSE(Enabled(Button(toggle)));
    EXPECT_FALSE(Enabled(Button(DeviceAccessTexts::Create())));
    EXPECT_FALSE(Enabled(Button(DeviceAccessTexts::SaveIntake())));
    EXPECT_TRUE(Enabled(Button(DeviceAccessTexts::Save())));
    EXPECT_TRUE(Enabled(Button(DeviceAccessTexts::DeleteGroup())));

    holding->StopHolding();
    holding->ReleaseAll();
    WaitIdle();
    // The change waits for its confirmation: Cancel beside "Confirm".
    ASSERT_TRUE(access->IsModeConfirming());
    EXPECT_TRUE(Shown(Button(cancel)));
    EXPECT_TRUE(Shown(Button("Confirm")));
    EXPECT_TRUE(Enabled(Button("Confirm")));
    EXPECT_TRUE(Shown(Text(access->ModeConfirmationText())));
    // Clears the log so that the empty list at the end proves that Cancel sent nothing to the
    // server.
    ForgetReceived();
    Click(Button(cancel));
    EXPECT_FALSE(access->IsModeConfirming());
    EXPECT_FALSE(Shown(Button(cancel)));
    EXPECT_TRUE(Shown(Button(toggle)));
    EXPECT_FALSE(access->IsBusy());
    EXPECT_EQ(Received(), QStringList());
}

TEST_F(AccessWindow, TypingOrTickingInTheEditorWithdrawsAPendingLoss)
{
    const QUuid pc = AddDevice("Front desk", true);
    const QUuid sales = Group("Sales");
    SaveGroup(sales, QStringLiteral("Sales"), { carlId }, { pc });
    // Done after the members are saved; without group mode, unticking Carl would take nothing away
    // from him and Save would not ask.
    Restrict();
    Open();
    // Carl losing the computer: the loss is shown and Save asks again.
    Click(Button("Carl Moss"));
    EXPECT_FALSE(Ticked(access->Editor()->Technicians(), "Carl Moss"));
    Click(Button(DeviceAccessTexts::Save()));
    WaitIdle();
    ASSERT_TRUE(access->Editor()->HasLoss());
    EXPECT_TRUE(Shown(Text(access->Editor()->LossText())));
    EXPECT_TRUE(Shown(Button(DeviceAccessTexts::ConfirmSave())));

    Type(NameBox(), QStringLiteral(" team"));
    // The edit must reach the view model as well, since it is the changed name that withdraws the
    // warning and turns the button back into Save.
    EXPECT_EQ(access->Editor()->Name(), "Sales team");
    EXPECT_FALSE(access->Editor()->HasLoss());
    EXPECT_TRUE(Shown(Button(DeviceAccessTexts::Save())));

    // Nothing has been saved so far and Carl is still unticked, so the same loss is reported
    // again; this sets up the second way of withdrawing it.
    Click(Button(DeviceAccessTexts::Save()));
    WaitIdle();
    ASSERT_TRUE(access->Editor()->HasLoss());
    // Kept as a copy, because the text is needed for the search after the editor has dropped the
    // loss.
    const QString loss = access->Editor()->LossText();
    Click(Button("Front desk"));
    EXPECT_FALSE(access->Editor()->HasLoss());
    EXPECT_FALSE(Shown(Text(loss)));
}

TEST_F(AccessWindow, TheNewGroupAndTheIntakeChoiceAreSentAsChosen)
{
    const QUuid sales = Group("Sales");
    Open();
    Type(NewGroupBox(), QStringLiteral("Night shift"));
    EXPECT_EQ(access->NewGroupName(), "Night shift");
    Click(Button(DeviceAccessTexts::AllTechnicians()));
    EXPECT_TRUE(access->NewGroupAllTechnicians());
    ForgetReceived();
    Click(Button(DeviceAccessTexts::Create()));
    WaitIdle();
    // Further requests may follow the creation, so only the first is compared; the size check also
    // keeps the index below in range.
    ASSERT_GE(Received().size(), 1);
    EXPECT_EQ(Received()[0], R"(POST /device-access/groups {"name":"Night shift","allTechnicians":true})");
    // The fields are emptied, and the new group is the selected one.
    EXPECT_EQ(NewGroupBox()->property("text").toString(), "");
    EXPECT_FALSE(Button(DeviceAccessTexts::AllTechnicians())->property("checked").toBool());
    EXPECT_EQ(NameBox()->property("text").toString(), "Night shift");
    EXPECT_EQ(GroupList()->property("currentIndex").toInt(), access->SelectedGroupIndex());

    // A click in the list selects a group and its editor.
    const int salesRow = access->Groups()[0].Id == sales ? 0 : 1;
    Click(Text("Sales"));
    EXPECT_EQ(access->SelectedGroupIndex(), salesRow);
    EXPECT_EQ(NameBox()->property("text").toString(), "Sales");

    // The intake: the combo box's choice, sent by Save default group.
    QQuickItem* combo = Combo();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->property("count").toInt(), 3);
    combo->forceActiveFocus();
    // Entry 0 of the combo box is "no group", so a group sits one place lower than in the list:
    // row 0 takes one press of Down, row 1 takes two.
    const int wanted = 1 + salesRow;
    for (int i = 0; i < wanted; ++i)
        QTest::keyClick(window.get(), Qt::Key_Down);
    Settle();
    ASSERT_TRUE(access->SelectedIntake());
    EXPECT_EQ(access->SelectedIntake()->GroupId, sales);
    ForgetReceived();
    Click(Button(DeviceAccessTexts::SaveIntake()));
    WaitIdle();
    ASSERT_GE(Received().size(), 1);
    EXPECT_TRUE(Received()[0].startsWith("PUT /device-access/intake")) << Received()[0].toStdString();
    EXPECT_TRUE(Received()[0].contains(sales.toString(QUuid::WithoutBraces))) << Received()[0].toStdString();
    // The saved choice must outlast the update that follows, and not fall back to "no group".
    EXPECT_EQ(combo->property("displayText").toString(), "Sales");
}

TEST_F(AccessWindow, ItLoadsOncePerOpeningAndCloseButtonClosesIt)
{
    // Clears what the set-up requested, so that the single GET expected below belongs to the
    // opening; hiding and showing the same window must not add a second.
    ForgetReceived();
    Open();
    window->hide();
    window->show();
    Settle();
    EXPECT_EQ(AccessRequests(), QStringList({ "GET /device-access" }));

    // Closing saves and asks nothing, whatever is pending.
    Type(NewGroupBox(), QStringLiteral("Unsaved"));
    ForgetReceived();
    int closed = 0;
    QObject::connect(window.get(), &DeviceAccessWindow::Closed, [&] { ++closed; });
    ASSERT_TRUE(window->CloseButton());
    EXPECT_EQ(window->CloseButton()->objectName(), "CloseButton");
    Click(window->CloseButton());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
    // Closing a window that is already closed must not emit Closed again, so a handler can rely on
    // being called once.
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Received(), QStringList());

    // A new window over the next view model loads again; owned by the main
    // window and centred on it.
    window.reset();
    // Drops the previous view model so that OpenAccess supplies the next one; the old window is
    // gone by then and no longer refers to it.
    list->SetAccess(nullptr);
    access = list->OpenAccess().ViewModel;
    QQuickWindow owner;
    owner.setGeometry(100, 80, 1400, 1000);
    owner.show();
    ForgetReceived();
    window = DeviceAccessWindow::Create(engine, access, &owner);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->transientParent(), &owner);
    EXPECT_EQ(window->modality(), Qt::NonModal);
    window->show();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !access->IntakeChoices().isEmpty(); }));
    EXPECT_EQ(window->size(), QSize(980, 720));
    EXPECT_EQ(window->minimumSize(), QSize(760, 520));
    // Half of 980 by 720 is 490 by 360. The owner at 100,80 with 1400 by 1000 has its integer
    // centre at 799,579, so the window belongs at 309,219.
    EXPECT_EQ(window->position(), owner.geometry().center() - QPoint(490, 360));
    EXPECT_EQ(AccessRequests(), QStringList({ "GET /device-access" }));
    // The owner is a local variable and the window a fixture member that would outlive it, so the
    // window is destroyed here first.
    window.reset();
}

// Every state in the light and the dark variant, with names long enough to
// be cut short.
TEST_F(AccessWindow, Pictures)
{
    // Settles before each picture and hands Settle on as a callback, so that the window can also
    // come to rest while the pictures are being taken.
    const auto picture = [&](const char* state) {
        Settle();
        ViewTest::Pictures(*window, QStringLiteral("ostrel-deviceaccess-shots"), QString::fromLatin1(state), [] { Settle(); });
    };
    holding->Hold("GET", AccessPath);
    Open(false);
    ASSERT_TRUE(WaitHeld(1));
    picture("loading");
    holding->StopHolding();
    holding->ReleaseAll();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return access->CanEdit(); }));
    picture("no-group");
    // The next state uses another view model, so this window has to go before SetAccess clears the
    // present one.
    window.reset();

    const QUuid reception = AddDevice("RECEPTION", true);
    const QUuid accounting = AddDevice("Accounting workstation on the second floor beside the archive room", true);
    AddDevice("Workshop", false);
    Seed("a.very.long.address.for.a.technician@branch-office.ostrel.test", "Maximilian Alexander Featherstonehaugh-Smythe",
        QStringLiteral("Technician"));
    const QUuid geneva = Group("Customers of the Geneva branch office and their servers in the basement");
    // The name is used again further down, where creating a second "Servers" brings about the
    // error state.
    Group("Servers");
    SaveGroup(geneva, QStringLiteral("Customers of the Geneva branch office and their servers in the basement"),
        { carlId, bobId }, { reception, accounting });
    Restrict();
    list->SetAccess(nullptr);
    access = list->OpenAccess().ViewModel;
    Open();
    // Carl and Bob losing the computers: the loss line and both lists.
    Click(Button("Carl Moss"));
    Click(Button("Bob Stone"));
    Click(Button(DeviceAccessTexts::Save()));
    WaitIdle();
    ASSERT_TRUE(access->Editor()->HasLoss());
    picture("editing-loss");
    // At the smallest size the lists shrink; nothing overlaps.
    window->resize(window->minimumSize());
    picture("editing-loss-smallest");
    // Back to the normal size, so that the pictures that follow are comparable with the earlier
    // ones.
    window->resize(980, 720);

    // The first click only asks; nothing is deleted, and the same group stays open for the
    // remaining states.
    Click(Button(DeviceAccessTexts::DeleteGroup()));
    WaitIdle();
    ASSERT_TRUE(access->Editor()->IsDeleteConfirming());
    picture("delete-confirm");

    // This button is offered because Restrict turned group mode on; the change is cancelled after
    // its picture, so the mode stays as it was.
    Click(Button(DeviceAccessTexts::OpenToAll()));
    WaitIdle();
    ASSERT_TRUE(access->IsModeConfirming());
    picture("mode-confirm");
    Click(Button(DeviceAccessTexts::Cancel()));

    Type(NewGroupBox(), QStringLiteral("Servers"));
    Click(Button(DeviceAccessTexts::Create()));
    WaitIdle();
    ASSERT_TRUE(access->HasError());
    picture("error");

    Click(Button(DeviceAccessTexts::AllTechniciansFuture()));
    // Everybody keeps access now: saved at the first click.
    Click(Button(DeviceAccessTexts::Save()));
    WaitIdle();
    // On failure the server's or client's error text is printed, which tells why the save was not
    // accepted.
    ASSERT_TRUE(access->HasInfo()) << access->ErrorMessageText().toStdString();
    picture("success");
}

} // namespace
