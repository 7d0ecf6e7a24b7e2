/*
 * Provides the setting for tests of the file commander: a real chat session with a commander over
 * it, while both file sides are under the test's control. This computer's side is a HeldSide,
 * whose listings wait until the test answers them. A HelloEngine gives the session a file link
 * whose handshake is answered or left open, and the customer's side that the commander then asks
 * for runs on a scripted engine over a shared tree. A test calls Make before anything that reads
 * the commander, then Connect and WaitClientReady when it needs the customer's side.
 */
#pragma once

#include "App/Ostrel.App.Core/Files/ClientFileSide.h"
#include "App/Ostrel.App.Core/Files/IFileSide.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Files/FileCommanderViewModel.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/OneShot.h"

#include "chat/ChatSupport.h"
#include "client/ScriptedApi.h"
#include "filecopier/FakeEngine.h"
#include "filetransfer/FileTransferFixtures.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include "FileSide.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace CommanderTests {

using Ostrel::App::Core::Files::ClientFileSide;
using Ostrel::App::Core::Files::IFileSide;
using Ostrel::App::ViewModels::ChatSessionViewModel;
using Ostrel::App::ViewModels::CopyJobViewModel;
using Ostrel::App::ViewModels::FileCommanderViewModel;
using Ostrel::App::ViewModels::FilePaneViewModel;
using Ostrel::App::ViewModels::FileRowViewModel;
using Ostrel::Contracts::Files::FolderEntry;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::FileOperationResult;
using Ostrel::Transport::FolderListing;

// The third value tells folders from files: false here and true in File. A folder has size 0, and
// the last value stays empty in both.
inline FolderEntry Folder(const QString& name, const QString& path)
{
    return FolderEntry { name, path, false, 0, std::nullopt };
}
inline FolderEntry File(const QString& name, const QString& path, int64_t size = 10)
{
    return FolderEntry { name, path, true, size, std::nullopt };
}

// A side whose listings the test answers one by one, in any order; the
// operations answer at once with what the test scripted.
class HeldSide final : public IFileSide {
public:
    // The answer is shared between this queue and the waiting coroutine, so it lives on after
    // Answer has taken the entry out.
    struct Pending {
        std::optional<QString> Path;
        std::shared_ptr<Ostrel::Transport::OneShot<FolderListing>> Answer;
    };
    // Argument is the new name for mkdir and rename, the target for move and empty for delete.
    // Flag is set only by a permanent delete.
    struct Call {
        QString Type;
        QString Path;
        QString Argument;
        bool Flag = false;
    };

    QCoro::Task<FolderListing> ListAsync(std::optional<QString> path, Ostrel::CancellationToken) override
    {
        auto answer = std::make_shared<Ostrel::Transport::OneShot<FolderListing>>();
        // Looked at once per call: setting Immediate later does not release listings that are
        // already waiting. The cancellation token is ignored, so a cancelled listing stays in the
        // queue and the test can still deliver its answer late.
        if (Immediate) {
            answer->TrySet(Immediate(path));
        } else {
            m_pending.push_back({ path, answer });
        }
        co_return co_await answer->WaitAsync();
    }
    // Reports an empty folder under the asked path unless WalkFault is set, and leaves no trace in
    // Calls.
    QCoro::Task<FolderListing> WalkAsync(QString path, Ostrel::CancellationToken) override
    {
        if (WalkFault)
            throw std::runtime_error(WalkFault->toStdString());
        co_return FolderListing { path, {}, std::nullopt, std::nullopt };
    }
    QCoro::Task<FileOperationResult> CreateFolderAsync(QString parent, QString name, Ostrel::CancellationToken) override
    {
        Calls.append({ QStringLiteral("mkdir"), parent, name, false });
        co_return FileOperationResult { parent + u'/' + name, std::nullopt };
    }
    QCoro::Task<FileOperationResult> RenameAsync(QString path, QString newName, Ostrel::CancellationToken) override
    {
        Calls.append({ QStringLiteral("rename"), path, newName, false });
        // Keeps everything up to and including the last slash: "/home/a.txt" renamed to "b.txt"
        // gives "/home/b.txt". A path without a slash gives just the new name.
        co_return FileOperationResult { path.left(path.lastIndexOf(u'/') + 1) + newName, std::nullopt };
    }
    QCoro::Task<FileOperationResult> MoveAsync(QString path, QString target, Ostrel::CancellationToken) override
    {
        Calls.append({ QStringLiteral("move"), path, target, false });
        co_return FileOperationResult { target, std::nullopt };
    }
    QCoro::Task<FileOperationResult> DeleteAsync(QString path, bool permanent, Ostrel::CancellationToken) override
    {
        Calls.append({ QStringLiteral("delete"), path, {}, permanent });
        co_return FileOperationResult { path, std::nullopt };
    }

