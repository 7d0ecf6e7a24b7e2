// The device actions against the development server: what each sends, what
// its failures show, and the texts of the error line and of a wake-up.
#include "DeviceListFixture.h"

#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"

namespace DeviceListTest {

using App::Texts::DevicesTexts;

namespace {

// The text expected where a failure has no wording of its own: an unknown code, no code, or an
// exception that is not a refusal.
QString Unavailable()
{
    return App::Core::Auth::LoginMessages::ServerUnavailable();
}

// Packs a refusal the way a failed request would hand it over. The status is 400 for each code, so
// the texts in the table can depend on the code alone. A null pointer becomes an absent code,
// which is a different case from an unknown one.
std::exception_ptr Refusal(const char* code)
{
    return std::make_exception_ptr(Client::AppApiException(
        400, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt, QStringLiteral("refused"),
        std::nullopt));
}

} // namespace

// Needs the culture only: the functions under test are static and take no list or server.
class DeviceTexts : public AppCoreTest::CultureTest { };

// Runs one failure through both functions. The texts part ways for three codes: not_found,
// validation_failed (100 characters for a computer's name, 40 for a tab's) and
// too_many_device_tabs, which only the tab variant knows. Codes are matched with their case, so
// "Forbidden" falls through to the general text.
TEST_F(DeviceTexts, DescribeAndDescribeTabByFailure)
{
    const struct {
        std::exception_ptr error;
        QString describe;
        QString describeTab;
    } cases[] = {
        { Refusal("forbidden"), DevicesTexts::ManageForbidden(), DevicesTexts::ManageForbidden() },
        { Refusal("not_found"), DevicesTexts::DeviceGone(), DevicesTexts::TabOrDeviceGone() },
        { Refusal("device_busy"), DevicesTexts::UpdateAfterSession(), DevicesTexts::UpdateAfterSession() },
        { Refusal("device_offline"), DevicesTexts::DeviceOffline(), DevicesTexts::DeviceOffline() },
        { Refusal("device_updating"), DevicesTexts::DeviceUpdating(), DevicesTexts::DeviceUpdating() },
        { Refusal("device_up_to_date"), DevicesTexts::DeviceUpToDate(), DevicesTexts::DeviceUpToDate() },
        { Refusal("validation_failed"), QStringLiteral("Name empty or too long (100 characters at most)."),
            QStringLiteral("Tab name empty or too long (40 characters at most).") },
        { Refusal("too_many_device_tabs"), Unavailable(),
            QStringLiteral("30 tabs at most: delete one before creating another.") },
        { Refusal("Forbidden"), Unavailable(), Unavailable() },
        { Refusal(nullptr), Unavailable(), Unavailable() },
        { std::make_exception_ptr(Client::ServerUnavailableException(QStringLiteral("down"), std::nullopt, 503)), Unavailable(),
            Unavailable() },
        { std::make_exception_ptr(Client::SessionEndedException()),
            App::Texts::LoginTexts::SessionEnded(), App::Texts::LoginTexts::SessionEnded() },
        { std::make_exception_ptr(std::runtime_error("odd")), Unavailable(), Unavailable() },
    };
    // The cases have no names, so the expected text is printed to tell which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(DevicesViewModel::Describe(c.error), c.describe) << c.describe.toStdString();
        EXPECT_EQ(DevicesViewModel::DescribeTab(c.error), c.describeTab) << c.describeTab.toStdString();
    }
}

