#pragma once

// Stand-ins for the camera call's camera, encoder, decoder and clock, so that
// tests decide every picture, every encoded unit and every instant.
#include "media/Camera/CameraCall.h"

#include "support/StepClock.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace OstrelTest::CameraCallFakes {

using namespace Ostrel::Media;

using FakeClock = OstrelTest::StepClock;

// A camera whose pictures the test hands in on its own thread.
class FakeCamera : public ICameraCapture {
public:
    // stopping, when set, runs inside Dispose before it counts
    FakeCamera(FrameCallback onFrame, std::atomic<int>& disposals, const std::function<void()>& stopping)
        : m_onFrame(std::move(onFrame))
        , m_disposals(disposals)
        , m_stopping(stopping)
    {
    }
    void Dispose() override
    {
        if (m_stopping)
            m_stopping();
        ++m_disposals;
    }
    void Deliver(const CameraFrame& frame) { m_onFrame(frame); }
    void Fail(std::exception_ptr error) { emit Faulted(this, error); }

private:
    FrameCallback m_onFrame;
    std::atomic<int>& m_disposals;
    const std::function<void()>& m_stopping;
};

// Every camera the call opened, in order (a camera lives until the call lets
// it go); the opener runs Refuse first, which may throw, and each camera's
// Dispose runs Stopping (to hold a camera while it stops).
struct CameraShelf {
    std::mutex Lock;
    std::atomic<int> Disposals { 0 };
    std::vector<FakeCamera*> Opened;
    std::function<void()> Refuse;
    std::function<void()> Stopping;

    Ostrel::Media::CameraCall::CameraOpener Opener()
    {
        return [this](ICameraCapture::FrameCallback onFrame) -> std::unique_ptr<ICameraCapture> {
            if (Refuse)
                Refuse();
            auto camera = std::make_unique<FakeCamera>(std::move(onFrame), Disposals, Stopping);
            std::lock_guard lock(Lock);
            Opened.push_back(camera.get());
            return camera;
        };
    }
    int Count()
    {
        std::lock_guard lock(Lock);
        return static_cast<int>(Opened.size());
    }
    FakeCamera* Last()
    {
        std::lock_guard lock(Lock);
        return Opened.empty() ? nullptr : Opened.back();
    }
};

// An NV12 picture of one grey.
inline CameraFrame Picture(int width, int height)
{
    return CameraFrame { width, height, CameraPixelFormat::Nv12, QByteArray(width * height * 3 / 2, char(0x80)) };
}

// What every encoder made by one factory was asked.
struct EncoderLog {
    struct Made {
        int Width, Height, FrameRate, Bitrate;
    };
    std::mutex Lock;
    std::vector<Made> Created;
    std::vector<int> Bitrates; // SetBitrate calls
    std::vector<long long> SampleTimes;
    int KeyFrameRequests = 0;
    int Disposals = 0;
    std::function<void()> FailCreate;

    Ostrel::Media::CameraCall::EncoderFactory Factory();
    int Encoded()
    {
        std::lock_guard lock(Lock);
        return static_cast<int>(SampleTimes.size());
    }
};

// Gives out one byte per picture; it records what it was asked in the log.
class FakeEncoder : public ICameraEncoder {
public:
    explicit FakeEncoder(EncoderLog& log)
        : m_log(log)
    {
    }
    std::optional<QByteArray> Encode(const CameraFrame&, qint64 sampleTime100ns) override
    {
        std::lock_guard lock(m_log.Lock);
        m_log.SampleTimes.push_back(sampleTime100ns);
        return QByteArray(1, 'u');
    }
    bool SetBitrate(int bitsPerSecond) override
    {
        std::lock_guard lock(m_log.Lock);
        m_log.Bitrates.push_back(bitsPerSecond);
        return true;
    }
    void RequestKeyFrame() override
    {
        std::lock_guard lock(m_log.Lock);
        ++m_log.KeyFrameRequests;
    }
    void Dispose() override
    {
        std::lock_guard lock(m_log.Lock);
        ++m_log.Disposals;
    }

private:
    EncoderLog& m_log;
};

inline Ostrel::Media::CameraCall::EncoderFactory EncoderLog::Factory()
{
    return [this](int width, int height, int frameRate, int bitrate) -> std::unique_ptr<ICameraEncoder> {
        if (FailCreate)
            FailCreate();
        std::lock_guard lock(Lock);
        Created.push_back({ width, height, frameRate, bitrate });
        return std::make_unique<FakeEncoder>(*this);
    };
}

// What the decoders of one factory did. Behave runs inside each Decode
// (to block, throw, rent or hand out pictures) and gives its outcome.
struct DecoderLog {
    using Behaviour = std::function<int(QByteArrayView unit, const IH264Decoder::RentFunction& rent,
                                        const IH264Decoder::ImageHandler& onImage)>;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<QByteArray> Decoded;
    int Created = 0;
    int Disposals = 0;
    Behaviour Behave;

    Ostrel::Media::CameraCall::DecoderFactory Factory();
    int Count()
    {
        std::lock_guard lock(Lock);
        return static_cast<int>(Decoded.size());
    }
};

class FakeDecoder : public IH264Decoder {
public:
    explicit FakeDecoder(DecoderLog& log)
        : m_log(log)
    {
    }
    int Decode(QByteArrayView accessUnit, qint64, bool, const RentFunction& rent,
               const ImageHandler& onImage) override
    {
        Behaviour behave;
        {
            std::lock_guard lock(m_log.Lock);
            behave = m_log.Behave;
        }
        const int outcome = behave ? behave(accessUnit, rent, onImage) : Clean;
        std::lock_guard lock(m_log.Lock);
        m_log.Decoded.push_back(accessUnit.toByteArray());
        m_log.Changed.notify_all();
        return outcome;
    }
    void Dispose() override
    {
        std::lock_guard lock(m_log.Lock);
        ++m_log.Disposals;
    }

private:
    using Behaviour = DecoderLog::Behaviour;
    DecoderLog& m_log;
};

inline Ostrel::Media::CameraCall::DecoderFactory DecoderLog::Factory()
{
    return [this]() -> std::unique_ptr<IH264Decoder> {
        std::lock_guard lock(Lock);
        ++Created;
        return std::make_unique<FakeDecoder>(*this);
    };
}

// Access units without parameter sets: an IDR or a P slice, with a tag byte
// that tells them apart.
inline QByteArray IdrUnit(char tag)
{
    return QByteArray("\0\0\0\1\x65\x88", 6) + tag;
}
inline QByteArray PUnit(char tag)
{
    return QByteArray("\0\0\0\1\x41\x9a", 6) + tag;
}

} // namespace OstrelTest::CameraCallFakes