    int PendingCount() const { return static_cast<int>(m_pending.size()); }
    // Answers the listing asked `index`-th among those still open.
    void Answer(int index, FolderListing listing)
    {
        // Copied and taken out of the queue before it is answered, so a listing asked for in
        // reaction finds the queue already up to date. Later entries move down by one: after
        // Answer(0) the former entry 1 is entry 0. An index past the end throws.
        Pending pending = m_pending.at(static_cast<size_t>(index));
        m_pending.erase(m_pending.begin() + index);
        pending.Answer->TrySet(std::move(listing));
    }
    std::optional<QString> PendingPath(int index) const { return m_pending.at(static_cast<size_t>(index)).Path; }

    // When set, listings answer at once.
    std::function<FolderListing(const std::optional<QString>&)> Immediate;
    // When set, walks fail with an exception of this text, as no side is meant to.
    std::optional<QString> WalkFault;
    // Operations in the order they were asked for; listings and walks are not recorded.
    QList<Call> Calls;

private:
    std::deque<Pending> m_pending;
};

// A file link's engine: the test agent's file side answers its handshake in
// memory, or nobody does.
class HelloEngine {
public:
    using FileTransferEngine = Ostrel::Transport::FileTransferEngine;

    explicit HelloEngine(bool answers)
    {
        // Without an agent nothing is connected to the channel, so the engine's handshake stays
        // unanswered.
        if (!answers)
            return;
        FileTransferEngine* engine = m_engine.get();
        // The agent writes straight into the engine through a plain pointer, so it has to be
        // stopped before the engine goes.
        m_agent = std::make_unique<Ostrel::TestAgent::FileSide>(m_dir.path(), [engine](const QByteArray& frame) {
            engine->OnMessage(frame);
            return true;
        });
        // The other direction: frames the engine sends on the channel go to the agent.
        m_channel->Deliver = [agent = m_agent.get()](const QByteArray& frame) { agent->OnMessage(frame); };
    }
    ~HelloEngine()
    {
        // The order matters. The agent stops first because it calls into the engine. The engine
        // goes next, while the agent object still exists to take any last frames. Then the channel
        // drops its callback, which holds a plain pointer to the agent.
        if (m_agent)
            m_agent->Stop();
        m_engine.reset();
        m_channel->Deliver = nullptr;
    }
    FileTransferEngine* Get() const { return m_engine.get(); }

private:
    QTemporaryDir m_dir;
    // Declared before the engine, whose initialiser uses it.
    std::shared_ptr<OstrelTest::MemoryChannel> m_channel = std::make_shared<OstrelTest::MemoryChannel>();
    std::unique_ptr<FileTransferEngine> m_engine = std::make_unique<FileTransferEngine>(m_channel);
    std::unique_ptr<Ostrel::TestAgent::FileSide> m_agent;
};

