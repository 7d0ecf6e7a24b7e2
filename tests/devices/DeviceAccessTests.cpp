// The device-access policy and the per-device access editor against the
// development server in this process: an administrator who may change access,
// one who may only read it, and a technician the state is refused to.
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessEditor.h"
#include "App/Ostrel.App/ViewModels/Devices/DeviceAccessViewModel.h"
#include "DeviceListFixture.h"
#include "App/Ostrel.App/Texts/DeviceAccessTexts.h"
#include "client/ServerFailures.h"
#include "contracts/App/DeviceAccessApi.h"

#include <QCoroTask>

#include <malloc.h>

#include <functional>
#include <new>

namespace {

using namespace DeviceListTest;
using Contracts::App::DeviceAccessImpactDto;
using Contracts::App::DeviceAccessStateDto;
using Localization::AppLanguage;

const QString AccessPath = QStringLiteral("/api/app/v1/device-access");
const QString Carl = QStringLiteral("carl@ostrel.test");

// Accesses and names are set apart from each other, so a test can make them disagree, as with 2
// accesses lost and nobody named.
DeviceAccessImpactDto Impact(int lost, QList<QString> names, int sessions)
{
    DeviceAccessImpactDto impact;
    impact.AccessesLost = lost;
    impact.AccountsLosingAccess = names;
    impact.SessionsEnded = sessions;
    return impact;
}

// The status is 400 for each code, so different texts can only come from the code.
std::exception_ptr Refusal(const char* code)
{
    return std::make_exception_ptr(Client::AppApiException(400, QString::fromLatin1(code), std::nullopt, std::nullopt));
}

// These tests call static functions alone, so they need a language but no server and no device
// list.
class AccessTexts : public AppCoreTest::CultureTest {};

TEST_F(AccessTexts, TheLossSentenceNamesWhoLosesWhat)
{
    struct Case {
        const AppLanguage* language;
        const char* culture;
        int lost;
        QList<QString> names;
        int sessions;
        // Empty means no sentence at all: with 0 accesses lost, neither the name nor the 3
        // sessions of the first case count.
        std::optional<QString> expected;
    };
    const QList<QString> five { "A", "B", "C", "D", "E" };
    // Up to four names are spelled out; five become a count. The number in brackets counts
    // accesses and not accounts, so A and B losing 3 reads "3 accesses removed". Sessions add a
    // clause only above 0, with its own wording for one.
    const QList<Case> cases {
        { &AppLanguage::English, "en-US", 0, { "A" }, 3, std::nullopt },
        { &AppLanguage::English, "en-US", 1, { "A" }, 0, "A will lose access to some computers (1 access removed)." },
        { &AppLanguage::English, "en-US", 3, { "A", "B" }, 1,
            "A and B will lose access to some computers (3 accesses removed), and one support session in progress "
            "will be ended." },
        { &AppLanguage::English, "en-US", 3, { "A", "B", "C" }, 2,
            "A, B and C will lose access to some computers (3 accesses removed), and 2 support sessions in progress "
            "will be ended." },
        { &AppLanguage::English, "en-US", 4, { "A", "B", "C", "D" }, 0,
            "A, B, C and D will lose access to some computers (4 accesses removed)." },
        { &AppLanguage::English, "en-US", 12, five, 0, "5 accounts will lose access to some computers (12 accesses removed)." },
        // Accesses lost and nobody named: the count form, not an index into nothing.
        { &AppLanguage::English, "en-US", 2, {}, 0, "0 accounts will lose access to some computers (2 accesses removed)." },
        { &AppLanguage::French, "fr-FR", 1, { "A" }, 1,
            "A perdra l'accès à certains ordinateurs (1 accès retiré), et une session d'assistance en cours sera "
            "terminée." },
        { &AppLanguage::French, "fr-FR", 2, { "A", "B" }, 2,
            "A et B perdront l'accès à certains ordinateurs (2 accès retirés), et 2 sessions d'assistance en cours "
            "seront terminées." },
        { &AppLanguage::French, "fr-FR", 6, five, 0, "5 comptes perdront l'accès à certains ordinateurs (6 accès retirés)." },
    };
    for (const Case& c : cases) {
        // Must come before the call: the sentence is built in the language in use, which is not an
        // argument.
        Use(*c.language, c.culture);
        EXPECT_EQ(DeviceAccessViewModel::AccessLoss(Impact(c.lost, c.names, c.sessions)), c.expected)
            << c.lost << ' ' << c.names.size();
    }
    // A null impact throws, unlike an impact of zero, which just gives no sentence.
    EXPECT_THROW(DeviceAccessViewModel::AccessLoss(nullptr), ArgumentError);
}

TEST_F(AccessTexts, FailuresAreDescribedByTheirCodeAndOnlySomeAreShown)
{
    EXPECT_EQ(DeviceAccessViewModel::Describe(Refusal("forbidden")), App::Texts::DeviceAccessTexts::ReadOnly());
    EXPECT_EQ(DeviceAccessViewModel::Describe(Refusal("device_group_name_taken")), "A group already has this name.");
    EXPECT_EQ(DeviceAccessViewModel::Describe(Refusal("validation_failed")),
        "Group name empty or too long (100 characters at most).");
    EXPECT_EQ(DeviceAccessViewModel::Describe(Refusal("not_found")),
        "This group, computer or account no longer exists: the settings have been reloaded.");
    const QString unavailable = "The server is temporarily unavailable. Try again in a moment.";
    // A code without a text of its own gets the same general sentence as an exception that never
    // came from the server.
    EXPECT_EQ(DeviceAccessViewModel::Describe(Refusal("conflict")), unavailable);
    EXPECT_EQ(DeviceAccessViewModel::Describe(std::make_exception_ptr(std::runtime_error("x"))), unavailable);

    // True means the failure becomes a message in the window. False means it has to travel on to
    // the caller, as RunAsync does with a cancellation in a later test.
    EXPECT_TRUE(DeviceAccessViewModel::Handled(Refusal("forbidden")));
    EXPECT_TRUE(DeviceAccessViewModel::Handled(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(DeviceAccessViewModel::Handled(std::make_exception_ptr(std::bad_alloc())));
    EXPECT_FALSE(DeviceAccessViewModel::Handled(std::make_exception_ptr(OperationCanceled())));
    EXPECT_FALSE(DeviceAccessViewModel::Handled(std::make_exception_ptr(Client::SessionEndedException())));
}

TEST_F(AccessTexts, AGroupSummaryCountsComputersAndTechnicians)
{
    Contracts::App::DeviceAccessGroupDto group;
    group.DeviceIds = QList<QUuid> { QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid() };
    group.MemberIds = QList<QUuid> { QUuid::createUuid() };
    EXPECT_EQ(DeviceAccessViewModel::Summary(group), QStringLiteral("3 computers \u00B7 1 technician"));
    // The member list still holds one id here: the flag wins over the count.
    group.AllTechnicians = true;
    group.DeviceIds = QList<QUuid> { QUuid::createUuid() };
    EXPECT_EQ(DeviceAccessViewModel::Summary(group), QStringLiteral("1 computer \u00B7 all technicians"));
}

// Ann, an administrator who may change access; Carl, another technician.
class Access : public DeviceListTest::DeviceList {
protected:
    QString AnnRole() const override { return QStringLiteral("OrganizationAdmin"); }
    bool AnnEditsAccess() const override { return true; }

    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already use the list it leaves
        // behind.
        DeviceListTest::DeviceList::SetUp();
        carlId = QUuid::fromString(QString::fromStdString(Seed(Carl, "Carl Moss", QStringLiteral("Technician"))["id"]));
        access = list->OpenAccess().ViewModel;
    }

    // Creates the group straight on the server, behind the view model's back: the window does not
    // show it before its next load.
    QUuid Group(const char* name, bool all = false)
    {
        return Run2(services->Api().CreateDeviceGroupAsync(QString::fromLatin1(name), all)).Id;
    }
    // Replaces the name, members and computers as a whole, so a list left empty removes what was
    // there. The preview flag is not set and the change is committed at once; the view model
    // learns of it at its next load.
    void SaveGroup(const QUuid& id, const QString& name, QList<QUuid> members, QList<QUuid> devices)
    {
        Contracts::App::SaveDeviceGroupRequest request;
        request.Name = name;
        request.MemberIds = members;
        request.DeviceIds = devices;
        Run2(services->Api().SendAsync<DeviceAccessImpactDto>(
            "PUT", Contracts::App::DeviceAccessApi::GroupPath(id), {}, request));
    }
    // Turns access by groups on without a preview. While all technicians see all computers, groups
    // have no effect, so the tests that need a loss call this first.
    void Restrict() { Run2(services->Api().SetDeviceAccessModeAsync(true, false)); }
    DeviceAccessStateDto State() { return Run2(services->Api().GetDeviceAccessAsync()); }
    // Runs a task that yields a value and returns that value, so the helpers here read like plain
    // calls.
    template <class T>
    static T Run2(QCoro::Task<T> task)
    {
        return OstrelTest::Run(std::move(task));
    }
    void Load() { Run(access->LoadAsync()); }
    QStringList GroupNames() const
    {
        QStringList names;
        for (const AccessGroupItem& item : access->Groups())
            names << item.Name;
        return names;
    }
    static QStringList Labels(const QList<AccessCheck*>& checks)
    {
        QStringList lines;
        for (const AccessCheck* check : checks)
            lines << check->Label() + (check->IsChecked() ? QStringLiteral(" [x]") : QString())
                    + (check->Detail() ? QStringLiteral(" / ") + *check->Detail() : QString());
        return lines;
    }
    // The label must match exactly and the first match wins. Without a match the test is marked as
    // failed and null is returned.
    AccessCheck* Check(const QList<AccessCheck*>& checks, const QString& label) const
    {
        for (AccessCheck* check : checks)
            if (check->Label() == label)
                return check;
        ADD_FAILURE() << "no " << label.toStdString();
        return nullptr;
    }

    QUuid carlId;
    // Borrowed from the list, so it has to be fetched again through OpenAccess once the list has
    // been remade.
    DeviceAccessViewModel* access = nullptr;
};

// The same role and set-up as Access with only the right to edit taken away, so a refusal here
// comes from that right and not from the role.
class ReadOnlyAccess : public Access {
protected:
    bool AnnEditsAccess() const override { return false; }
};

TEST_F(Access, ALoadListsGroupsAndIntakeChoicesAndKeepsOrRebuildsTheEditor)
{
    const QUuid pc = AddDevice("Front desk", true, Json { { "machineName", "FRONT-DESK" } });
    AddDevice("LAB-2", false, Json { { "machineName", "LAB-2" } });
    const QUuid sales = Group("Sales");
    const QUuid ops = Group("Ops", true);
    SaveGroup(sales, "Sales", { bobId }, { pc });
    Load();
    EXPECT_EQ(GroupNames(), QStringList({ "Sales", "Ops" }));
    EXPECT_EQ(access->Groups()[0].Summary, QStringLiteral("1 computer \u00B7 1 technician"));
    // The two groups and, at index 0, the choice of no group.
    ASSERT_EQ(access->IntakeChoices().size(), 3);
    EXPECT_EQ(access->IntakeChoices()[0].ToString(), "None: administrators and the technician who installs it");
    EXPECT_EQ(access->SelectedIntake(), access->IntakeChoices()[0]);
    EXPECT_TRUE(access->CanEdit());
    EXPECT_EQ(access->ModeTitle(), "Computer access: all technicians");
    ASSERT_TRUE(access->Editor());
    // Nothing was selected before the first load, so the first group is taken.
    EXPECT_EQ(access->SelectedGroup()->Id, sales);
    // Technicians only; administrators are left out.
    EXPECT_EQ(Labels(access->Editor()->Technicians()),
        QStringList({ "Bob Stone [x] / bob@ostrel.test", "Carl Moss / carl@ostrel.test" }));
    // The machine name only where it differs from the name.
    EXPECT_EQ(Labels(access->Editor()->Devices()), QStringList({ "Front desk [x] / FRONT-DESK", "LAB-2" }));

    // Untouched: rebuilt from the new state.
    SaveGroup(sales, "Sales", { bobId, carlId }, { pc });
    Load();
    EXPECT_EQ(Labels(access->Editor()->Technicians()),
        QStringList({ "Bob Stone [x] / bob@ostrel.test", "Carl Moss [x] / carl@ostrel.test" }));

    // Touched with a pending loss: kept with its edits and its loss.
    Restrict();
    // The editor is still untouched, so this load replaces it. The edit has to come afterwards, or
    // it would be made on a check of the old editor.
    Load();
    Check(access->Editor()->Technicians(), "Carl Moss")->SetIsChecked(false);
    // Carl reaches the computer only through Sales, so unticking him is a loss. The save stops
    // after its preview, and on the server he is still a member.
    Run(access->SaveGroupAsync());
    ASSERT_TRUE(access->Editor()->HasLoss());
    GroupEditor* touched = access->Editor();
    SaveGroup(ops, "Ops renamed", {}, {});
    Load();
    // Compared by address: the load must keep this very object and not build an equal one, while
    // the group list beside it is renewed.
    EXPECT_EQ(access->Editor(), touched);
    EXPECT_TRUE(touched->HasLoss());
    EXPECT_EQ(GroupNames(), QStringList({ "Sales", "Ops renamed" }));

    // Its group gone: the first group, with a fresh editor.
    Run2(services->Api().SendAsync<DeviceAccessImpactDto>("DELETE", Contracts::App::DeviceAccessApi::GroupPath(sales), {}));
    Load();
    EXPECT_EQ(access->SelectedGroup()->Id, ops);
    ASSERT_TRUE(access->Editor());
    EXPECT_EQ(access->Editor()->Id(), ops);
    // Edits protect an editor only as long as its group exists; the unsaved ones for Sales are
    // gone with it.
    EXPECT_FALSE(access->Editor()->IsTouched());

    // No groups: nothing selected, only the no-group choice.
    Run2(services->Api().SendAsync<DeviceAccessImpactDto>("DELETE", Contracts::App::DeviceAccessApi::GroupPath(ops), {}));
    Load();
    EXPECT_FALSE(access->SelectedGroup());
    EXPECT_FALSE(access->HasEditor());
    ASSERT_EQ(access->IntakeChoices().size(), 1);
    EXPECT_FALSE(access->IntakeChoices()[0].GroupId);
}

TEST_F(Access, TheRememberedGroupStaysSelectedAndAnUnknownIntakeGroupIsNoGroup)
{
    Group("A");
    const QUuid b = Group("B");
    Load();
    // B is the second group, so a load that fell back on the first one would select A and fail the
    // checks below.
    access->SetSelectedGroup(access->Groups()[1]);
    ASSERT_EQ(access->Editor()->Id(), b);
    Group("C");
    Load();
    EXPECT_EQ(access->SelectedGroup()->Id, b);
    EXPECT_EQ(access->Editor()->Id(), b);

    DeviceAccessStateDto state = State();
    // A fresh id that no group has. Apply hands the state to the view model directly, which lets
    // the test use one the server would not send by itself.
    state.IntakeGroupId = QUuid::createUuid();
    access->Apply(state);
    EXPECT_FALSE(access->SelectedIntake()->GroupId);
}

TEST_F(Access, OfTwoOverlappingLoadsTheLaterStartedOneWinsInEitherOrder)
{
    for (const bool laterFirst : { false, true }) {
        SCOPED_TRACE(laterFirst);
        holding->Hold("GET", AccessPath);
        // Both rounds share one server, and a group name can be taken only once, so each round
        // needs names of its own.
        const QString older = laterFirst ? "older 1" : "older 2";
        Group(older.toLatin1().constData());
        auto first = access->LoadAsync();
        // Waiting until the first request is held settles which load started first, before the
        // newer group exists.
        ASSERT_TRUE(WaitHeld(1));
        const QString newer = laterFirst ? "newer 1" : "newer 2";
        Group(newer.toLatin1().constData());
        auto second = access->LoadAsync();
        ASSERT_TRUE(WaitHeld(2));
        holding->StopHolding();
        // A released request leaves the queue. With the later one first, index 1 is the second
        // load and index 0 the first; otherwise 0 is the first load, and the second then moves up
        // to 0.
        holding->Release(laterFirst ? 1 : 0);
        holding->Release(0);
        OstrelTest::Run(std::move(first));
        OstrelTest::Run(std::move(second));
        // Whichever answer came last, the list must be that of the load started second.
        EXPECT_TRUE(GroupNames().contains(newer)) << GroupNames().join(',').toStdString();
    }
}

TEST_F(Access, TheModeIsPreviewedThenCommittedAndCancelled)
{
    Load();
    // Drops the request of the load, so the list compared below starts with the first toggle.
    ForgetReceived();
    EXPECT_EQ(access->ModeButtonLabel(), "Enable access by groups");
    Run(access->ToggleModeAsync());
    EXPECT_EQ(access->ModeConfirmation(),
        "Each technician will only see the computers in their groups and those opened to them directly. No one loses "
        "access for now.");
    EXPECT_EQ(access->ModeButtonLabel(), "Confirm");
    access->CancelMode();
    EXPECT_FALSE(access->IsModeConfirming());
    Run(access->ToggleModeAsync());
    Run(access->ToggleModeAsync());
    EXPECT_TRUE(access->Restricted());
    EXPECT_EQ(access->InfoMessage(), "Access by groups enabled.");
    // The first preview stands alone because it was cancelled, and cancelling sends nothing. The
    // second is followed by its commit, and the commit by a new reading of the state.
    EXPECT_EQ(Received(),
        QStringList({ R"(PUT /device-access/mode {"restricted":true,"preview":true})",
            R"(PUT /device-access/mode {"restricted":true,"preview":true})",
            R"(PUT /device-access/mode {"restricted":true,"preview":false})", "GET /device-access" }));

    Run(access->ToggleModeAsync());
    EXPECT_EQ(access->ModeConfirmation(),
        "All technicians will see and join all computers. Groups remain, without effect.");
    // A failed commit clears the confirmation: the next click previews again.
    Fail(AccessPath + "/mode", 503, "unavailable");
    Run(access->ToggleModeAsync());
    // A group save behaves differently: there a failed commit keeps the pending loss, and the next
    // click commits.
    EXPECT_FALSE(access->IsModeConfirming());
    EXPECT_TRUE(access->HasError());
    EXPECT_FALSE(access->IsBusy());
}

TEST_F(Access, CreatingAGroupSendsTheTrimmedNameAndABlankOneNothing)
{
    Group("B");
    Load();
    ForgetReceived();
    // Spaces alone count as blank. The click is then ignored, without a request and without an
    // error.
    access->SetNewGroupName("   ");
    Run(access->CreateGroupAsync());
    EXPECT_EQ(Received(), QStringList());
    EXPECT_FALSE(access->HasError());
    access->SetNewGroupName("  Night shift ");
    access->SetNewGroupAllTechnicians(true);
    Run(access->CreateGroupAsync());
    // Guards the index below; what follows the creation is not compared here.
    ASSERT_GE(Received().size(), 1);
    EXPECT_EQ(Received()[0], R"(POST /device-access/groups {"name":"Night shift","allTechnicians":true})");
    // Both inputs are reset after a success, ready for the next group.
    EXPECT_EQ(access->NewGroupName(), "");
    EXPECT_FALSE(access->NewGroupAllTechnicians());
    // The selection moves from B to the group just made.
    EXPECT_EQ(access->SelectedGroup()->Name, "Night shift");
    EXPECT_EQ(access->InfoMessage(), "Group “Night shift” created: check its computers and technicians.");
    // A taken name.
    access->SetNewGroupName("B");
    Run(access->CreateGroupAsync());
    EXPECT_EQ(access->ErrorMessage(), "A group already has this name.");
}

TEST_F(Access, ASaveWithoutLossCommitsAtOnceAndOneWithLossAsksTwice)
{
    const QUuid pc = AddDevice("Front desk", true);
    const QUuid sales = Group("Sales");
    Restrict();
    Load();
    ForgetReceived();
    Check(access->Editor()->Technicians(), "Bob Stone")->SetIsChecked(true);
    Check(access->Editor()->Devices(), "Front desk")->SetIsChecked(true);
    Run(access->SaveGroupAsync());
    // The places are the member, the computer and the preview flag, in that order. The text is
    // compared as a whole, so the order of the fields matters too.
    const QString body = QStringLiteral(R"({"name":"Sales","allTechnicians":false,"memberIds":["%1"],"deviceIds":["%2"],"preview":%3})");
    const QString path = "PUT /device-access/groups/" + sales.toString(QUuid::WithoutBraces) + ' ';
    const QString bob = bobId.toString(QUuid::WithoutBraces), dev = pc.toString(QUuid::WithoutBraces);
    // Adding a member and a computer takes nothing from anyone, so the preview reports no loss and
    // the same click goes on to commit and read the state again.
    EXPECT_EQ(Received(),
        QStringList({ path + body.arg(bob, dev, "true"), path + body.arg(bob, dev, "false"), "GET /device-access" }));
    EXPECT_EQ(access->InfoMessage(), "Group “Sales” saved.");
    EXPECT_FALSE(access->Editor()->IsTouched());

    // Bob losing the computer: previewed, then committed on the second click.
    ForgetReceived();
    Check(access->Editor()->Technicians(), "Bob Stone")->SetIsChecked(false);
    Run(access->SaveGroupAsync());
    EXPECT_EQ(access->Editor()->Loss(), "Bob Stone will lose access to some computers (1 access removed).");
    EXPECT_EQ(access->Editor()->SaveLabel(), "Confirm save");
    // The preview alone was sent; the commit waits for another click.
    EXPECT_EQ(Received().size(), 1);
    // An edit withdraws it; the next click previews again.
    access->Editor()->SetName("Sales ");
    EXPECT_FALSE(access->Editor()->HasLoss());
    Run(access->SaveGroupAsync());
    ASSERT_TRUE(access->Editor()->HasLoss());
    // A failed commit keeps the pending loss.
    Fail(AccessPath + "/groups/" + sales.toString(QUuid::WithoutBraces), 503, "unavailable");
    // The loss is already on show, so this click is the commit and not another preview.
    Run(access->SaveGroupAsync());
    EXPECT_TRUE(access->Editor()->HasLoss());
    EXPECT_EQ(access->ErrorMessage(), "The server is temporarily unavailable. Try again in a moment.");
    ForgetReceived();
    Run(access->SaveGroupAsync());
    // With the loss kept, the retry commits at once, hence "false" in the first request. The
    // pattern puts quotes around the member, so an empty one gives [""], which is turned into the
    // [] of an empty list.
    EXPECT_EQ(Received()[0], path + body.arg("", dev, "false").replace(QStringLiteral("[\"\"]"), QStringLiteral("[]")));
    EXPECT_EQ(access->InfoMessage(), "Group “Sales” saved.");
    // Read from the server and not from the window, which proves that the removal was really
    // stored.
    EXPECT_TRUE(State().Groups->first().MemberIds->isEmpty());
}

TEST_F(Access, AFailedPreviewSetsNothingAndADeletionAlwaysAsksTwice)
{
    const QUuid sales = Group("Sales");
    Group("Ops");
    Load();
    const QString groupPath = AccessPath + "/groups/" + sales.toString(QUuid::WithoutBraces);
    Fail(groupPath, 503, "unavailable");
    Check(access->Editor()->Technicians(), "Bob Stone")->SetIsChecked(true);
    Run(access->SaveGroupAsync());
    // A failed preview says nothing about a loss, so none may be shown, and the next save has to
    // preview again.
    EXPECT_FALSE(access->Editor()->HasLoss());
    EXPECT_TRUE(access->HasError());

    ForgetReceived();
    Run(access->DeleteGroupAsync());
    // Unlike a save, a deletion stops for a second click even when nobody loses anything. The
    // unsaved tick on Bob does not stand in its way.
    EXPECT_EQ(access->Editor()->DeleteConfirmation(), "No one loses access.");
    EXPECT_EQ(access->Editor()->DeleteLabel(), "Confirm deletion");
    // A deletion carries its preview flag in the query, where the saves carry it in the body.
    EXPECT_EQ(Received(), QStringList({ "DELETE /device-access/groups/" + sales.toString(QUuid::WithoutBraces) + "?preview=true" }));
    EXPECT_EQ(GroupNames(), QStringList({ "Sales", "Ops" }));
    Run(access->DeleteGroupAsync());
    EXPECT_EQ(access->InfoMessage(), "Group “Sales” deleted.");
    EXPECT_EQ(GroupNames(), QStringList({ "Ops" }));
    // The selected group is gone, so the one that remains takes its place.
    EXPECT_EQ(access->SelectedGroup()->Name, "Ops");
}

TEST_F(Access, TheIntakeGroupIsSetAndClearedAndAVanishedGroupReloads)
{
    const QUuid sales = Group("Sales");
    Load();
    // Index 0 is the choice of no group, so index 1 is Sales.
    access->SetSelectedIntake(access->IntakeChoices()[1]);
    Run(access->SaveIntakeAsync());
    EXPECT_EQ(access->InfoMessage(), "Newly installed computers join “Sales”.");
    EXPECT_EQ(State().IntakeGroupId, sales);
    // Still selected after the save, and taken from the group's id, so it agrees with what the
    // server stored.
    EXPECT_EQ(access->SelectedIntake()->GroupId, sales);
    access->SetSelectedIntake(access->IntakeChoices()[0]);
    Run(access->SaveIntakeAsync());
    EXPECT_EQ(access->InfoMessage(), "No more default group.");
    EXPECT_FALSE(State().IntakeGroupId);

    // Deleted elsewhere: the settings-gone text, and the state read again.
    Run2(services->Api().SendAsync<DeviceAccessImpactDto>("DELETE", Contracts::App::DeviceAccessApi::GroupPath(sales), {}));
    ForgetReceived();
    // The view model still lists Sales, because the deletion above went straight to the server;
    // its preview request is what finds the group missing.
    Run(access->DeleteGroupAsync());
    EXPECT_EQ(access->ErrorMessage(),
        "This group, computer or account no longer exists: the settings have been reloaded.");
    // The reading comes after the failure, and the message checked above has outlived it: a reload
    // for this reason must not clear the error.
    EXPECT_EQ(Received().last(), "GET /device-access");
    EXPECT_TRUE(access->Groups().isEmpty());
    EXPECT_FALSE(access->IsBusy());
}

TEST_F(Access, WhatIsNotShownLeavesAfterTheBusyFlagIsReset)
{
    Load();
    bool sawBusy = false;
    // The callback notes the busy flag from inside the operation and then fails with a
    // cancellation, which is not a failure to show.
    EXPECT_THROW(OstrelTest::Run(access->RunAsync([&]() -> QCoro::Task<void> {
        sawBusy = access->IsBusy();
        throw OperationCanceled();
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // a plain call instead of the task that RunAsync awaits.
        co_return;
    })),
        OperationCanceled);
    EXPECT_TRUE(sawBusy);
    // The flag has to be reset on the way out even though the exception goes on to the caller;
    // otherwise the window would stay busy for good.
    EXPECT_FALSE(access->IsBusy());
    EXPECT_FALSE(access->HasError());
}

TEST_F(Access, ARemoteChangeReloadsUnlessAnOperationRuns)
{
    Load();
    Group("Later");
    // Holding the answer keeps the toggle running, which is the state in which a remote change
    // must be ignored.
    holding->Hold("PUT", AccessPath + "/mode");
    auto toggle = access->ToggleModeAsync();
    ASSERT_TRUE(WaitHeld(1));
    // Cleared once the toggle is held, so the empty list below speaks of the reload alone.
    ForgetReceived();
    Run(access->ReloadAfterRemoteChangeAsync());
    EXPECT_EQ(Received(), QStringList());
    holding->StopHolding();
    holding->ReleaseAll();
    OstrelTest::Run(std::move(toggle));
    // The toggle was a mere preview and reads no state by itself, so "Later" can only come from
    // this second reload.
    Run(access->ReloadAfterRemoteChangeAsync());
    EXPECT_EQ(GroupNames(), QStringList({ "Later" }));
}

TEST_F(Access, AnOperationWaitingWhenTheListGoesEndsWithoutTouchingIt)
{
    const QUuid pc = AddDevice("Front desk", true);
    const QUuid sales = Group("Sales");
    const QString groupPath = Contracts::App::DeviceAccessApi::GroupPath(sales);
    const QString devicePath = Contracts::App::DeviceAccessApi::DevicePath(pc);
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        // A plain function that starts the operation and returns its task. The lambda is no
        // coroutine itself, so the task does not depend on the lambda's own captures.
        std::function<QCoro::Task<void>(DeviceAccessViewModel*, DeviceItemViewModel*)> start;
    };
    // Each case names the request at which its operation waits; the method and path must match the
    // first one it sends, or nothing is held.
    const QList<Case> cases {
        { "load", "GET", AccessPath, [](auto* a, auto*) { return a->LoadAsync(); } },
        { "remote change", "GET", AccessPath, [](auto* a, auto*) { return a->ReloadAfterRemoteChangeAsync(); } },
        { "mode", "PUT", AccessPath + "/mode", [](auto* a, auto*) { return a->ToggleModeAsync(); } },
        { "create", "POST", AccessPath + "/groups", [](auto* a, auto*) {
             a->SetNewGroupName("Ops");
             return a->CreateGroupAsync();
         } },
        { "save group", "PUT", groupPath, [](auto* a, auto*) { return a->SaveGroupAsync(); } },
        { "delete group", "DELETE", groupPath, [](auto* a, auto*) { return a->DeleteGroupAsync(); } },
        { "intake", "PUT", AccessPath + "/intake-group", [](auto* a, auto*) { return a->SaveIntakeAsync(); } },
        { "computer editor", "GET", AccessPath, [this](auto*, auto* row) { return list->EditAccessAsync(row); } },
        { "computer save", "PUT", devicePath, [this](auto*, auto* row) { return list->SaveAccessAsync(row); } },
        // A loss already shown: the click commits at once.
        { "computer commit", "PUT", devicePath, [this](auto*, auto* row) {
             row->AccessEditor()->SetLoss(QStringLiteral("loss"));
             return list->SaveAccessAsync(row);
         } },
    };
    // Freed memory filled with garbage, so that a touch of the gone objects shows.
    mallopt(M_PERTURB, 0xa5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before destroyed its list, so each one starts with a new list and a new access
        // model.
        MakeList();
        access = list->OpenAccess().ViewModel;
        Load();
        Reload();
        DeviceItemViewModel* row = Row(pc);
        ASSERT_TRUE(row);
        // Gives the row the editor that the computer saves below need.
        Run(list->EditAccessAsync(row));
        ASSERT_TRUE(access->Editor());
        // Set only now, so the loads that prepare the case are not caught.
        holding->Hold(c.method, c.path);
        QCoro::Task<void> running = c.start(access, row);
        // The operation must be waiting inside its request before the list goes, or the case would
        // test nothing.
        ASSERT_TRUE(WaitHeld(1));
        holding->StopHolding();
        // Destroys the list while the operation still waits. The answer is released only
        // afterwards, so the coroutine resumes when its objects are gone and has to notice that
        // without touching them.
        list.reset();
        access = nullptr;
        holding->ReleaseAll();
        try {
            // A normal end and a cancellation are both accepted; another exception fails the test.
            OstrelTest::Run(std::move(running));
        } catch (const OperationCanceled&) {
        }
        // A few turns of the event loop let events still queued run while freed memory is being
        // filled, so a late touch shows in this case and not in the next.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The setting holds for the whole process, so it is switched off for the tests that follow.
    mallopt(M_PERTURB, 0);
    // The last case destroyed the list; the fixture gets one back before it is torn down.
    MakeList();
}

TEST_F(ReadOnlyAccess, EveryChangeIsAnsweredWithTheReadOnlyText)
{
    Load();
    EXPECT_FALSE(access->CanEdit());
    EXPECT_TRUE(access->IsReadOnly());
    const QString readOnly = App::Texts::DeviceAccessTexts::ReadOnly();
    Run(access->ToggleModeAsync());
    EXPECT_EQ(access->ErrorMessage(), readOnly);
    // The refusal already meets the preview, so no confirmation may be offered.
    EXPECT_FALSE(access->IsModeConfirming());
    // A name is needed here: a blank one would send nothing, and there would be no refusal to
    // check.
    access->SetNewGroupName("Sales");
    Run(access->CreateGroupAsync());
    EXPECT_EQ(access->ErrorMessage(), readOnly);
    Run(access->SaveIntakeAsync());
    EXPECT_EQ(access->ErrorMessage(), readOnly);
    EXPECT_FALSE(access->IsBusy());

    const QUuid pc = AddDevice("Front desk", true);
    Reload();
    DeviceItemViewModel* row = Row(pc);
    Run(list->EditAccessAsync(row));
    // Reading is allowed, so the editor opens for this account too, but without a way to save.
    EXPECT_FALSE(row->AccessEditor()->CanSave());
    EXPECT_TRUE(row->AccessEditor()->IsReadOnly());
}

// Unlike Access, this leaves Ann's role and rights as the base fixture has them and does not open
// the access model in the set-up.
class TechnicianAccess : public DeviceListTest::DeviceList {};

TEST_F(TechnicianAccess, ATechnicianIsRefusedTheState)
{
    DeviceAccessViewModel* access = list->OpenAccess().ViewModel;
    Run(access->LoadAsync());
    EXPECT_EQ(access->ErrorMessage(), App::Texts::DeviceAccessTexts::ReadOnly());
    // Read-only must hold without any state as well: the load was refused, so the server never
    // said whether this account may edit.
    EXPECT_TRUE(access->IsReadOnly());
    EXPECT_TRUE(access->Groups().isEmpty());
}

// ---- One computer's access -----------------------------------------------

TEST_F(Access, TheOneAccessWindowIsOpenedOnce)
{
    // The set-up has already opened the window, so this is the second call.
    const auto again = list->OpenAccess();
    EXPECT_EQ(again.ViewModel, access);
    EXPECT_TRUE(again.Existed);
    // Makes the list forget its model, which is what lets the next call build a new one.
    list->SetAccess(nullptr);
    const auto fresh = list->OpenAccess();
    EXPECT_FALSE(fresh.Existed);
    EXPECT_NE(fresh.ViewModel, access);
}

TEST_F(Access, TheEditorListsGroupsAndAccountsOfEveryRole)
{
    const QUuid pc = AddDevice("Front desk", true);
    const QUuid sales = Group("Sales");
    Group("Everyone", true);
    SaveGroup(sales, "Sales", {}, { pc });
    // Dan is both an administrator and disabled, so two details could apply. The expected line
    // shows that the disabled account wins over "sees all computers".
    Json dan;
    dan["email"] = "dan@ostrel.test";
    dan["password"] = "password";
    dan["displayName"] = "Dan Old";
    dan["role"] = "OrganizationAdmin";
    dan["roleLabel"] = "OrganizationAdmin";
    dan["isActive"] = false;
    server.AddAccount(dan);
    // The device list has to be read again before it has a row for the new computer.
    Reload();
    DeviceItemViewModel* row = Row(pc);
    ASSERT_TRUE(row);
    Run(list->EditAccessAsync(row));
    DeviceAccessEditor* editor = row->AccessEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Title(), "Access to “Front desk”");
    EXPECT_FALSE(editor->IsBusy());
    EXPECT_TRUE(editor->CanSave());
    EXPECT_EQ(Labels(editor->Groups()), QStringList({ "Sales [x]", "Everyone / All technicians" }));
    // A group offers technicians only, while a single computer lists administrators and disabled
    // accounts too, with the reason in place of the address.
    EXPECT_EQ(Labels(editor->Accounts()),
        QStringList({ "Ann Lee / Administrator: sees all computers", "Bob Stone / bob@ostrel.test",
            "Carl Moss / carl@ostrel.test", "Dan Old / Account disabled" }));

    // A computer the state does not list: no grants, groups from their lists.
    DeviceAccessStateDto state = State();
    // Direct grants come from the computer's own entry, which is now missing, but group ticks come
    // from the groups' lists of computers. So Sales stays ticked and no account is.
    state.Devices = QList<Contracts::App::DeviceAccessDeviceDto>();
    DeviceAccessEditor missing(pc, "Front desk");
    missing.SetSavedMessage(QStringLiteral("kept"));
    missing.Fill(state);
    EXPECT_EQ(Labels(missing.Accounts()).filter("[x]"), QStringList());
    EXPECT_EQ(Labels(missing.Groups()).filter("[x]"), QStringList({ "Sales [x]" }));
    // Filling must not clear the message: a save reads the state again afterwards, and "Access
    // saved." has to survive that.
    EXPECT_EQ(missing.SavedMessage(), "kept");
    EXPECT_THROW(missing.Fill(nullptr), ArgumentError);
}

TEST_F(Access, AComputerSaveIsPreviewedAndCommittedAsTheLossRequires)
{
    const QUuid pc = AddDevice("Front desk", true);
    // Without access by groups, taking Bob's grant away would cost him nothing and the save would
    // never ask.
    Restrict();
    Reload();
    DeviceItemViewModel* row = Row(pc);
    Run(list->EditAccessAsync(row));
    DeviceAccessEditor* editor = row->AccessEditor();
    // Granting only adds: committed in the same click.
    ForgetReceived();
    Check(editor->Accounts(), "Bob Stone")->SetIsChecked(true);
    Execute(list->SaveAccessCommand(), row);
    const QString path = "PUT /device-access/devices/" + pc.toString(QUuid::WithoutBraces) + ' ';
    // Here the id brings its own quotes, so the first place takes a whole list entry.
    const QString body = QStringLiteral(R"({"groupIds":[],"grantedUserIds":[%1],"preview":%2})");
    const QString bob = '"' + bobId.toString(QUuid::WithoutBraces) + '"';
    // The same path as a group save without a loss: preview, commit and a new reading, all in one
    // click.
    EXPECT_EQ(Received(), QStringList({ path + body.arg(bob, "true"), path + body.arg(bob, "false"), "GET /device-access" }));
    EXPECT_EQ(editor->SavedMessage(), "Access saved.");
    EXPECT_EQ(Labels(editor->Accounts()).filter("[x]"), QStringList({ "Bob Stone [x] / bob@ostrel.test" }));

    // Taking it away: the sentence and "Confirm"; a tick withdraws both.
    Check(editor->Accounts(), "Bob Stone")->SetIsChecked(false);
    EXPECT_FALSE(editor->HasSavedMessage());
    Execute(list->SaveAccessCommand(), row);
    EXPECT_EQ(editor->Loss(), "Bob Stone will lose access to some computers (1 access removed).");
    EXPECT_EQ(editor->SaveLabel(), "Confirm");
    Check(editor->Accounts(), "Carl Moss")->SetIsChecked(true);
    EXPECT_FALSE(editor->HasLoss());
    EXPECT_EQ(editor->SaveLabel(), "Save");
    // The ticks are back to what was previewed, but the loss stays withdrawn; it takes another
    // preview to bring it back.
    Check(editor->Accounts(), "Carl Moss")->SetIsChecked(false);
    Execute(list->SaveAccessCommand(), row);
    ASSERT_TRUE(editor->HasLoss());

    // The commit goes through, the reading after it fails: ticks and loss stay.
    holding->Hold("PUT", AccessPath + "/devices/" + pc.toString(QUuid::WithoutBraces));
    // The loss is on show, so this sends the commit, which is held to keep the editor busy.
    auto running = list->SaveAccessAsync(row);
    ASSERT_TRUE(WaitHeld(1));
    EXPECT_FALSE(editor->CanSave());
    ForgetReceived();
    Run(list->SaveAccessAsync(row)); // busy: nothing
    EXPECT_EQ(Received(), QStringList());
    holding->StopHolding();
    // Set before the commit is released, so the reading that follows it is the request that fails.
    Fail(AccessPath, 503, "unavailable", "GET");
    holding->ReleaseAll();
    OstrelTest::Run(std::move(running));
    EXPECT_EQ(editor->ErrorMessage(), "The server is temporarily unavailable. Try again in a moment.");
    // The editor could not be refilled, so it keeps what it had and claims no success.
    EXPECT_TRUE(editor->HasLoss());
    EXPECT_FALSE(editor->HasSavedMessage());
    EXPECT_FALSE(editor->IsBusy());
    // The commit itself did go through: the server no longer has Bob's grant, whatever the editor
    // still shows.
    EXPECT_TRUE(State().Devices->first().GrantedUserIds->isEmpty());
}

TEST_F(Access, AFailedLoadLeavesTheEditorEmptyAndReadOnly)
{
    const QUuid pc = AddDevice("Front desk", true);
    Reload();
    DeviceItemViewModel* row = Row(pc);
    Fail(AccessPath, 503, "unavailable", "GET");
    Execute(list->EditAccessCommand(), row);
    DeviceAccessEditor* editor = row->AccessEditor();
    // The editor is there even though its load failed, so the error has a place to appear.
    EXPECT_TRUE(editor->HasError());
    EXPECT_FALSE(editor->IsBusy());
    EXPECT_FALSE(editor->CanSave());
    // Nothing was filled in, so there are no ticks to save; that is why saving has to stay off.
    EXPECT_TRUE(editor->Accounts().isEmpty());
    // A second click builds a new editor.
    Execute(list->EditAccessCommand(), row);
    EXPECT_NE(row->AccessEditor(), editor);
    // The failure was set for one request, so the new editor loads normally and does not inherit
    // the old error.
    EXPECT_FALSE(row->AccessEditor()->HasError());
}

} // namespace
