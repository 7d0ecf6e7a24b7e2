#pragma once

#include "DevServer.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <map>
#include <memory>
#include <vector>

namespace DevServer {

// One WebSocket of the agent interface; attached once it names a support code.
struct AgentLink {
    std::unique_ptr<QWebSocket> Socket;
    QUuid RequestId; // null while not attached
};

// What the control interface made of a request's agent.
struct AgentBehaviour {
    int DelayMilliseconds = 0; // offers reach the agent this late
    bool Silent = false;       // offers never reach it
};

// A screen or file-link offer waiting for the agent; the technician's POST is
// answered when the agent answers, refuses or goes, or when the time runs out.
struct PendingOffer {
    QUuid Id;
    QUuid RequestId;
    QString Kind;    // "screen" or "file-link"
    QUuid SessionId; // the screen session or the link, once answered
    QString Sdp;
    std::unique_ptr<QHttpServerResponder> Responder;
    QPointer<QTcpSocket> Client;
    bool Head = false;
    std::unique_ptr<QTimer> Timer;
};

struct PeerState {
    QStringList IceUrls;
    std::optional<Json> Relays; // nothing: derived from the TURN addresses
    QStringList NetworkCheckOmits; // members the network check leaves out ("urls", "relays")
    int AnswerMilliseconds = 15000;
    std::vector<std::unique_ptr<AgentLink>> Agents;
    QHash<QUuid, AgentBehaviour> Behaviour; // by request
    std::map<QUuid, std::unique_ptr<PendingOffer>> Offers;
    QHash<QUuid, QUuid> Screens; // screen session -> request
    Json OfferLog = Json::array();
    Json FileReports = Json::array();

    AgentLink* AgentOf(const QUuid& request) const
    {
        for (const auto& agent : Agents)
            if (!request.isNull() && agent->RequestId == request)
                return agent.get();
        return nullptr;
    }

    AgentLink* LinkOf(const QWebSocket* socket) const
    {
        for (const auto& agent : Agents)
            if (agent->Socket.get() == socket)
                return agent.get();
        return nullptr;
    }
};

} // namespace DevServer
