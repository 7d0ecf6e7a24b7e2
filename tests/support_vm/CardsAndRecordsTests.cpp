/*
 * Checks what a technician sees and can do when a support session is passed on or shared, and how
 * the records that open a screen or chat view behave as values. Cards are built straight from an
 * offer and read the fixture's manual clock, so their countdown is checked to the millisecond; one
 * test uses the default clock instead. Colleague rows are reached through a tile, which binds two
 * coroutine operations to the commands of its rows. The view request carries its operations as
 * callables, so the tests also cover copies, absent operations and text output.
 */
#include "SupportFixture.h"

#include "App/Ostrel.App/ViewModels/Support/ChatViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/IncomingTransferViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "contracts/App/TransferRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace SupportTest;
using namespace std::chrono_literals;
using Ostrel::App::ViewModels::ChatViewRequest;
using Ostrel::App::ViewModels::ColleagueOperation;
using Ostrel::App::ViewModels::ComputerInfoAnswer;
using Ostrel::App::ViewModels::IncomingTransferViewModel;
using Ostrel::App::ViewModels::RestartAnswer;
using Ostrel::App::ViewModels::ScreenTransferActions;
using Ostrel::App::ViewModels::ScreenViewRequest;
using Ostrel::App::ViewModels::TransferColleagueViewModel;
using Ostrel::App::ViewModels::TransferNotice;
using Ostrel::Contracts::App::SupportTransferOfferDto;
using Ostrel::Contracts::App::TeamMemberDto;

namespace {

// The returned list is positional, so it has to follow the member order of the DTO. The default of
// 120 seconds is what gives the "2:00 left to answer" checked below.
SupportTransferOfferDto Offer(std::optional<SupportAgentDto> agent, bool deviceSession = false, int seconds = 120)
{
    return { RequestId, QStringLiteral("Marc"), std::move(agent), deviceSession, seconds };
}

// The id is random on each call, so two members built from the same name are still different
// people.
TeamMemberDto Member(const char* name, const char* role)
{
    TeamMemberDto member;
    member.Id = QUuid::createUuid();
    member.DisplayName = QString::fromUtf8(name);
    member.RoleLabel = QString::fromUtf8(role);
    member.Online = true;
    return member;
}

} // namespace

