// Frames of 1920 x 1080 presented through a ScreenSurface filling an
// offscreen window (the row copy, the scene graph's sync, the render and the
// frame swap) against a bare item that hands the same QImage to a new
// texture each frame, drawn at the same place. Rounds alternate between the
// two; the medians of frames per second and of process CPU per frame, and
// their ratios (surface / bare), are printed for two window sizes.
#include "App/Ostrel.App/Themes/TextureNode.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using Ostrel::App::Views::ScreenSurface;

namespace {

constexpr int FrameWidth = 1920;
constexpr int FrameHeight = 1080;
constexpr int FramesPerRound = 150;
constexpr int Rounds = 7;

double CpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The baseline: no copy of its own, one texture from the same image a frame.
class BareItem : public QQuickItem {
public:
    explicit BareItem(QImage image)
        : m_image(std::move(image))
    {
        setFlag(ItemHasContents);
    }

    void Next()
    {
        m_changed = true;
        update();
    }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override
    {
        auto* image = static_cast<Ostrel::App::Themes::TextureNode*>(node);
        if (!image) {
            image = new Ostrel::App::Themes::TextureNode(window()->createImageNode(), QSGTexture::Linear);
            m_changed = true;
        }
        if (m_changed) {
            image->SetTexture(window()->createTextureFromImage(m_image));
            // The same image again: the software renderer repaints only
            // what is marked.
            image->Image()->markDirty(QSGNode::DirtyMaterial);
            m_changed = false;
        }
        const QSizeF shown = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        image->Image()->setRect(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown));
        return image;
    }

private:
    QImage m_image;
    bool m_changed = false;
};

Ostrel::Media::DecodedImage Frame(uint fill)
{
    Ostrel::Media::DecodedImage frame;
    frame.Width = FrameWidth;
    frame.Height = FrameHeight;
    // A pool's buffer is a little longer than the picture.
    frame.Bgra = QByteArray(FrameWidth * FrameHeight * 4 + 4096, Qt::Uninitialized);
    auto* pixels = reinterpret_cast<uint*>(frame.Bgra.data());
    for (int k = 0; k < FrameWidth * FrameHeight; ++k)
        pixels[k] = 0xff000000u | (fill + uint(k) * 2654435761u) >> 8;
    return frame;
}

struct Round {
    double FramesPerSecond = 0;
    double CpuPerFrame = 0;
};

// Runs `frames` frames of `next`, each waited for until swapped.
Round Measure(QQuickWindow& window, const std::function<void(int)>& next)
{
    int swapped = 0;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    QElapsedTimer clock;
    clock.start();
    const double cpu = CpuMilliseconds();
    for (int k = 0; k < FramesPerRound; ++k) {
        const int before = swapped;
        next(k);
        while (swapped == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Round round;
    round.FramesPerSecond = FramesPerRound / (double(clock.nsecsElapsed()) / 1e9);
    round.CpuPerFrame = (CpuMilliseconds() - cpu) / FramesPerRound;
    QObject::disconnect(connection);
    return round;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Run(QSize windowSize)
{
    // The decoder's pool hands out its buffers again and again: two here.
    std::vector<Ostrel::Media::DecodedImage> frames { Frame(0x102030) };
    if (qEnvironmentVariableIntValue("BENCH_TWO_BUFFERS"))
        frames.push_back(Frame(0x405060));

    QQuickWindow surfaceWindow;
    surfaceWindow.resize(windowSize);
    auto surface = std::make_unique<ScreenSurface>(0);
    surface->setParentItem(surfaceWindow.contentItem());
    surface->setSize(QSizeF(windowSize));
    surfaceWindow.show();

    QImage image(FrameWidth, FrameHeight, QImage::Format_RGB32);
    std::memcpy(image.bits(), frames[0].Bgra.constData(), size_t(FrameWidth) * FrameHeight * 4);
    QQuickWindow bareWindow;
    bareWindow.resize(windowSize);
    auto bare = std::make_unique<BareItem>(image);
    bare->setParentItem(bareWindow.contentItem());
    bare->setSize(QSizeF(windowSize));
    bareWindow.show();

    auto presentNext = [&](int k) { surface->Present(frames[size_t(k % int(frames.size()))]); };
    auto bareNext = [&](int) { bare->Next(); };
    // Warm-up: first textures, first frames.
    Measure(surfaceWindow, presentNext);
    Measure(bareWindow, bareNext);

    std::vector<double> surfaceFps, surfaceCpu, bareFps, bareCpu;
    for (int round = 0; round < Rounds; ++round) {
        const Round s = Measure(surfaceWindow, presentNext);
        const Round b = Measure(bareWindow, bareNext);
        surfaceFps.push_back(s.FramesPerSecond);
        surfaceCpu.push_back(s.CpuPerFrame);
        bareFps.push_back(b.FramesPerSecond);
        bareCpu.push_back(b.CpuPerFrame);
    }
    const double sf = Median(surfaceFps), sc = Median(surfaceCpu), bf = Median(bareFps), bc = Median(bareCpu);
    std::printf("window %d x %d, %d rounds of %d frames of %d x %d (scene graph: %s)\n", windowSize.width(),
        windowSize.height(), Rounds, FramesPerRound, FrameWidth, FrameHeight,
        qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default") : QQuickWindow::sceneGraphBackend()));
    std::printf("  surface: %7.1f frames/s  %6.3f ms CPU/frame\n", sf, sc);
    std::printf("  bare:    %7.1f frames/s  %6.3f ms CPU/frame\n", bf, bc);
    std::printf("  ratio (surface / bare): frame time %.3f, CPU per frame %.3f (goal: at most 1.15)\n", bf / sf, sc / bc);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames as fast as they render, not at the platform's update pace.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication application(argc, argv);
    Run(QSize(1920, 1080));
    Run(QSize(1280, 720));
    return 0;
}
