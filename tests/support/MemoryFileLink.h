#pragma once

#include "FileSide.h"

#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/IFileChannel.h"
#include "transport/Files/PartialReceipts.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace OstrelTest {

// One "files" channel in memory: what the engine sends goes straight to the agent.
class MemoryFileChannel final : public Ostrel::Transport::IFileChannel {
public:
    bool TrySend(QByteArrayView frame) override
    {
        std::function<void(const QByteArray&)> deliver;
        {
            std::lock_guard lock(m_mutex);
            deliver = m_deliver;
        }
        if (!deliver)
            return false;
        deliver(frame.toByteArray());
        return true;
    }
    int32_t BufferedAmount() const override { return 0; }
    void SetDeliver(std::function<void(const QByteArray&)> deliver)
    {
        std::lock_guard lock(m_mutex);
        m_deliver = std::move(deliver);
    }

private:
    std::mutex m_mutex;
    std::function<void(const QByteArray&)> m_deliver;
};

// A real engine and the agent's file side serving a folder, paired in
// memory: one file link. The caller runs the engine's hello. Links made with
// the same receipts resume each other's cut downloads.
class MemoryFileLink {
public:
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;

    explicit MemoryFileLink(const QString& agentFolder,
        std::shared_ptr<Ostrel::Transport::PartialReceipts> receipts = nullptr)
    {
        if (receipts)
            m_engine->SetReceipts(std::move(receipts));
        FileTransferEngine* engine = m_engine.get();
        m_agent = std::make_unique<Ostrel::TestAgent::FileSide>(agentFolder, [engine](const QByteArray& frame) {
            engine->OnMessage(frame);
            return true;
        });
        m_channel->SetDeliver([agent = m_agent.get()](const QByteArray& frame) { agent->OnMessage(frame); });
    }
    ~MemoryFileLink()
    {
        m_agent->Stop();
        m_engine.reset();
        m_channel->SetDeliver(nullptr);
        m_agent.reset();
    }
    MemoryFileLink(const MemoryFileLink&) = delete;
    MemoryFileLink& operator=(const MemoryFileLink&) = delete;

    FileTransferEngine& Engine() { return *m_engine; }
    Ostrel::TestAgent::FileSide& Agent() { return *m_agent; }

private:
    std::shared_ptr<MemoryFileChannel> m_channel = std::make_shared<MemoryFileChannel>();
    std::unique_ptr<FileTransferEngine> m_engine = std::make_unique<FileTransferEngine>(m_channel);
    std::unique_ptr<Ostrel::TestAgent::FileSide> m_agent;
};

} // namespace OstrelTest