TEST_F(TileTest, TransferCards)
{
    SupportAgentDto unattended = Agent();
    // The marker for an agent without a signed-in user is a UTF-16 constant. The card must put a
    // readable label in its place.
    unattended.WindowsUser = QString::fromUtf16(SupportAgentDto::UnattendedUser);
    SupportAgentDto userless = Agent();
    // With no user the separator has to go as well: the detail is "PC-LEA", without a trailing
    // dot.
    userless.WindowsUser = QString();
    struct Case {
        const char* Name;
        SupportTransferOfferDto Offer;
        const char* Machine;
        const char* Detail;
    };
    // The device-session flag outranks the agent's own user: with user "lea" and the flag set, the
    // detail reads "Permanent access" after the machine name. Without agent data the label stands
    // alone, with no leading separator.
    const Case cases[] = {
        { "with agent data", Offer(Agent()), "PC-LEA", "PC-LEA · lea" },
        { "unattended agent", Offer(unattended), "PC-LEA", "PC-LEA · Permanent access" },
        { "no user", Offer(userless), "PC-LEA", "PC-LEA" },
        { "without agent data", Offer(std::nullopt), "", "" },
        { "device session without agent data", Offer(std::nullopt, true), "", "Permanent access" },
        { "device session", Offer(Agent(), true), "PC-LEA", "PC-LEA · Permanent access" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IncomingTransferViewModel card(c.Offer, false, clock);
        EXPECT_EQ(card.MachineName(), QString::fromUtf8(c.Machine));
        EXPECT_EQ(card.Detail(), QString::fromUtf8(c.Detail));
        // The property must give the same text as the getter, since a template binds to the
        // property.
        EXPECT_EQ(card.property("Detail").toString(), QString::fromUtf8(c.Detail));
    }

    // The second argument chooses the wording: false is a session passed on, true an invitation to
    // join it.
    IncomingTransferViewModel transfer(Offer(Agent()), false, clock);
    EXPECT_EQ(transfer.RequestId(), RequestId);
    EXPECT_EQ(transfer.Title(), "Marc is passing you a support session");
    EXPECT_EQ(transfer.Hint(),
        "The customer keeps their consent: you see their screen as soon as you take over, and they see your name.");
    EXPECT_EQ(transfer.AcceptLabel(), "Take over");
    // 120 seconds are 2 full minutes and 0 seconds, the seconds padded to two digits.
    EXPECT_EQ(transfer.RemainingLabel(), "2:00 left to answer");

    SupportTransferOfferDto tricky = Offer(Agent());
    // The name looks like a placeholder and like markup. It must reach the title and the hint
    // unchanged, neither filled in a second time nor stripped.
    tricky.FromName = QStringLiteral("{0} <i>Marc</i>");
    IncomingTransferViewModel invitation(tricky, true, clock);
    EXPECT_TRUE(invitation.IsInvitation());
    EXPECT_EQ(invitation.Title(), "{0} <i>Marc</i> invites you into their support session");
    EXPECT_EQ(invitation.Hint(),
        "You see the same screen, with the keyboard and mouse at the same time, and write in the conversation. "
        "Files, voice, actions on the computer and notes stay with {0} <i>Marc</i>. The customer is told and keeps "
        "their consent.");
    EXPECT_EQ(invitation.AcceptLabel(), "Join");
}

TEST_F(TileTest, TransferCardCountdown)
{
    // An offer with no time left is over from the start: Tick returns false on its first call. A
    // negative duration ends the same way.
    IncomingTransferViewModel over(Offer(Agent(), false, 0), false, clock);
    EXPECT_EQ(over.RemainingLabel(), "0:00 left to answer");
    EXPECT_FALSE(over.Tick());
    IncomingTransferViewModel negative(Offer(Agent(), false, -5), false, clock);
    EXPECT_FALSE(negative.Tick());

    IncomingTransferViewModel card(Offer(Agent(), false, 65), false, clock);
    // Attached after construction, so the log holds just what later calls announce. A leading "-"
    // marks the notice sent before the value changes.
    Announcements announced(card);
    EXPECT_EQ(card.RemainingLabel(), "1:05 left to answer");
    // After 64,999 of 65,000 ms one millisecond remains. The label rounds down to 0:00 already,
    // while Tick still reports the offer as open, so the label cannot be used to decide whether it
    // has ended.
    clock.Advance(65s - 1ms);
    EXPECT_TRUE(card.Tick());
    EXPECT_EQ(card.RemainingLabel(), "0:00 left to answer");
    EXPECT_EQ(announced.Take(), (QStringList { "-RemainingLabel", "RemainingLabel" }));
    // The last millisecond changes the result of Tick but not the text, so nothing is announced.
    clock.Advance(1ms);
    EXPECT_FALSE(card.Tick());
    EXPECT_EQ(announced.Take(), QStringList());

    card.SetErrorText(QStringLiteral("This proposal is no longer valid."));
    EXPECT_TRUE(card.HasError());
    // HasError is derived from the text and is announced after the change only, unlike ErrorText
    // itself.
    EXPECT_EQ(announced.Take(), (QStringList { "-ErrorText", "ErrorText", "HasError" }));
    card.SetIsBusy(true);
    EXPECT_EQ(announced.Take(), (QStringList { "-IsBusy", "IsBusy" }));
}

TEST_F(TileTest, TransferCardOnTheRealClock)
{
    // No clock is passed, so the card falls back on its default one.
    IncomingTransferViewModel card(Offer(Agent(), false, 1), false);
    EXPECT_TRUE(card.Tick());
    // Polls Tick until the one-second offer runs out. The five-second limit leaves room for a slow
    // machine.
    EXPECT_TRUE(OstrelTest::WaitUntil([&card] { return !card.Tick(); }, 5s));
    EXPECT_EQ(card.RemainingLabel(), "0:00 left to answer");
}

TEST_F(TileTest, ColleagueRows)
{
    auto tile = Make(Connected());
    EXPECT_TRUE(tile->HasNoColleague());
    // Keeps the row pointer beside the operation's name, to prove that a command passes its own
    // row and not merely some row.
    QList<std::pair<QString, TransferColleagueViewModel*>> calls;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
    // callable has to outlive the task it returned.
    ColleagueOperation pass = [&calls](TransferColleagueViewModel* row) -> QCoro::Task<QString> {
        calls.append({ QStringLiteral("pass"), row });
        co_return QStringLiteral("passed");
    };
    ColleagueOperation invite = [&calls](TransferColleagueViewModel* row) -> QCoro::Task<QString> {
        calls.append({ QStringLiteral("invite"), row });
        co_return QStringLiteral("invited");
    };
    tile->SetColleagues({ Member("Ana", "Technician"), Member("Bruno", "Administrator") }, pass, invite);
    ASSERT_EQ(tile->Colleagues()->Rows().size(), 2);
    EXPECT_FALSE(tile->HasNoColleague());
    // This pointer is used only until the next SetColleagues, which gives the tile other rows.
    TransferColleagueViewModel* ana = tile->Colleagues()->At(0);
    EXPECT_EQ(ana->Label(), "Ana · Technician");
    EXPECT_EQ(ana->property("Label").toString(), "Ana · Technician");
    EXPECT_EQ(ana->Item(), tile.get());
    EXPECT_EQ(tile->Colleagues()->At(1)->Name(), "Bruno");

    // Repeated reads must return the same command object, or a bound button would lose the one it
    // listens to.
    EXPECT_EQ(ana->PassCommand(), ana->PassCommand());
    EXPECT_NE(ana->PassCommand(), ana->InviteCommand());
    // Invite runs on the first row and pass on the second, so swapped operations or swapped rows
    // would both show in the log.
    OstrelTest::Run(ana->InviteCommand()->ExecuteAsync());
    OstrelTest::Run(tile->Colleagues()->At(1)->PassCommand()->ExecuteAsync());
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], std::make_pair(QStringLiteral("invite"), ana));
    EXPECT_EQ(calls[1], std::make_pair(QStringLiteral("pass"), tile->Colleagues()->At(1)));

    // Without operations the commands stay disabled.
    tile->SetColleagues({ Member("Ana", "Technician") }, {}, {});
    EXPECT_FALSE(tile->Colleagues()->At(0)->PassCommand()->CanExecute());

    // No colleague to show while a transfer waits, or while the list loads.
    tile->SetColleagues({}, pass, invite);
    EXPECT_TRUE(tile->HasNoColleague());
    tile->SetIsLoadingColleagues(true);
    EXPECT_FALSE(tile->HasNoColleague());
    tile->SetIsLoadingColleagues(false);
    tile->SetTransferPendingTo(QStringLiteral("Ana"));
    EXPECT_FALSE(tile->HasNoColleague());
    EXPECT_EQ(tile->TransferPendingLabel(), "Waiting for Ana to answer…");
    // The flag changes the sentence but not the name: Ana stays the colleague being waited for.
    tile->SetIsInvitationPending(true);
    EXPECT_EQ(tile->TransferPendingLabel(), "Invitation sent to Ana, waiting for the answer…");
}

