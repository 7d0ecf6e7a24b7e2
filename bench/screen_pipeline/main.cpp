// The console's receiving side of a screen at 1920x1080 and 60 frames a
// second: the test agent, attached to the development server in this
// process, encodes and sends; the screen viewer's session (our screen peer,
// the screen's decode loop) receives, decodes and converts; each image is
// handed back to the pool at once, as a view that keeps up would. Reports frames per second, the time
// from a unit's arrival to its image (median, 99th percentile), the CPU per
// image of the image path (the decode thread and the conversion helpers of
// the thread pool, each thread's own CPU clock) and of the whole process,
// and the ratio to libavcodec's bare decode of the same units. The two go in
// rounds: a window of the pipeline, then the bare decode of the units received
// so far on a thread of its own while the pipeline goes on.
#include "../common/BareH264.h"
#include "../common/CpuFigures.h"
#include "../common/SignedInAgent.h"
#include "../common/VethNamespace.h"
#include "Agent.h"

#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "transport/Rtc.h"
#include "transport/ScreenReceiverPeer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QCoroTask>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace Ostrel;
using OstrelBench::Await;
using namespace OstrelBench;
using namespace Ostrel::App::Core::Realtime;
using namespace std::chrono_literals;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Fps = 60;
constexpr auto WarmUp = 2s;
constexpr int Rounds = 5;
constexpr auto RoundWindow = 2s;

// The threads of the image path: the decode loop of the first screen and the
// thread pool's threads, where the conversion's helpers run.
constexpr const char* DecodeThread = "ostrel-screen1";
constexpr const char* PoolThread = "Thread (pooled)";

// libavcodec alone on the received units, set up as our decoder is: one
// thread, low delay, no conversion. One context for every round, so that each
// round goes on from where the last one stopped.
class BareDecoder {
public:
    // On the calling thread; adds its CPU seconds and the pictures.
    void Decode(const std::vector<QByteArray>& units)
    {
        if (!m_bare.Open)
            return;
        const double start = ThisThreadCpuSeconds();
        for (const QByteArray& unit : units) {
            av_new_packet(m_bare.Packet, int(unit.size()));
            std::memcpy(m_bare.Packet->data, unit.constData(), unit.size());
            avcodec_send_packet(m_bare.Context, m_bare.Packet);
            av_packet_unref(m_bare.Packet);
            while (avcodec_receive_frame(m_bare.Context, m_bare.Frame) == 0) {
                ++Pictures;
                av_frame_unref(m_bare.Frame);
            }
        }
        CpuSeconds += ThisThreadCpuSeconds() - start;
        Units += units.size();
    }

    double CpuSeconds = 0;
    int Pictures = 0;
    std::size_t Units = 0;

private:
    OstrelBench::BareH264 m_bare;
};

// Runs the event loop until the task is done (results need no default constructor).
} // namespace