// The real chat session of a request, a commander over it with a held side
// for this computer and, for each engine, a customer's side over the copier
// tests' scripted engine (one tree and script for every link).
class CommanderFixture : public ::testing::Test {
protected:
    CommanderFixture()
    {
        // Fixes the language, so texts the tests compare do not depend on the machine's settings.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        m_tree->AddFolder(QStringLiteral("/C:"));
        m_tree->AddFolder(QStringLiteral("/C:/Users"));
    }
    ~CommanderFixture() override
    {
        if (commander)
            commander->Dispose();
        // Destroyed by hand so that it is gone before the wait below. That wait's condition is
        // never true, so it runs for its full 20 milliseconds, while the session and the engines
        // are still alive.
        commander.reset();
        // Posted steps of the commander go before the engines.
        OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    FileCommanderViewModel& Make()
    {
        FileCommanderViewModel::Options options;
        options.LocalSide = local;
        options.Time = &clock;
        // The session's real engine is ignored: it only causes this call. Each link gets a new
        // FakeEngine over the same tree and script, so files from an earlier link are still there
        // after a reconnect. The engines are kept in order of creation, the latest at the back.
        options.ClientSide = [this](Ostrel::Transport::FileTransferEngine*, ClientFileSide::ReportCallback report) {
            auto engine = std::make_shared<OstrelTest::FakeEngine>(m_tree, m_script);
            fakeEngines.push_back(engine);
            return std::make_shared<ClientFileSide>(std::move(report), engine, clock);
        };
        commander = std::make_unique<FileCommanderViewModel>(chat.get(), std::move(options));
        return *commander;
    }

    // Local listings answer at once from a folder table.
    void AnswerLocalAtOnce()
    {
        // No path means the top level, which holds just "/home". A path missing from the table
        // gives an empty folder and not an error. The table is read on each call, so a test may
        // change localFolders between listings.
        local->Immediate = [this](const std::optional<QString>& path) {
            if (!path)
                return FolderListing { std::nullopt, { Folder(QStringLiteral("home"), QStringLiteral("/home")) }, std::nullopt, std::nullopt };
            return FolderListing { path, localFolders.value(*path), std::nullopt, std::nullopt };
        };
    }

    // Consent given and the engine attached, then the posted attempt run.
    void Connect(HelloEngine& engine)
    {
        chat->SetConsent(true);
        // The session gets a plain pointer; the engine still belongs to the HelloEngine.
        chat->Attach(engine.Get());
    }
    bool WaitClientReady()
    {
        // The side is checked first because the pane may be idle before any link exists. False
        // means that the wait ran out.
        return OstrelTest::WaitUntil([this] { return commander->ClientSide() && !commander->Client()->IsBusy(); });
    }
    // Keeps the order of the rows, so tests can check sorting as well as content.
    static QStringList Names(const FilePaneViewModel& pane)
    {
        QStringList names;
        for (const auto& row : pane.Rows()->Rows())
            names.append(row->Name());
        return names;
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlasts the commander
    // and the sides that refer to it. The server and the history likewise come before the chat
    // session built from them.
    OstrelTest::ManualClock clock;
    OstrelTest::ScriptedApi server;
    std::shared_ptr<ChatTests::MemoryHistory> history = std::make_shared<ChatTests::MemoryHistory>();
    std::unique_ptr<ChatSessionViewModel> chat
        = std::make_unique<ChatSessionViewModel>(server.api, QUuid::createUuid(), history, nullptr, std::nullopt);
    std::shared_ptr<HeldSide> local = std::make_shared<HeldSide>();
    QHash<QString, QList<FolderEntry>> localFolders;
    std::shared_ptr<OstrelTest::FakeTree> m_tree = std::make_shared<OstrelTest::FakeTree>();
    std::shared_ptr<OstrelTest::FakeScript> m_script = std::make_shared<OstrelTest::FakeScript>();
    std::vector<std::shared_ptr<OstrelTest::FakeEngine>> fakeEngines;
    std::unique_ptr<FileCommanderViewModel> commander;
};

} // namespace CommanderTests
