/*
 * Passes the hub client's signals on through a single UiRelay in Direct mode. Sharing one queue
 * keeps the order between different signals too: an update raised before Resynchronize also
 * arrives before it.
 */
#include "TechnicianHubClientOnUi.h"

namespace Ostrel::App::Core {

using Client::TechnicianHubClient;

TechnicianHubClientOnUi::TechnicianHubClientOnUi(TechnicianHubClient* client, QObject* parent)
    : QObject(parent)
    , m_client(UiRelay::Required(client, "client"))
    , m_relay(this, client, UiRelay::OwnThread::Direct)
{
    using Self = TechnicianHubClientOnUi;
    // Forward deduces one argument list from both signals, so each pair must declare identical
    // parameter types. Queued arguments are copies, which lets the client's references end with
    // its call.
    m_relay.Forward(client, &TechnicianHubClient::SupportRequestUpdated, this, &Self::SupportRequestUpdated);
    m_relay.Forward(client, &TechnicianHubClient::ChatMessageReceived, this, &Self::ChatMessageReceived);
    m_relay.Forward(client, &TechnicianHubClient::DeviceUpdated, this, &Self::DeviceUpdated);
    m_relay.Forward(client, &TechnicianHubClient::DeviceTabsChanged, this, &Self::DeviceTabsChanged);
    m_relay.Forward(client, &TechnicianHubClient::DeviceAccessChanged, this, &Self::DeviceAccessChanged);
    m_relay.Forward(client, &TechnicianHubClient::TransferOffered, this, &Self::TransferOffered);
    m_relay.Forward(client, &TechnicianHubClient::InvitationOffered, this, &Self::InvitationOffered);
    m_relay.Forward(client, &TechnicianHubClient::TransferWithdrawn, this, &Self::TransferWithdrawn);
    m_relay.Forward(client, &TechnicianHubClient::TransferAnswered, this, &Self::TransferAnswered);
    m_relay.Forward(client, &TechnicianHubClient::ConnectionChanged, this, &Self::ConnectionChanged);
    m_relay.Forward(client, &TechnicianHubClient::Resynchronize, this, &Self::Resynchronize);
}

TechnicianHubClientOnUi::~TechnicianHubClientOnUi()
{
    // Must run on the adapter's thread; deliveries still queued hold a pointer to this adapter and
    // are dropped here.
    m_relay.Close();
}

} // namespace Ostrel::App::Core
