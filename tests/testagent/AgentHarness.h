// The test agent in this process, attached to a support request on a
// development server at 127.0.0.1.
#pragma once

#include "Agent.h"

#include "support/TestSupport.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace AgentHarness {

// An agent that answers `code` on the server at `port`, sharing from `folder`.
inline Ostrel::TestAgent::AgentOptions LocalOptions(quint16 port, const QString& code, const QString& folder)
{
    Ostrel::TestAgent::AgentOptions options;
    options.Server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    options.Code = code;
    options.Session.Folder = folder;
    return options;
}

// Starts an agent and waits until it attached to its request; null when it did not.
inline std::unique_ptr<Ostrel::TestAgent::Agent> StartAttached(const Ostrel::TestAgent::AgentOptions& options)
{
    auto agent = std::make_unique<Ostrel::TestAgent::Agent>(options);
    QString attached;
    QObject::connect(agent.get(), &Ostrel::TestAgent::Agent::Attached, [&attached](const QString& id) { attached = id; });
    agent->Start();
    if (!OstrelTest::WaitUntil([&] { return !attached.isEmpty(); }))
        return nullptr;
    return agent;
}

} // namespace AgentHarness
