#pragma once

#include "PeerSession.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace Ostrel::TestAgent {

struct AgentOptions {
    QUrl Server;  // the development server, http://127.0.0.1:<port>
    QString Code; // the support code to attach with
    SessionOptions Session;
    // File-link media levels refused with "screen_unavailable": "camera" refuses
    // offers with a camera, "voice" offers with voice, "files" every offer.
    QStringList Refuse;
    QString MachineName = QStringLiteral("PC-TESTAGENT");
    QString WindowsUser = QStringLiteral("testagent");
};

// The customer's side of a support session for tests and manual runs: attaches
// to the development server's agent interface with a support code and answers
// every offer the technician makes through it.
class Agent : public QObject {
    Q_OBJECT

public:
    explicit Agent(AgentOptions options, QObject* parent = nullptr);
    ~Agent() override;

    void Start();
    void Detach();

    QString RequestId() const { return m_requestId; }
    // The live sessions, newest last.
    std::vector<PeerSession*> Sessions() const;
    PeerSession* LatestSession(const QString& kind) const;
    int AnsweredOffers() const { return m_answered; }

signals:
    void Attached(const QString& requestId);
    void Failed(const QString& code, const QString& detail);
    void OfferAnswered(const QString& kind);
    void SessionStopped(const QString& sessionId);

private:
    void OnText(const QString& text);
    void OnOffer(const QString& offerId, const QString& kind, const QString& sessionId, const std::string& sdp,
        const std::vector<std::string>& iceServers);
    void Say(const QByteArray& json);

    AgentOptions m_options;
    QWebSocket m_socket;
    QString m_requestId;
    std::map<QString, std::unique_ptr<PeerSession>> m_sessions; // by session or link id
    std::vector<QString> m_order;
    std::vector<std::thread> m_answering;
    int m_answered = 0;
};

} // namespace Ostrel::TestAgent
