#pragma once

#include "media/Camera/ICameraCapture.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace OstrelTest::Camera {

// A camera for machines without one: NV12 pictures from a raw file of packed
// pictures (then Faulted with Busy "la caméra s'est arrêtée" at its end), or
// a synthetic moving picture until disposed. Like a real camera it delivers
// on a thread of its own and hands out the same array for every picture.
class FakeCameraCapture final : public Ostrel::Media::ICameraCapture {
public:
    FakeCameraCapture(int width, int height, FrameCallback onFrame, QString rawFile = {},
                      std::chrono::milliseconds interval = std::chrono::milliseconds(0));
    ~FakeCameraCapture() override;

    // Starts delivering; connect to Faulted first.
    void Start();
    void Dispose() override;
    int Delivered() const { return m_delivered; }

private:
    void Run();

    const int m_width;
    const int m_height;
    FrameCallback m_onFrame;
    QString m_rawFile;
    std::chrono::milliseconds m_interval;
    QByteArray m_buffer;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_delivered{0};
    std::thread m_thread;
};

} // namespace OstrelTest::Camera
