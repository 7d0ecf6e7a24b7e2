/*
 * Stands in for a camera by delivering NV12 pictures from its own thread, read from a raw file or
 * generated one by one. Start launches the thread, Run fills one reused buffer and hands it to the
 * callback, and Dispose stops and joins. A file that cannot be opened or has run out ends the
 * thread with a Faulted signal.
 */
#include "FakeCameraCapture.h"

#include "CameraTestPictures.h"

#include <QFile>

#include <cstring>

using namespace Ostrel::Media;

namespace OstrelTest::Camera {

FakeCameraCapture::FakeCameraCapture(int width, int height, FrameCallback onFrame, QString rawFile,
                                     std::chrono::milliseconds interval)
    : m_width(width)
    , m_height(height)
    , m_onFrame(std::move(onFrame))
    , m_rawFile(std::move(rawFile))
    , m_interval(interval)
    , m_buffer(qsizetype(width) * height * 3 / 2, '\0')
{
}

// A second call does nothing, and a disposed camera cannot be started again because the stop flag
// stays set.
void FakeCameraCapture::Start()
{
    if (!m_thread.joinable() && !m_stopping)
        m_thread = std::thread([this] { Run(); });
}

FakeCameraCapture::~FakeCameraCapture()
{
    Dispose();
}

// Waits for a running callback and the pause after it, so it must be called from a thread other
// than the camera's. Repeated calls are harmless.
void FakeCameraCapture::Dispose()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void FakeCameraCapture::Run()
{
    QFile file(m_rawFile);
    if (!m_rawFile.isEmpty() && !file.open(QIODevice::ReadOnly)) {
        emit Faulted(this, std::make_exception_ptr(CameraUnavailableException(CameraUnavailableReason::NoCamera,
                                                                              QStringLiteral("aucune caméra"))));
        return;
    }
    for (int index = 0; !m_stopping; ++index) {
        if (file.isOpen()) {
            // A partial picture at the end counts as the end too, so the callback gets whole
            // pictures only.
            if (file.read(m_buffer.data(), m_buffer.size()) != m_buffer.size()) {
                emit Faulted(this, std::make_exception_ptr(CameraUnavailableException(
                                       CameraUnavailableReason::Busy, QStringLiteral("la caméra s'est arrêtée"))));
                return;
            }
        } else {
            const QByteArray picture = MakeNv12(m_width, m_height, index);
            std::memcpy(m_buffer.data(), picture.constData(), picture.size());
        }
        // The frame shares the buffer that the next round overwrites.
        m_onFrame(CameraFrame{m_width, m_height, CameraPixelFormat::Nv12, m_buffer});
        // Counted after the callback returns, so a counted picture has been fully handled.
        ++m_delivered;
        if (m_interval.count() > 0)
            std::this_thread::sleep_for(m_interval);
    }
}

} // namespace OstrelTest::Camera
