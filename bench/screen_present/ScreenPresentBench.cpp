// Frames of 1920 x 1080 presented through a ScreenSurface filling an
// offscreen window (the row copy, the scene graph's sync, the render and the
// frame swap) against a bare item that hands the same QImage to a new
// texture each frame, drawn at the same place. A third arm is the bare item
// copying the decoder's rows into its image first, as the surface must since
// the decoder's buffer goes back to its pool: on the software scene graph a
// texture from an image costs nothing, so the copy is the one pass over the
// pixels the first bare arm lacks, and the third shows what the surface costs
// beyond it. Rounds alternate between the arms; the medians of frames per
// second and of process CPU per frame, and their ratios, are printed for two
// window sizes.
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
// Given a frame, it copies the frame's rows into its image first and draws
// through a texture over its image's pixels, which the copy then writes
// without detaching them.
class BareItem : public QQuickItem {
public:
    explicit BareItem(QImage image, bool copies = false)
        : m_image(std::move(image))
        , m_copies(copies)
    {
        setFlag(ItemHasContents);
    }

    void Next(const Ostrel::Media::DecodedImage* frame = nullptr)
    {
        if (frame) {
            const size_t rowBytes = size_t(frame->Width) * 4;
            for (int row = 0; row < frame->Height; ++row)
                std::memcpy(m_image.scanLine(row), frame->Bgra.constData() + row * rowBytes, rowBytes);
        }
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
            image->SetTexture(window()->createTextureFromImage(m_copies
                    ? QImage(m_image.constBits(), m_image.width(), m_image.height(), m_image.bytesPerLine(), m_image.format())
                    : m_image));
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
    const bool m_copies;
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

    QQuickWindow copyingWindow;
    copyingWindow.resize(windowSize);
    QImage own(FrameWidth, FrameHeight, QImage::Format_RGB32);
    own.fill(Qt::black);
    auto copying = std::make_unique<BareItem>(own, true);
    own = QImage();
    copying->setParentItem(copyingWindow.contentItem());
    copying->setSize(QSizeF(windowSize));
    copyingWindow.show();

    auto frameOf = [&](int k) -> const Ostrel::Media::DecodedImage& { return frames[size_t(k % int(frames.size()))]; };
    auto presentNext = [&](int k) { surface->Present(frameOf(k)); };
    auto bareNext = [&](int) { bare->Next(); };
    auto copyingNext = [&](int k) { copying->Next(&frameOf(k)); };
    // Warm-up: first textures, first frames.
    Measure(surfaceWindow, presentNext);
    Measure(bareWindow, bareNext);
    Measure(copyingWindow, copyingNext);

    std::vector<double> surfaceFps, surfaceCpu, bareFps, bareCpu, copyingFps, copyingCpu;
    for (int round = 0; round < Rounds; ++round) {
        const Round s = Measure(surfaceWindow, presentNext);
        const Round b = Measure(bareWindow, bareNext);
        const Round c = Measure(copyingWindow, copyingNext);
        surfaceFps.push_back(s.FramesPerSecond);
        surfaceCpu.push_back(s.CpuPerFrame);
        bareFps.push_back(b.FramesPerSecond);
        bareCpu.push_back(b.CpuPerFrame);
        copyingFps.push_back(c.FramesPerSecond);
        copyingCpu.push_back(c.CpuPerFrame);
    }
    const double sf = Median(surfaceFps), sc = Median(surfaceCpu), bf = Median(bareFps), bc = Median(bareCpu);
    const double cf = Median(copyingFps), cc = Median(copyingCpu);
    std::printf("window %d x %d, %d rounds of %d frames of %d x %d (scene graph: %s)\n", windowSize.width(),
        windowSize.height(), Rounds, FramesPerRound, FrameWidth, FrameHeight,
        qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default") : QQuickWindow::sceneGraphBackend()));
    std::printf("  surface: %7.1f frames/s  %6.3f ms CPU/frame\n", sf, sc);
    std::printf("  bare:    %7.1f frames/s  %6.3f ms CPU/frame\n", bf, bc);
    std::printf("  bare with the row copy: %7.1f frames/s  %6.3f ms CPU/frame\n", cf, cc);
    std::printf("  ratio (surface / bare): frame time %.3f, CPU per frame %.3f (goal: at most 1.15)\n", bf / sf, sc / bc);
    std::printf("  ratio (surface / bare with the row copy): frame time %.3f, CPU per frame %.3f\n", cf / sf, sc / cc);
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