// Only the exact outcome "sent" uses the list of senders. "Sent" with a capital counts as unknown
// even with "Desk" in the list, and unknown or empty outcomes end in the already-online text.
TEST_F(DeviceTexts, WakeOutcomes)
{
    using Contracts::App::DeviceWakeResponse;
    const struct {
        QString outcome;
        // An absent list and an empty one are separate cases, and both must give a sentence that
        // names no sender.
        std::optional<QList<QString>> via;
        QString text;
    } cases[] = {
        { QStringLiteral("sent"), QList<QString> { "Desk", "Server" },
            QStringLiteral("Wake-up sent by Desk, Server: the computer appears online once it has started.") },
        { QStringLiteral("sent"), QList<QString> {},
            QStringLiteral("Wake-up sent by a computer on the same network: the computer appears online once it has "
                           "started.") },
        { QStringLiteral("sent"), std::nullopt, DevicesTexts::WakeSent() },
        { QStringLiteral("no_peer"), std::nullopt, DevicesTexts::WakeNoPeer() },
        { QStringLiteral("not_wakeable"), std::nullopt, DevicesTexts::WakeNotWakeable() },
        { QStringLiteral("Sent"), QList<QString> { "Desk" }, DevicesTexts::WakeAlreadyOnline() },
        { QStringLiteral("already_online"), std::nullopt, DevicesTexts::WakeAlreadyOnline() },
        { QString(), std::nullopt, DevicesTexts::WakeAlreadyOnline() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicesViewModel::WakeText(DeviceWakeResponse { c.outcome, c.via }), c.text)
            << c.outcome.toStdString();
}

// Runs five commands in a row and compares the whole request log at the end, so a missing, extra
// or reordered request fails the test.
TEST_F(DeviceList, EachActionSendsItsRequest)
{
    // "Online" and "Asleep" share a network, which lets the first wake the second and puts its
    // name into the wake-up text. "Old" has a newer version on offer, for the update command.
    const QUuid online = AddDevice("Online", true, { { "network", "lan-1" } });
    const QUuid asleep = AddDevice("Asleep", false, { { "network", "lan-1" } });
    const QUuid old = AddDevice("Old", true, { { "availableVersion", "2.5.0" } });
    Reload();
    const QString o = online.toString(QUuid::WithoutBraces);
    const QString u = old.toString(QUuid::WithoutBraces);
    const QString a = asleep.toString(QUuid::WithoutBraces);
    // Drops what the set-up and the reload sent, so the log starts with the wake request.
    ForgetReceived();

    Execute(list->WakeCommand(), Row(asleep));
    EXPECT_EQ(Row(asleep)->WakeStatus(),
        QStringLiteral("Wake-up sent by Online: the computer appears online once it has started."));
    Execute(list->UpdateNowCommand(), Row(old));
    // The blanks are trimmed for the request only: the log shows "Front desk" while the box keeps
    // the text as typed.
    Row(online)->SetEditName(QStringLiteral("  Front desk "));
    Execute(list->RenameCommand(), Row(online));
    EXPECT_EQ(Row(online)->EditName(), QStringLiteral("  Front desk "));
    Execute(list->ConnectCommand(), Row(online));
    // Stops the test here if nothing was opened, as the next line reads the first element.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].DeviceId, online);
    // Returning to a session posts to the same path as a connect, without the takeOver flag, and
    // opens a second session.
    Execute(list->ReturnToSessionCommand(), Row(online));
    EXPECT_EQ(Received(),
        (QStringList { "POST /devices/" + a + "/wake", "POST /devices/" + u + "/update",
            "PATCH /devices/" + o + " {\"name\":\"Front desk\"}", "POST /devices/" + o + "/connect",
            "POST /devices/" + o + "/connect" }));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_FALSE(list->HasError());
    EXPECT_FALSE(Row(online)->IsBusy());
}

// The clock is moved by hand. Both confirmations are armed at 0 ms and have lapsed at 5001 ms, so
// the take-over click at that moment only arms again. The next one comes 4000 ms later, inside the
// five seconds, and sends the request.
TEST_F(DeviceList, TakeOverAndRevokeSendNothingOnTheFirstClickAndDisarmAfterFiveSeconds)
{
    const QUuid busy = AddDevice("Busy", true, { { "session", { { "technician", Bob.toStdString() } } } });
    Reload();
    // This pointer serves until the row is removed; the last check looks the row up again instead
    // of using it.
    DeviceItemViewModel* row = Row(busy);
    ASSERT_TRUE(row->CanTakeOver());
    const QString id = busy.toString(QUuid::WithoutBraces);
    ForgetReceived();

    Execute(list->TakeOverCommand(), row);
    EXPECT_EQ(row->TakeOverLabel(), DevicesTexts::ConfirmTakeOver());
    Execute(list->RevokeCommand(), row);
    EXPECT_EQ(row->RevokeLabel(), DevicesTexts::ConfirmRevoke());
    EXPECT_TRUE(Received().isEmpty());
    clock.Advance(5001ms);
    EXPECT_NE(row->TakeOverLabel(), DevicesTexts::ConfirmTakeOver());
    Execute(list->TakeOverCommand(), row);
    EXPECT_TRUE(Received().isEmpty());
    clock.Advance(4000ms);
    Execute(list->TakeOverCommand(), row);
    EXPECT_EQ(Received(), QStringList { "POST /devices/" + id + "/connect?takeOver=true" });
    EXPECT_EQ(opened.size(), 1);

    // The revoke armed at the start lapsed long ago, so it takes two clicks again: one to arm and
    // one to send.
    Execute(list->RevokeCommand(), row);
    Execute(list->RevokeCommand(), row);
    // The log was not cleared after the take-over, hence the look at its last entry only.
    EXPECT_EQ(Received().last(), "DELETE /devices/" + id);
    EXPECT_EQ(Row(busy), nullptr);
}

// The same two clicks without a manual clock: they follow each other directly, well within the
// five seconds, so the second one confirms.
TEST_F(DeviceListOnTheSystemClock, TwoClicksOnTakeOverSendOneRequestOnTheRealClock)
{
    const QUuid busy = AddDevice("Busy", true, { { "session", { { "technician", Bob.toStdString() } } } });
    Reload();
    ForgetReceived();
    Execute(list->TakeOverCommand(), Row(busy));
    EXPECT_TRUE(Received().isEmpty());
    Execute(list->TakeOverCommand(), Row(busy));
    EXPECT_EQ(Received(), QStringList { "POST /devices/" + busy.toString(QUuid::WithoutBraces) + "/connect?takeOver=true" });
}

TEST_F(DeviceList, RenamingToTheSameNameOrBlanksSendsNothingAndRestoresTheBox)
{
    const QUuid id = AddDevice("Desk", true);
    Reload();
    list->SetSearchText(QString());
    // Puts an error on the line before the renames, so that a later check can tell whether they
    // cleared it. The failed reload keeps the rows, which the loop below still looks up.
    Fail(DevicesPath, 503, QStringLiteral("x"));
    Reload();
    ASSERT_TRUE(list->HasError());
    ForgetReceived();
    // The first text trims to the current name, the other two to nothing. Each must put "Desk"
    // back in the box without the row staying busy.
    for (const QString& typed : { QStringLiteral("  Desk  "), QStringLiteral("   "), QString() }) {
        Row(id)->SetEditName(typed);
        Execute(list->RenameCommand(), Row(id));
        EXPECT_EQ(Row(id)->EditName(), QStringLiteral("Desk"));
        EXPECT_FALSE(Row(id)->IsBusy());
    }
    EXPECT_TRUE(Received().isEmpty());
    // The early exit leaves the error line alone.
    EXPECT_TRUE(list->HasError());
}

TEST_F(DeviceList, RefusalsShowTheActionsTexts)
{
    // Bob's session makes the server itself refuse a plain connect and a return; the take-over and
    // the update further down need an injected failure.
    const QUuid busy = AddDevice("Busy", true, { { "session", { { "technician", Bob.toStdString() } } } });
    const QUuid update = AddDevice("Update", true, { { "availableVersion", "2.5.0" } });
    const QUuid gone = AddDevice("Gone", true);
    Reload();

    // Connect to a computer a colleague holds; update-now during a session.
    Execute(list->ConnectCommand(), Row(busy));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::ConnectBusy());
    Execute(list->ReturnToSessionCommand(), Row(busy));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::ReturnBusy());
    // A take-over would succeed here, so the refusal is injected. The path is given without the
    // takeOver query and still catches the request. The code device_busy reads differently by
    // action: compare the update below.
    Fail(QStringLiteral("/api/app/v1/devices/") + busy.toString(QUuid::WithoutBraces) + QStringLiteral("/connect"),
        409, QStringLiteral("device_busy"));
    Execute(list->TakeOverCommand(), Row(busy));
    Execute(list->TakeOverCommand(), Row(busy));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::TakeOverBusy());
    Fail(QStringLiteral("/api/app/v1/devices/") + update.toString(QUuid::WithoutBraces) + QStringLiteral("/update"),
        409, QStringLiteral("device_busy"));
    Execute(list->UpdateNowCommand(), Row(update));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::UpdateAfterSession());

    // A name the server refuses: the limit, and the box back to the name.
    Fail(QStringLiteral("/api/app/v1/devices/") + update.toString(QUuid::WithoutBraces), 400,
        QStringLiteral("validation_failed"), "PATCH");
    // The failure set above is limited to PATCH, because a revoke sends DELETE to the same path.
    Row(update)->SetEditName(QStringLiteral("New"));
    Execute(list->RenameCommand(), Row(update));
    EXPECT_EQ(list->ErrorMessage(), QStringLiteral("Name empty or too long (100 characters at most)."));
    EXPECT_EQ(Row(update)->EditName(), QStringLiteral("Update"));

    // The server unreachable.
    Fail(QStringLiteral("/api/app/v1/devices/") + gone.toString(QUuid::WithoutBraces) + QStringLiteral("/wake"), 503,
        QStringLiteral("x"));
    // A failed wake-up speaks through the error line alone and leaves no status on the row.
    Execute(list->WakeCommand(), Row(gone));
    EXPECT_EQ(list->ErrorMessage(), Unavailable());
    EXPECT_FALSE(Row(gone)->HasWakeStatus());

    // Removed by someone else a moment before: gone silently.
    ChangeDevice(gone, { { "isRevoked", true } });
    // The device was revoked after the last reload, so its row is still listed and can be clicked.
    // The second click sends the request, takes the row away and also clears the error left by the
    // wake-up.
    Execute(list->RevokeCommand(), Row(gone));
    Execute(list->RevokeCommand(), Row(gone));
    EXPECT_EQ(Row(gone), nullptr);
    EXPECT_FALSE(list->HasError());
    // A refused action must release its row too, or its buttons would stay disabled.
    for (const DeviceItemViewModel* row : list->Devices())
        EXPECT_FALSE(row->IsBusy()) << row->Name().toStdString();
}

