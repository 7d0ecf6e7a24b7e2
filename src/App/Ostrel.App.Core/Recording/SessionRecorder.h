#pragma once

#include "client/Api/ApiClient.h"
#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "media/Recording/FragmentedMp4Writer.h"
#include "transport/ReceivedFrame.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QUuid>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Ostrel::Detail {
class Completion;
}

namespace Ostrel::App::Core::Realtime {

// Records every remote screen of one session as fragmented MP4 and uploads it
// by offset while the session runs; nothing is written to disk. Add may be
// called from any thread; the recording loop and the uploads run on the
// thread that created the recorder (its event loop). The ApiClient and the
// time source must outlive the recorder's disposal.
class SessionRecorder : public QObject {
    Q_OBJECT

public:
    // The bytes a part's writer produced and its upload has not yet sent:
    // one array per write, copied only when the next chunk is peeked.
    class PendingBytes {
    public:
        void Append(QByteArrayView bytes);
        QByteArray Peek(qint64 max) const;
        void Drop(qint64 n);
        void Clear();
        qint64 Count() const;

    private:
        mutable std::mutex m_mutex;
        std::deque<QByteArray> m_arrays;
        qint64 m_count = 0;
        qsizetype m_headOffset = 0;
    };

    // A write-only, sequential device over PendingBytes.
    class PendingStream : public QIODevice {
    public:
        PendingStream(PendingBytes& pending, std::function<void()> afterWrite);
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 size) override;

    private:
        PendingBytes& m_pending;
        std::function<void()> m_afterWrite;
    };

    struct Part;
    struct ScreenTrack;
    struct Shared;

    using KeyFrameRequest = std::function<void(int screen)>;

    SessionRecorder(Client::ApiClient& api, QUuid requestId, QUuid sessionId, KeyFrameRequest requestKeyFrame,
                    const TimeSource* time = &TimeSource::System(), QObject* parent = nullptr);
    ~SessionRecorder() override;

    // Queues the frame; never blocks. Ignored once interrupted.
    void Add(Transport::ReceivedFrame frame);
    // Ends recording and gives the uploads up to 10 s to finish. Only the first call acts.
    QCoro::Task<void> DisposeAsync();

    static std::chrono::seconds Backoff(int n);

signals:
    // The server refused a recording: recording has stopped. Raised once.
    void Interrupted();

private:
    QCoro::Task<void> RunLoopAsync(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::map<int, std::unique_ptr<ScreenTrack>> m_tracks;
    std::optional<QCoro::Task<void>> m_loop;
    std::atomic<int> m_disposed{ 0 };
};

} // namespace Ostrel::App::Core::Realtime
