/*
 * Supplies the shared ground of the tile tests: fixed ids, sample records that build on one
 * another, a history store that keeps nothing, and a fixture with a manual clock and a scripted
 * server. Connected() extends Waiting(), and DeviceSession() extends Connected(), so a change to
 * an earlier record reaches the later ones and the texts expected from them. A test takes a
 * record, edits its own copy and hands it to Make.
 */
#pragma once

#include "client/ScriptedApi.h"
#include "support/Announcements.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "appcore/Environment.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Stores/ChatHistoryStore.h"
#include "contracts/App/SupportRecords.h"
#include "support/ManualClock.h"

#include "client/AuthFakes.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace SupportTest {

using Ostrel::App::ViewModels::ChatSessionViewModel;
using Ostrel::App::ViewModels::ObservableObject;
using Ostrel::App::ViewModels::SupportRequestItemViewModel;
using Ostrel::Contracts::App::SupportAgentDto;
using Ostrel::Contracts::App::SupportRequestDto;

// Fixed rather than random, because some tests compare printed text that contains this id.
inline const QUuid RequestId = QUuid::fromString(QStringLiteral("{6a1b2c3d-0000-4000-8000-0000000000a1}"));
inline const QUuid DeviceId = QUuid::fromString(QStringLiteral("{6a1b2c3d-0000-4000-8000-0000000000d1}"));
inline const QUuid Me = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// The customer's computer as the server reports it: online, Windows, in Switzerland.
inline SupportAgentDto Agent()
{
    SupportAgentDto agent;
    agent.MachineName = QStringLiteral("PC-LEA");
    agent.WindowsUser = QStringLiteral("lea");
    agent.OperatingSystem = QStringLiteral("Windows 11 Pro");
    agent.Address = QStringLiteral("203.0.113.7");
    agent.IsOnline = true;
    agent.Platform = QStringLiteral("windows");
    agent.Country = QStringLiteral("CH");
    return agent;
}

// A code nobody entered yet, valid for ten minutes.
inline SupportRequestDto Waiting()
{
    SupportRequestDto request;
    request.Id = RequestId;
    // Eight digits, which the tiles show in pairs as "12 34 56 78".
    request.Code = QStringLiteral("12345678");
    request.Status = QStringLiteral("waiting");
    request.CreatedAt = QDateTime(QDate(2026, 5, 4), QTime(9, 30), Qt::UTC);
    // Ten minutes times 60 seconds.
    request.ExpiresInSeconds = 600;
    return request;
}

// The same request once its customer's agent connected from where the code was entered.
inline SupportRequestDto Connected()
{
    SupportRequestDto request = Waiting();
    request.Status = QStringLiteral("agent_connected");
    request.CodeEnteredAt = QDateTime(QDate(2026, 5, 4), QTime(9, 31), Qt::UTC);
    // Equal to the address in Agent(), so a connected tile shows no address warning. Changing just
    // one of the two brings the warning up.
    request.ClientAddress = QStringLiteral("203.0.113.7");
    request.Agent = Agent();
    return request;
}

// A code-less session on a managed device, its agent the permanent one.
inline SupportRequestDto DeviceSession()
{
    SupportRequestDto request = Connected();
    request.Code = QString();
    request.DeviceId = DeviceId;
    request.CodeEnteredAt.reset();
    request.ClientAddress = QString();
    // Agent is an optional and is filled by Connected(), which makes this access valid.
    request.Agent->WindowsUser = QString::fromUtf16(SupportAgentDto::UnattendedUser);
    return request;
}

// The account's chat histories, in memory.
class MemoryHistory : public Ostrel::Client::IChatHistoryStore {
public:
    // Load returns an empty list and Save drops its input, so no test sees messages left by
    // another.
    QList<Ostrel::Contracts::App::ChatMessageDto> Load(const QUuid&) override { return {}; }
    void Save(const QUuid&, const QList<Ostrel::Contracts::App::ChatMessageDto>&) override { }
    void DeleteAllExcept(const QSet<QUuid>&) override { }
};

using OstrelTest::ScriptedApi;

using OstrelTest::Announcements;

// Tiles in English, en-US formatting and Zurich time, on a clock the test moves.
class TileTest : public AppCoreTest::CultureTest {
protected:
    std::unique_ptr<SupportRequestItemViewModel> Make(const SupportRequestDto& request)
    {
        // The tile gets a plain pointer to the fixture's chat, so the tiles of one test share that
        // chat and must not outlive the fixture.
        return std::make_unique<SupportRequestItemViewModel>(request, chat.get(), clock);
    }

    // The clock and the server stand before the chat because members are initialised in this
    // order, and the chat's initialiser reads server.api.
    OstrelTest::ManualClock clock;
    ScriptedApi server;
    std::unique_ptr<ChatSessionViewModel> chat
        = std::make_unique<ChatSessionViewModel>(server.api, RequestId, std::make_shared<MemoryHistory>(), nullptr, Me);
};

} // namespace SupportTest

// Placed in the global namespace, where Qt declares the list type, so that GoogleTest finds it by
// argument-dependent lookup and prints the names on a failure.
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