// CanManage only hides buttons: the server's refusals reach the line.
TEST_F(DeviceList, TheServersForbiddenAndNotFoundReachTheErrorLine)
{
    // A computer enrolled by someone else cannot be managed by this user, yet the commands still
    // run on its row, so the refusal comes from the server.
    const QUuid bobs = AddDevice("Bobs", true, { { "enroller", Bob.toStdString() } });
    const QUuid mine = AddDevice("Mine", true);
    Reload();
    EXPECT_FALSE(Row(bobs)->CanManage());
    EXPECT_TRUE(Row(mine)->CanManage());
    Row(bobs)->SetEditName(QStringLiteral("Mine now"));
    Execute(list->RenameCommand(), Row(bobs));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::ManageForbidden());
    Execute(list->RevokeCommand(), Row(bobs));
    Execute(list->RevokeCommand(), Row(bobs));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::ManageForbidden());
    // A refused revoke must leave the row in the list, unlike one for a computer that is already
    // gone.
    EXPECT_NE(Row(bobs), nullptr);

    // Revoked on the server without a reload, so the row is stale. A rename then reports the
    // computer as gone, where a revoke would pass silently.
    ChangeDevice(mine, { { "isRevoked", true } });
    Row(mine)->SetEditName(QStringLiteral("Renamed"));
    Execute(list->RenameCommand(), Row(mine));
    EXPECT_EQ(list->ErrorMessage(), DevicesTexts::DeviceGone());
}

