/*
 * Gives each test a file transfer engine that talks over a channel held in memory. Peer() joins
 * the two ends on its first call: frames handed to the channel's Deliver reach the peer, and
 * frames the peer sends enter the engine through OnMessage. Changes are counted on the thread that
 * raises them, so the counts sit behind a mutex.
 */
#pragma once

#include "FileTransferFixtures.h"

#include "FileSide.h"

#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace OstrelTest {

// An engine on an in-memory channel, the test agent's file side on the other
// end once a test asks for it, and the engine's changes counted per transfer.
class EngineFixture : public ::testing::Test {
public:
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;
    using FileTransferPtr = Ostrel::Transport::FileTransferPtr;

    EngineFixture()
    {
        QObject::connect(m_engine.get(), &FileTransferEngine::Changed, m_engine.get(),
            [this](FileTransferEngine*, const FileTransferPtr& transfer) {
                std::lock_guard lock(m_changesMutex);
                ++m_changes[transfer->Id()];
            },
            Qt::DirectConnection);
    }
    ~EngineFixture() override
    {
        // The peer stops first, because its callback holds a bare engine pointer. The engine goes
        // next, while the counts and the mutex its Changed handler uses still exist; by member
        // order alone they would be destroyed before it.
        if (m_peer)
            m_peer->Stop();
        m_engine.reset();
        m_channel->Deliver = nullptr;
    }

    Ostrel::TestAgent::FileSide& Peer()
    {
        if (!m_peer) {
            FileTransferEngine* engine = m_engine.get();
            m_peer = std::make_unique<Ostrel::TestAgent::FileSide>(m_peerDir.path(), [engine](const QByteArray& frame) {
                engine->OnMessage(frame);
                return true;
            });
            m_channel->Deliver = [peer = m_peer.get()](const QByteArray& frame) { peer->OnMessage(frame); };
        }
        return *m_peer;
    }

    int ChangesOf(const FileTransferPtr& transfer)
    {
        std::lock_guard lock(m_changesMutex);
        // An id without any change gives 0.
        return m_changes.value(transfer->Id());
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_peerDir;
    // The initializer of m_engine uses m_channel and m_freeSpace, so both must stay declared above
    // it.
    std::shared_ptr<MemoryChannel> m_channel = std::make_shared<MemoryChannel>();
    std::shared_ptr<FreeSpaceAnswer> m_freeSpace = std::make_shared<FreeSpaceAnswer>();
    std::unique_ptr<FileTransferEngine> m_engine
        = std::make_unique<FileTransferEngine>(m_channel, FreeSpaceAnswer::Of(m_freeSpace));
    std::unique_ptr<Ostrel::TestAgent::FileSide> m_peer;
    std::mutex m_changesMutex;
    QHash<QUuid, int> m_changes;
};

} // namespace OstrelTest
