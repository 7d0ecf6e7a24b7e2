// The file transfer engine's events through its UI-thread adapter: the real
// engine on an in-memory channel, offers coming in on its processing thread
// and calls made on the UI thread and on others.
#include "Received.h"

#include "App/Ostrel.App.Core/UiThread/FileTransferEngineOnUi.h"
#include "contracts/Files/FileTransferProtocol.h"
#include "transport/Files/FileTransferEngine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using Ostrel::App::Core::FileTransferEngineOnUi;
using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;
using Ostrel::Contracts::Texts::CodedText;
using Ostrel::Transport::FileTransferEngine;
using Ostrel::Transport::FileTransferPtr;
using UiThreadTest::OnAnotherThread;
using UiThreadTest::Received;

namespace {

// Keeps what the engine sends; nothing answers.
class SilentChannel : public Ostrel::Transport::IFileChannel {
public:
    bool TrySend(QByteArrayView) override { return true; }
    int32_t BufferedAmount() const override { return 0; }
};

QByteArray Offer(const QUuid& id, const QString& name)
{
    FileControl control;
    control.Type = QStringLiteral("offer");
    control.Id = id;
    control.Name = name;
    control.Size = 10;
    control.Destination = QStringLiteral("downloads");
    return FileTransferProtocol::Format(control);
}

QString Line(const char* signal, const FileTransferPtr& transfer)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(signal), transfer->Name());
}

class FileTransferEngineOnUiTest : public ::testing::Test {
public:
    FileTransferEngineOnUiTest()
    {
        // The order the engine raised them in, seen on its own threads.
        for (auto [signal, name] : { std::pair { &FileTransferEngine::Changed, "changed" }, std::pair { &FileTransferEngine::Offered, "offered" } })
            QObject::connect(m_engine.get(), signal, m_engine.get(),
                [this, name](FileTransferEngine*, const FileTransferPtr& transfer) {
                    std::lock_guard lock(m_raisedMutex);
                    m_raised.append(Line(name, transfer));
                },
                Qt::DirectConnection);
    }

    void Watch(FileTransferEngineOnUi& adapter, Received& received)
    {
        FileTransferEngine* engine = m_engine.get();
        const auto line = [engine](const char* name) {
            return [engine, name](FileTransferEngine* from, const FileTransferPtr& transfer) {
                return from == engine ? Line(name, transfer) : QStringLiteral("other engine");
            };
        };
        received.Watch(&adapter, &FileTransferEngineOnUi::Changed, line("changed"));
        received.Watch(&adapter, &FileTransferEngineOnUi::Offered, line("offered"));
    }

    QStringList Raised() const
    {
        std::lock_guard lock(m_raisedMutex);
        return m_raised;
    }

    // Before the engine: its disposal raises changes too.
    mutable std::mutex m_raisedMutex;
    QStringList m_raised;
    std::shared_ptr<SilentChannel> m_channel = std::make_shared<SilentChannel>();
    std::unique_ptr<FileTransferEngine> m_engine = std::make_unique<FileTransferEngine>(m_channel);
};

TEST_F(FileTransferEngineOnUiTest, RequiresAnEngine)
{
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { FileTransferEngineOnUi adapter(nullptr); }), QStringLiteral("engine"));
}

TEST_F(FileTransferEngineOnUiTest, TheEnginesEventsArriveOnTheUiThreadInTheOrderRaised)
{
    FileTransferEngineOnUi adapter(m_engine.get());
    EXPECT_EQ(adapter.Engine(), m_engine.get());
    Received received;
    Watch(adapter, received);

    // Offers come in on the library's thread and are raised on the engine's.
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid third = QUuid::createUuid();
    OnAnotherThread([&] {
        m_engine->OnMessage(Offer(first, QStringLiteral("a.txt")));
        m_engine->OnMessage(Offer(second, QStringLiteral("b.txt")));
        m_engine->OnMessage(Offer(third, QStringLiteral("c.txt")));
    });
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Raised().contains(QStringLiteral("offered c.txt")); }));
    // One raised on yet another thread, one on the UI thread (with the
    // engine's lock held, so it must wait for the event loop).
    OnAnotherThread([&] { m_engine->Reject(first, CodedText { QStringLiteral("refused"), QStringLiteral("No") }); });
    const qsizetype before = received.Count();
    ASSERT_TRUE(m_engine->Reject(second, CodedText { QStringLiteral("refused"), QStringLiteral("No") }));
    EXPECT_EQ(received.Count(), before);

    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= Raised().size() && Raised().size() >= 5; }));
    EXPECT_EQ(received.Lines(), Raised());
    EXPECT_EQ(received.Lines(), (QStringList { "changed a.txt", "offered a.txt", "changed b.txt", "offered b.txt",
                                    "changed c.txt", "offered c.txt", "changed a.txt", "changed b.txt" }));
    EXPECT_EQ(received.OffThread(), 0);
}

TEST_F(FileTransferEngineOnUiTest, NothingArrivesAfterTheAdapterOrTheEngineIsDestroyed)
{
    Received received;
    // On its way when the adapter goes.
    auto adapter = std::make_unique<FileTransferEngineOnUi>(m_engine.get());
    Watch(*adapter, received);
    const QUuid id = QUuid::createUuid();
    m_engine->OnMessage(Offer(id, QStringLiteral("a.txt")));
    // Waited for without the event loop, which would deliver it.
    for (int i = 0; i < 1000 && !Raised().contains(QStringLiteral("offered a.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Raised().contains(QStringLiteral("offered a.txt")));
    m_engine->Cancel(id);
    adapter.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), 0);

    // On its way when the engine goes: its events would name a freed engine.
    adapter = std::make_unique<FileTransferEngineOnUi>(m_engine.get());
    Watch(*adapter, received);
    m_engine->OnMessage(Offer(QUuid::createUuid(), QStringLiteral("b.txt")));
    m_engine.reset(); // disposes: the offer fails and is raised
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), 0);
}

TEST_F(FileTransferEngineOnUiTest, AnEngineThatKeepsRaisingWhileTheAdapterGoesReachesNobody)
{
    Received received;
    auto adapter = std::make_unique<FileTransferEngineOnUi>(m_engine.get());
    Watch(*adapter, received);
    std::atomic<bool> stop { false };
    std::thread library([&] {
        for (int i = 0; !stop; ++i) {
            m_engine->OnMessage(Offer(QUuid::createUuid(), QStringLiteral("f%1").arg(i)));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 20; }));
    adapter.reset();
    const qsizetype atDestruction = received.Count();
    const qsizetype raisedAtDestruction = Raised().size();
    OstrelTest::WaitUntil([&] { return Raised().size() > raisedAtDestruction + 200; }, std::chrono::seconds(2));
    stop = true;
    library.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), atDestruction);
    EXPECT_EQ(received.OffThread(), 0);
}

} // namespace
