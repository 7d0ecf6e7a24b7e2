#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenStreamOwner.h"
#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "media/H264Decoder.h"

#include "support/StepClock.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace OstrelTest::Realtime {

using namespace std::chrono_literals;

// A unit the fake decoder recognises by its id: one IDR (type 5) or non-IDR
// (type 1) NAL header followed by two id bytes.
QByteArray FakeUnit(int id, bool idr);
// The inverse of FakeUnit for ids from 0 to 65535; -1 when there are fewer than two bytes.
int FakeUnitId(QByteArrayView unit);

// What the fake decoder does, per unit id, and what it was asked.
class DecoderScript {
public:
    // WantImage tells whether the stream meant to present the unit or decoded it only to keep the
    // references going. Equality lets a test compare whole call lists.
    struct Call {
        int Id = 0;
        bool WantImage = false;
        bool operator==(const Call&) const = default;
    };

    // The size of every picture produced; the buffer takes Width * Height * 4 bytes.
    int Width = 8;
    int Height = 4;
    // Spent inside Decode before the picture is handed on.
    std::chrono::milliseconds DecodeTime { 0 };
    // Not owned. While it is null, DecodeTime has no effect.
    OstrelTest::StepClock* Clock = nullptr;

    // Statuses and exceptions are set per unit id; an id without either decodes with status 0. If
    // both are set, the exception wins.
    void SetStatus(int id, int status);
    void SetThrows(int id);
    // Decode of this id blocks until Open.
    void Gate(int id);
    bool WaitEntered(std::chrono::milliseconds limit = 5s);
    void Open();

    std::vector<Call> Calls() const;
    std::vector<int> DecodedIds() const;
    // Read without the lock, hence the atomic flag: disposal may happen on another thread than the
    // one asking.
    bool Disposed() const { return m_disposed.load(); }

    int Decode(QByteArrayView unit, bool wantImage, const Ostrel::Media::IH264Decoder::RentFunction& rent,
               const Ostrel::Media::IH264Decoder::ImageHandler& onImage);
    void MarkDisposed() { m_disposed = true; }

private:
    mutable std::mutex m_lock;
    // Signals both that the gated unit was entered and that the gate was opened.
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::map<int, int> m_status;
    std::set<int> m_throws;
    // No unit made by FakeUnit has the id -1, so nothing blocks until Gate is called.
    int m_gate = -1;
    bool m_entered = false;
    bool m_open = false;
    std::atomic<bool> m_disposed { false };
};

// Holds no state of its own. The script is shared, so the test can still read the calls and the
// disposed flag after the stream has destroyed its decoder.
class FakeDecoder : public Ostrel::Media::IH264Decoder {
public:
    explicit FakeDecoder(std::shared_ptr<DecoderScript> script)
        : m_script(std::move(script))
    {
    }
    // The qint64 argument is dropped: scripted behaviour depends on the unit's id alone.
    int Decode(QByteArrayView accessUnit, qint64, bool wantImage, const RentFunction& rent,
               const ImageHandler& onImage) override
    {
        return m_script->Decode(accessUnit, wantImage, rent, onImage);
    }
    void Dispose() override { m_script->MarkDisposed(); }

private:
    std::shared_ptr<DecoderScript> m_script;
};

// The session side of a stream, recording what the stream tells it.
class FakeOwner : public Ostrel::App::Core::Realtime::IScreenStreamOwner {
public:
    FakeOwner();

    OstrelTest::StepClock clock;
    // Cancelling this source stands for the session closing; the stream sees it through
    // ClosingToken.
    Ostrel::CancellationTokenSource closing;
    std::shared_ptr<DecoderScript> script = std::make_shared<DecoderScript>();
    // Replaces the fake decoder when set.
    std::function<std::unique_ptr<Ostrel::Media::IH264Decoder>()> decoderFactory;
    // Copied out by CreateQueueDelayEstimator, so state inside the function is copied too and a
    // later assignment does not change copies already given out.
    QueueDelayEstimate queueDelay;
    // Set to false to act as a session with no listener, which refuses every image.
    std::atomic<bool> receivesImages { true };

    // Raised by the stream as it works and read by the test without a lock. A test that reuses the
    // owner for several streams sets them back itself.
    std::atomic<std::int64_t> skipped { 0 };
    std::atomic<std::int64_t> failures { 0 };
    std::atomic<std::int64_t> decoded { 0 };
    std::atomic<int> keyFrameRequests { 0 };
    std::atomic<int> rented { 0 };

    void SetCaptureTime(std::uint32_t rtp, SessionTime at);
    // These getters return copies taken under the lock, in the order in which the stream reported
    // the entries.
    std::vector<int> QueueDelays() const;
    std::vector<double> Samples(Ring ring) const;
    QList<Ostrel::App::Core::Realtime::ScreenImage> Images() const;
    QList<QByteArray> Returned() const;

    const Ostrel::TimeSource& Clock() const override { return clock; }
    std::chrono::steady_clock::time_point SessionOrigin() const override { return m_origin; }
    Ostrel::CancellationToken ClosingToken() const override { return closing.Token(); }
    std::unique_ptr<Ostrel::Media::IH264Decoder> CreateDecoder() override;
    QueueDelayEstimate CreateQueueDelayEstimator() override { return queueDelay; }
    void NoteQueueDelay(int milliseconds) override;
    std::optional<SessionTime> CaptureTime(int screen, std::uint32_t rtpTimestamp) override;
    void AddLatency(Ring ring, double milliseconds) override;
    void CountSkippedFrame() override { ++skipped; }
    void CountDecodeFailure() override { ++failures; }
    void CountDecodedImage() override { ++decoded; }
    // Counts the requests that actually reach the peer, after the stream's own throttling.
    void RequestPeerKeyFrame(int) override { ++keyFrameRequests; }
    QByteArray Rent(qsizetype size) override;
    void ReturnBuffer(QByteArray buffer) override;
    bool DeliverImage(const Ostrel::App::Core::Realtime::ScreenImage& image) override;

private:
    // Taken from the clock when the owner is built, so session times count from there. The clock
    // is declared earlier and is therefore ready by then.
    std::chrono::steady_clock::time_point m_origin;
    mutable std::mutex m_lock;
    std::map<std::uint32_t, SessionTime> m_captures;
    std::vector<int> m_queueDelays;
    std::map<Ring, std::vector<double>> m_samples;
    QList<Ostrel::App::Core::Realtime::ScreenImage> m_images;
    QList<QByteArray> m_returned;
};

} // namespace OstrelTest::Realtime
