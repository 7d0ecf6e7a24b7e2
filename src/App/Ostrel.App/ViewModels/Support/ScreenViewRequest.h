#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "App/Ostrel.App/ViewModels/Support/Operation.h"
#include "contracts/App/ComputerInfoRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

namespace Ostrel::Client {
class ApiClient;
}

namespace Ostrel::App::ViewModels {

class ChatSessionViewModel;
class TransferColleagueViewModel;

// The answer of the panel's restart operation: whether the computer took the
// restart (or at least did not refuse it) and the text to show (may be empty).
struct RestartAnswer {
    bool Requested = false;
    QString Message {};

    bool operator==(const RestartAnswer&) const = default;
    QString ToString() const;
};

// The computer information, or the failure text; neither means the
// receiver's own unavailability text.
struct ComputerInfoAnswer {
    std::optional<Contracts::App::ComputerInfoDto> Info {};
    std::optional<QString> Error {};

    bool operator==(const ComputerInfoAnswer&) const = default;
    QString ToString() const;
};

// The transfer and invitation operations of one request, for the viewer's
// transfer menu. Every text returned is the notice to show.
struct ScreenTransferActions {
    using Colleagues = std::pair<QList<TransferColleagueViewModel*>, std::optional<QString>>;

    Operation<QCoro::Task<Colleagues>()> LoadColleagues {};
    Operation<QCoro::Task<QString>(TransferColleagueViewModel*)> Offer {};
    Operation<std::optional<QString>()> PendingLabel {};
    Operation<QCoro::Task<QString>()> Cancel {};
    Operation<QCoro::Task<QString>(TransferColleagueViewModel*)> Invite {};
    Operation<std::optional<QString>()> Guest {};
    Operation<QCoro::Task<QString>()> RemoveGuest {};
    Operation<std::optional<QString>()> LeavingGuest {};

    bool operator==(const ScreenTransferActions&) const = default;
    QString ToString() const;
};

// What a screen view of one request needs, bound by the panel to that
// request. An absent operation is an empty one: a guest gets none of them,
// a Linux agent no secure attention.
struct ScreenViewRequest {
    // A new session at each call: the screen viewer, or a scripted one in tests.
    using ViewerFactory = Operation<std::unique_ptr<Core::Realtime::IScreenSession>()>;

    QUuid RequestId {};
    QString Title {};
    ViewerFactory CreateViewer {};
    ChatSessionViewModel* Chat = nullptr;
    Operation<QCoro::Task<void>()> EndWhenClosed {};
    Operation<QCoro::Task<RestartAnswer>()> Restart {};
    Operation<QCoro::Task<QString>()> Lock {};
    Operation<QCoro::Task<QString>()> SecureAttention {};
    QString MachineName {};
    Operation<QCoro::Task<ComputerInfoAnswer>()> ComputerInfo {};
    bool IsLinuxAgent = false;
    bool ClientSoundAtStart = false;
    std::optional<ScreenTransferActions> Transfer {};

    // A new viewer of the request at each call, on this api client (which
    // outlives every viewer made) and with these parts.
    static ViewerFactory ViewerFactoryFor(
        Client::ApiClient& api, QUuid requestId, Core::Realtime::ScreenViewerParts parts = {});

    bool operator==(const ScreenViewRequest&) const = default;
    QString ToString() const;
};

} // namespace Ostrel::App::ViewModels
