#pragma once

#include "App/Ostrel.App.Core/UiThread/UiRelay.h"
#include "client/TechnicianHubClient.h"

#include <QObject>

namespace Ostrel::App::Core {

// The hub client's events on the UI thread. The only receiver of the client's
// signals: each is raised again here, on this adapter's thread, with the same
// arguments and in the order the client raised them; at once when the client
// raises it on this thread with nothing else on its way. Nothing is raised
// once the adapter or the client is destroyed. Created on the UI thread by
// whoever owns the client.
class TechnicianHubClientOnUi : public QObject {
    Q_OBJECT

public:
    // A null client is an argument error naming "client".
    explicit TechnicianHubClientOnUi(Client::TechnicianHubClient* client, QObject* parent = nullptr);
    ~TechnicianHubClientOnUi() override;

    Client::TechnicianHubClient* HubClient() const { return m_client; }

signals:
    void SupportRequestUpdated(const Ostrel::Contracts::App::SupportRequestDto& request);
    void ChatMessageReceived(const Ostrel::Contracts::App::ChatMessageDto& message);
    void DeviceUpdated(const Ostrel::Contracts::App::DeviceDto& device);
    void DeviceTabsChanged();
    void DeviceAccessChanged();
    void TransferOffered(const Ostrel::Contracts::App::SupportTransferOfferDto& offer);
    void InvitationOffered(const Ostrel::Contracts::App::SupportTransferOfferDto& offer);
    void TransferWithdrawn(const QUuid& requestId);
    void TransferAnswered(const Ostrel::Contracts::App::SupportTransferAnswerDto& answer);
    void ConnectionChanged(bool connected);
    void Resynchronize();

private:
    Client::TechnicianHubClient* const m_client;
    UiRelay m_relay;
};

} // namespace Ostrel::App::Core