int main(int argc, char** argv)
{
    OstrelBench::EnterVethNamespace(argc, argv, OSTREL_VETH_SCRIPT);

    QCoreApplication app(argc, argv);
    Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));

    const auto waitFor = [&](auto condition, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    };

    OstrelBench::SignedInAgent rig;
    TestAgent::SessionOptions screen;
    screen.Width = Width;
    screen.Height = Height;
    screen.Fps = Fps;
    if (!rig.Start(screen))
        return 1;

    // Arrivals are taken on the peer's thread just before the viewer queues the unit.
    std::mutex lock;
    std::map<std::uint32_t, Clock::time_point> arrivals;
    std::vector<double> latencies;
    std::vector<QByteArray> received;
    std::atomic<bool> recording { true };
    std::atomic<bool> measuring { false };
    std::atomic<std::int64_t> images { 0 };
    Transport::ScreenReceiverPeer* peer = nullptr;

    App::Core::Realtime::ScreenViewerParts parts;
    parts.CreatePeer = [&](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
        auto made = std::make_unique<Transport::ScreenReceiverPeer>(ice);
        peer = made.get();
        QObject::connect(
            made.get(), &Transport::ScreenReceiverPeer::FrameReceived, made.get(),
            [&](const Transport::ReceivedFrame& frame) {
                if (frame.Screen != 0)
                    return;
                std::lock_guard guard(lock);
                arrivals[frame.RtpTimestamp] = Clock::now();
                while (arrivals.size() > 512)
                    arrivals.erase(arrivals.begin());
                if (recording)
                    received.push_back(frame.Data);
            },
            Qt::DirectConnection);
        return made;
    };
    App::Core::Realtime::ScreenViewer viewer(&rig.Api(), rig.RequestId(), std::move(parts));
    QObject::connect(
        &viewer, &App::Core::Realtime::ScreenViewer::ImageReady, &viewer,
        [&](App::Core::Realtime::IScreenSession* sender, const App::Core::Realtime::ScreenImage& image) {
            const auto now = Clock::now();
            if (measuring && image.Timing) {
                ++images;
                std::lock_guard guard(lock);
                if (auto found = arrivals.find(image.Timing->RtpTimestamp); found != arrivals.end())
                    latencies.push_back(Ms(now - found->second));
            }
            sender->ReturnBuffer(image.Image.Bgra);
        },
        Qt::DirectConnection);

    Await(viewer.StartAsync());
    if (!waitFor([&] { return viewer.DecodedImages() > 0; }, 20s)) {
        std::fprintf(stderr, "no image came\n");
        return 1;
    }
    SignedInAgent::Idle(WarmUp);

    BareDecoder bare;
    std::map<QByteArray, double> threadCpu;
    double seconds = 0;
    double processCpu = 0;
    std::int64_t frames = 0;
    std::int64_t skipped = 0;
    std::int64_t failures = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::int64_t framesBefore = peer->ReceivedFrames();
        const std::int64_t skippedBefore = viewer.SkippedFrames();
        const std::int64_t failuresBefore = viewer.DecodeFailures();
        const auto threadsBefore = ThreadsCpu();
        const double processCpuBefore = ProcessCpuSeconds();
        const auto started = Clock::now();
        measuring = true;
        SignedInAgent::Idle(RoundWindow);
        measuring = false;
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        processCpu += ProcessCpuSeconds() - processCpuBefore;
        AddSpent(threadsBefore, ThreadsCpu(), threadCpu);
        frames += peer->ReceivedFrames() - framesBefore;
        skipped += viewer.SkippedFrames() - skippedBefore;
        failures += viewer.DecodeFailures() - failuresBefore;

        // The units received so far, while the pipeline goes on unmeasured.
        std::vector<QByteArray> units;
        {
            std::lock_guard guard(lock);
            units.swap(received);
        }
        std::atomic<bool> decoded { false };
        std::thread decoding([&] {
            bare.Decode(units);
            decoded = true;
        });
        waitFor([&] { return decoded.load(); }, 120s);
        decoding.join();
    }
    recording = false;
    Await(viewer.DisposeAsync());
    const double bareCpu = bare.Pictures > 0 ? bare.CpuSeconds / bare.Pictures : 0;

    std::vector<double> measured;
    {
        std::lock_guard guard(lock);
        measured = latencies;
    }
    const double imageCount = double(images.load());
    const double perImage = imageCount > 0 ? 1000 / imageCount : 0;
    const double decodeCpu = threadCpu[DecodeThread];
    const double helperCpu = threadCpu[PoolThread];
    const double imagePathCpuPerImage = (decodeCpu + helperCpu) * perImage;
    const double bareMs = bareCpu * 1000;
    std::printf("screen pipeline %dx%d at %d fps, %d rounds, %.1f s measured: %lld frames received (%.1f/s), %.0f images (%.1f/s), "
                "%lld skipped, %lld decode failures\n",
        Width, Height, Fps, Rounds, seconds, static_cast<long long>(frames), double(frames) / seconds, imageCount,
        imageCount / seconds, static_cast<long long>(skipped), static_cast<long long>(failures));
    std::printf("arrival to image ms: median %.2f, 99th %.2f (%zu images)\n", Percentile(measured, 0.5),
        Percentile(measured, 0.99), measured.size());
    std::printf("CPU per image ms: image path %.2f (decode thread %.2f, conversion helpers %.2f), whole process "
                "(agent's encoder included) %.2f\n",
        imagePathCpuPerImage, decodeCpu * perImage, helperCpu * perImage, processCpu * perImage);
    std::vector<std::pair<double, QByteArray>> busiest;
    for (const auto& [name, cpu] : threadCpu)
        busiest.emplace_back(cpu, name);
    std::sort(busiest.rbegin(), busiest.rend());
    std::printf("CPU s in the windows by thread name:");
    for (std::size_t i = 0; i < busiest.size() && i < 10; ++i)
        std::printf("%s \"%s\" %.2f", i ? "," : "", busiest[i].second.constData(), busiest[i].first);
    std::printf("\n");
    std::printf("bare decode of the same %zu units, in turns with the pipeline: %.2f ms CPU per picture (%d pictures)\n",
        bare.Units, bareMs, bare.Pictures);
    std::printf("ratio image path / bare decode: %.2f; decode thread / bare decode: %.2f; median arrival to image / bare "
                "decode: %.2f\n",
        bareMs > 0 ? imagePathCpuPerImage / bareMs : 0.0, bareMs > 0 ? decodeCpu * perImage / bareMs : 0.0,
        bareMs > 0 ? Percentile(measured, 0.5) / bareMs : 0.0);
    return 0;
}
