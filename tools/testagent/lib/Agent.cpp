#include "Agent.h"

#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace Ostrel::TestAgent {

namespace {

using Json = nlohmann::ordered_json;

QString Member(const Json& message, const char* name)
{
    const auto it = message.find(name);
    return it != message.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

Agent::Agent(AgentOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &Agent::OnText);
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        Json attach;
        attach["type"] = "attach";
        attach["code"] = m_options.Code.toStdString();
        attach["agent"] = { { "machineName", m_options.MachineName.toStdString() }, { "windowsUser", m_options.WindowsUser.toStdString() },
            { "operatingSystem", "Windows 11 Pro" }, { "version", "1.0.0-test" }, { "platform", "windows" }, { "country", "CH" } };
        Say(QByteArray::fromStdString(attach.dump()));
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        if (m_requestId.isEmpty())
            emit Failed(QStringLiteral("disconnected"), m_socket.errorString());
    });
}

Agent::~Agent()
{
    for (std::thread& thread : m_answering)
        if (thread.joinable())
            thread.join();
    m_sessions.clear();
}

void Agent::Start()
{
    QUrl url = m_options.Server;
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/_agent/socket"));
    m_socket.open(url);
}

void Agent::Detach()
{
    Say("{\"type\":\"detach\"}");
}

void Agent::Say(const QByteArray& json)
{
    m_socket.sendTextMessage(QString::fromUtf8(json));
}

std::vector<PeerSession*> Agent::Sessions() const
{
    std::vector<PeerSession*> sessions;
    for (const QString& id : m_order)
        if (const auto it = m_sessions.find(id); it != m_sessions.end())
            sessions.push_back(it->second.get());
    return sessions;
}

PeerSession* Agent::LatestSession(const QString& kind) const
{
    PeerSession* latest = nullptr;
    for (PeerSession* session : Sessions())
        if (session->Kind() == kind)
            latest = session;
    return latest;
}

void Agent::OnText(const QString& text)
{
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (!message.is_object())
        return;
    const QString type = Member(message, "type");
    if (type == QLatin1String("attached")) {
        m_requestId = Member(message, "requestId");
        emit Attached(m_requestId);
    } else if (type == QLatin1String("error")) {
        emit Failed(Member(message, "code"), Member(message, "detail"));
    } else if (type == QLatin1String("offer")) {
        std::vector<std::string> ice;
        if (const auto it = message.find("iceServers"); it != message.end() && it->is_array())
            for (const Json& url : *it)
                if (url.is_string())
                    ice.push_back(url.get<std::string>());
        const QString kind = Member(message, "kind");
        OnOffer(Member(message, "offerId"), kind, Member(message, kind == QLatin1String("screen") ? "sessionId" : "linkId"),
            Member(message, "sdp").toStdString(), ice);
    } else if (type == QLatin1String("stop")) {
        const QString id = Member(message, "sessionId");
        // An answer still being made may use the session.
        for (std::thread& thread : m_answering)
            if (thread.joinable())
                thread.join();
        m_answering.clear();
        m_sessions.erase(id);
        emit SessionStopped(id);
    }
}

void Agent::OnOffer(const QString& offerId, const QString& kind, const QString& sessionId, const std::string& sdp,
    const std::vector<std::string>& iceServers)
{
    const auto refuse = [this, &offerId] {
        Json refusal;
        refusal["type"] = "refuse";
        refusal["offerId"] = offerId.toStdString();
        refusal["code"] = "screen_unavailable";
        refusal["detail"] = "The agent refuses this offer.";
        Say(QByteArray::fromStdString(refusal.dump()));
    };
    if (kind == QLatin1String("file-link")) {
        const bool camera = sdp.find("a=mid:cam-") != std::string::npos;
        const bool voice = sdp.find("a=mid:voice-") != std::string::npos;
        if (m_options.Refuse.contains(QStringLiteral("files")) || (camera && m_options.Refuse.contains(QStringLiteral("camera")))
            || (voice && m_options.Refuse.contains(QStringLiteral("voice"))))
            return refuse();
    }
    auto session = std::make_unique<PeerSession>(kind, m_options.Session, iceServers);
    PeerSession* raw = session.get();
    m_sessions[sessionId] = std::move(session);
    m_order.push_back(sessionId);
    // Gathering takes up to seconds: the answer is made off this thread and sent from it.
    // The destructor joins this thread, so the agent outlives it; a call queued
    // for an agent that is gone is dropped.
    Agent* self = this;
    m_answering.emplace_back([self, raw, sdp, offerId, kind] {
        const std::string answer = raw->Answer(sdp);
        QMetaObject::invokeMethod(self, [self, answer, offerId, kind] {
            Json reply;
            reply["offerId"] = offerId.toStdString();
            if (answer.empty()) {
                reply["type"] = "refuse";
                reply["code"] = "screen_unavailable";
            } else {
                reply["type"] = "answer";
                reply["sdp"] = answer;
            }
            self->Say(QByteArray::fromStdString(reply.dump()));
            ++self->m_answered;
            emit self->OfferAnswered(kind);
        }, Qt::QueuedConnection);
    });
}

} // namespace Ostrel::TestAgent