TEST_F(TileTest, ScreenViewRequestMakesANewViewerEachTime)
{
    ScreenViewRequest request;
    request.RequestId = RequestId;
    // The factory is bound to the API and the request id, so calling it needs no argument and each
    // viewer knows its request.
    request.CreateViewer = ScreenViewRequest::ViewerFactoryFor(server.api, RequestId);
    auto first = request.CreateViewer();
    auto second = request.CreateViewer();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->RequestId(), RequestId);
    EXPECT_EQ(second->RequestId(), RequestId);
}

TEST_F(TileTest, RecordsCompareDataByValueAndOperationsByIdentity)
{
    auto restart = []() -> QCoro::Task<RestartAnswer> { co_return RestartAnswer { true, QStringLiteral("ok") }; };
    ScreenViewRequest request { RequestId, QStringLiteral("Screen of PC-LEA — code 12 34 56 78"),
        ScreenViewRequest::ViewerFactoryFor(server.api, RequestId), chat.get() };
    request.Restart = restart;
    request.MachineName = QStringLiteral("PC-LEA");
    request.Transfer = ScreenTransferActions {};

    // A copy shares the identity of the operations it was copied from, so it starts out equal.
    ScreenViewRequest copy = request;
    EXPECT_EQ(copy, request);
    copy.MachineName = QStringLiteral("PC-2");
    EXPECT_NE(copy, request);
    copy = request;
    // The same code bound again is another operation.
    copy.Restart = restart;
    EXPECT_NE(copy, request);
    // Starting again from the request leaves one difference at a time, so the inequality below has
    // a single cause.
    copy = request;
    // The request holds a set of transfer actions, though an empty one; an absent set must not
    // compare equal to it.
    copy.Transfer.reset();
    EXPECT_NE(copy, request);

    // A guest's request: the operations are absent.
    ScreenViewRequest guest { RequestId, QStringLiteral("Screen"), request.CreateViewer, chat.get() };
    EXPECT_FALSE(guest.Restart);
    EXPECT_FALSE(guest.Lock);
    EXPECT_FALSE(guest.SecureAttention);
    EXPECT_FALSE(guest.ComputerInfo);
    EXPECT_FALSE(guest.EndWhenClosed);
    EXPECT_FALSE(guest.Transfer.has_value());
    // Calling an absent operation throws, so a caller has to test it first.
    EXPECT_THROW(guest.Restart(), std::bad_function_call);

    EXPECT_EQ(OstrelTest::Run(request.Restart()), (RestartAnswer { true, QStringLiteral("ok") }));
    EXPECT_EQ((ComputerInfoAnswer { std::nullopt, QStringLiteral("x") }),
        (ComputerInfoAnswer { std::nullopt, QStringLiteral("x") }));
    EXPECT_NE((ComputerInfoAnswer { std::nullopt, QStringLiteral("x") }), (ComputerInfoAnswer {}));
    EXPECT_EQ((TransferNotice { RequestId, QStringLiteral("Ana joined.") }),
        (TransferNotice { RequestId, QStringLiteral("Ana joined.") }));

    auto tile = Make(Connected());
    EXPECT_EQ((ChatViewRequest { tile.get(), true }), (ChatViewRequest { tile.get(), true }));
    EXPECT_NE((ChatViewRequest { tile.get(), true }), (ChatViewRequest { tile.get(), false }));

    EXPECT_TRUE(request.ToString().startsWith(u"ScreenViewRequest { RequestId = 6a1b2c3d-"));
    // Operations print as a fixed word or as null, which keeps the text the same from run to run.
    EXPECT_TRUE(request.ToString().contains(u"Restart = <operation>, Lock = null"));
    EXPECT_EQ((TransferNotice { RequestId, QStringLiteral("Ana joined.") }).ToString(),
        "TransferNotice { RequestId = 6a1b2c3d-0000-4000-8000-0000000000a1, Text = \"Ana joined.\" }");
}
