/*
 * Sets up both ends of a copy job: the local side works on a real temporary folder, the customer's
 * side on an engine that answers from a shared tree and script. A test fills these first, then has
 * Copier() build a new side and a copier over them, and Copy() run the job to its outcome.
 * Progress is gathered under a mutex while the job runs and read back through Snapshots().
 */
#pragma once

#include "FakeEngine.h"

#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/FileCopier.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace OstrelTest {

// This computer on a temporary folder, the customer's on a scripted engine;
// every new side stands for a new link over the same files and script.
class CopierFixture : public ::testing::Test {
public:
    using FileCopier = Ostrel::App::Core::Files::FileCopier;
    using ClientFileSide = Ostrel::App::Core::Files::ClientFileSide;
    using CopyOutcome = Ostrel::App::Core::Files::CopyOutcome;
    using CopyProgress = Ostrel::App::Core::Files::CopyProgress;
    using FolderEntry = Ostrel::Contracts::Files::FolderEntry;

    std::shared_ptr<ClientFileSide> NewSide()
    {
        // The fixture keeps its own reference to each engine, so Subscribed() can still count the
        // handlers of a link the copier has left.
        auto engine = std::make_shared<FakeEngine>(m_tree, m_script);
        m_engines.push_back(engine);
        return std::make_shared<ClientFileSide>(ClientFileSide::ReportCallback {}, engine);
    }
    // The unchecked cast holds for sides made by NewSide(), whose calls are a FakeEngine.
    FakeEngine& EngineOf(const std::shared_ptr<ClientFileSide>& side) { return static_cast<FakeEngine&>(side->Calls()); }

    QString Local(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }
    void LocalFile(const QString& relative, int64_t size = 100)
    {
        QDir().mkpath(QFileInfo(Local(relative)).path());
        WriteFile(Local(relative), QByteArray(size, 'l'));
    }
    FolderEntry LocalEntry(const QString& relative) const
    {
        const QFileInfo info(Local(relative));
        return FolderEntry { info.fileName(), info.absoluteFilePath(), info.isFile(), info.isFile() ? info.size() : 0, std::nullopt };
    }
    FolderEntry ClientEntry(const QString& path) const
    {
        const auto node = m_tree->Get(path);
        // "/src/top.txt" gives the name "top.txt". A path the tree doesn't hold gives a folder
        // entry of size 0 rather than an error.
        return FolderEntry { path.mid(path.lastIndexOf(u'/') + 1), path, node && node->IsFile, node ? node->Size : 0, std::nullopt };
    }

    std::unique_ptr<FileCopier> Copier(FileCopier::ReconnectCallback reconnect = {}, FileCopier::ConflictCallback conflict = {})
    {
        // The new side takes m_tree and m_script as they are now, so a test that replaces either
        // must do so before this call.
        m_client = NewSide();
        auto copier = std::make_unique<FileCopier>(m_localSide, m_client, std::move(reconnect), std::move(conflict));
        // The direct connection runs the lambda on whichever thread raises the signal, so
        // snapshots keep the order in which they were raised, and the list needs its mutex.
        QObject::connect(copier.get(), &FileCopier::Progress, copier.get(),
            [this](FileCopier*, const CopyProgress& progress) {
                std::lock_guard lock(m_progressMutex);
                m_progress.push_back(progress);
            },
            Qt::DirectConnection);
        return copier;
    }
    CopyOutcome Copy(FileCopier& copier, const QList<FolderEntry>& items, bool toClient, const QString& target, bool move = false,
                     Ostrel::CancellationToken token = {})
    {
        return OstrelTest::Run(copier.CopyAsync(items, toClient, target, move, token));
    }
    // Change handlers still connected, over every link of the test.
    int Subscribed() const
    {
        int count = 0;
        for (const auto& engine : m_engines)
            count += engine->Subscribers();
        return count;
    }
    std::vector<CopyProgress> Snapshots()
    {
        std::lock_guard lock(m_progressMutex);
        return m_progress;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeTree> m_tree = std::make_shared<FakeTree>();
    std::shared_ptr<FakeScript> m_script = std::make_shared<FakeScript>();
    std::shared_ptr<Ostrel::App::Core::Files::LocalFileSide> m_localSide = std::make_shared<Ostrel::App::Core::Files::LocalFileSide>();
    std::vector<std::shared_ptr<FakeEngine>> m_engines;
    std::shared_ptr<ClientFileSide> m_client;
    std::mutex m_progressMutex;
    std::vector<CopyProgress> m_progress;
};

} // namespace OstrelTest
