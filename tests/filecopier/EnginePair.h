#pragma once

#include "support/MemoryFileLink.h"
#include "support/TestSupport.h"

#include <QString>

#include <memory>

namespace OstrelTest {

// A file link in memory whose engine has said hello: the agent's
// capabilities (resume, large files) are known.
class EnginePair : public MemoryFileLink {
public:
    EnginePair(const QString& agentFolder, std::shared_ptr<Ostrel::Transport::PartialReceipts> receipts)
        : MemoryFileLink(agentFolder, std::move(receipts))
    {
        Run(Engine().HelloAsync());
    }
};

} // namespace OstrelTest