// Bob's computer again, as in the test before, but the administrator gets CanManage and the server
// accepts the rename.
TEST_F(AdminDeviceList, AnAdministratorManagesEveryComputer)
{
    const QUuid bobs = AddDevice("Bobs", true, { { "enroller", Bob.toStdString() } });
    Reload();
    EXPECT_TRUE(list->IsAdmin());
    EXPECT_TRUE(Row(bobs)->CanManage());
    Row(bobs)->SetEditName(QStringLiteral("Renamed"));
    Execute(list->RenameCommand(), Row(bobs));
    EXPECT_FALSE(list->HasError());
}

TEST_F(DeviceList, ARunningConnectDisablesEveryRowsConnectAndThePanelsCancellationIsSilent)
{
    const QUuid one = AddDevice("One", true);
    const QUuid two = AddDevice("Two", true);
    Reload();
    // Keeps the connect request unanswered, so the command is still running while the other
    // buttons are checked.
    holding->Hold("POST", QStringLiteral("/api/app/v1/devices/") + one.toString(QUuid::WithoutBraces)
            + QStringLiteral("/connect"));
    list->ConnectCommand()->Execute(QVariant::fromValue<QObject*>(Row(one)));
    // Without this wait the checks could run before the request is on its way.
    ASSERT_TRUE(WaitHeld(1));
    EXPECT_TRUE(Row(one)->IsBusy());
    // The running connect blocks connecting on the other row as well, but not waking it.
    EXPECT_FALSE(list->ConnectCommand()->CanExecute(QVariant::fromValue<QObject*>(Row(two))));
    EXPECT_TRUE(list->WakeCommand()->CanExecute(QVariant::fromValue<QObject*>(Row(two))));

    // The command ends some time after the cancellation, hence the wait. It must free the row
    // without showing an error or opening a session.
    panel.Cancel();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !list->ConnectCommand()->IsRunning(); }));
    EXPECT_FALSE(Row(one)->IsBusy());
    EXPECT_FALSE(list->HasError());
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace DeviceListTest
