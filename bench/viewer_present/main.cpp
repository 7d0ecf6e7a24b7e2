// The technician's screen at 1920x1080 and 60 frames a second, as far as the
// glass: the test agent, attached to the development server in this
// process, encodes and sends; the screen viewer view's session (our screen
// peer, the decode loop) decodes; the session's UI-thread adapter keeps the
// newest image in its slot, the view renders it with Present on the screen
// surface of an offscreen window, and the window swaps the frame. The
// baseline, in the same run, is the pipeline alone: the same session whose
// images go back to the pool on the decode thread, as bench/screen_pipeline
// measures it. Phases alternate (pipeline, view, pipeline, view), each on a
// session of its own. Reports presented and decoded frames per second, the
// times from a unit's arrival to its image and to the swap of the frame that
// shows it (median, 99th percentile), and CPU per frame, with the ratios the
// view must keep. Arguments: the window's width and height (1600 1000: the
// picture scaled down, as in a window smaller than the customer's screen).
#include "../common/CpuFigures.h"
#include "../common/SignedInAgent.h"
#include "../common/VethNamespace.h"
#include "Agent.h"

#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeFonts.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "qml/TrExtension.h"
#include "transport/Rtc.h"
#include "transport/ScreenReceiverPeer.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace Ostrel;
using namespace OstrelBench;
using namespace Ostrel::App::Core::Realtime;
using namespace std::chrono_literals;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Fps = 60;
QSize WindowSize(1600, 1000);
constexpr auto WarmUp = 2s;
constexpr int Passes = 2;
constexpr int Rounds = 3;
constexpr auto RoundWindow = 2s;

// The threads of the image path (the first screen's decode loop, the pool's
// conversion helpers) and the agent's media thread, which encodes.
constexpr const char* DecodeThread = "ostrel-screen1";
constexpr const char* PoolThread = "Thread (pooled)";
constexpr const char* AgentThread = "agent-media";

// What one phase measured over its rounds.
struct Figures {
    double Seconds = 0;
    std::int64_t Decoded = 0;
    std::int64_t Presented = 0;
    double ProcessCpu = 0;
    std::map<QByteArray, double> ThreadCpu;
    std::vector<double> ToImage;
    std::vector<double> ToSwap;
    // The scene graph drew on the CPU (the offscreen platform's only one).
    bool Software = false;

    double ImagePathCpu() { return ThreadCpu[DecodeThread] + ThreadCpu[PoolThread]; }
    // The whole process but the agent's encoder: the console's side.
    double ConsoleCpu() { return ProcessCpu - ThreadCpu[AgentThread]; }
};

// Arrivals by RTP time stamp, taken on the peer's thread just before the
// session queues the unit, and the times measured from them.
class Timings {
public:
    void Arrived(std::uint32_t stamp)
    {
        std::lock_guard guard(m_lock);
        m_arrivals[stamp] = Clock::now();
        while (m_arrivals.size() > 512)
            m_arrivals.erase(m_arrivals.begin());
    }
    // The decode thread's image.
    void Image(const ScreenImage& image)
    {
        if (!Measuring || !image.Timing)
            return;
        const auto now = Clock::now();
        std::lock_guard guard(m_lock);
        if (const auto found = m_arrivals.find(image.Timing->RtpTimestamp); found != m_arrivals.end())
            m_toImage.push_back(Ms(now - found->second));
    }
    // The view presented the image: the next frame synchronised shows it.
    void Presented(const ScreenImage& image)
    {
        if (!image.Timing)
            return;
        std::lock_guard guard(m_lock);
        m_presented.push_back(image.Timing->RtpTimestamp);
    }
    // The scene graph takes the newest presented image (with the UI thread
    // held); one presented before it in the same frame never shows.
    void Synchronizing()
    {
        std::lock_guard guard(m_lock);
        if (!m_presented.empty())
            m_synced = { m_presented.back() };
        m_presented.clear();
    }
    // The frame with the synchronised images is on the glass.
    void Swapped()
    {
        const auto now = Clock::now();
        std::lock_guard guard(m_lock);
        for (std::uint32_t stamp : m_synced) {
            if (!Measuring)
                continue;
            ++m_swappedImages;
            if (const auto found = m_arrivals.find(stamp); found != m_arrivals.end())
                m_toSwap.push_back(Ms(now - found->second));
        }
        m_synced.clear();
    }
    // What the rounds since the last call measured.
    void Collect(Figures& figures)
    {
        std::lock_guard guard(m_lock);
        figures.ToImage.insert(figures.ToImage.end(), m_toImage.begin(), m_toImage.end());
        figures.ToSwap.insert(figures.ToSwap.end(), m_toSwap.begin(), m_toSwap.end());
        m_toImage.clear();
        m_toSwap.clear();
    }
    std::int64_t SwappedImages() const { return m_swappedImages.load(); }

    std::atomic<bool> Measuring { false };

private:
    std::mutex m_lock;
    std::map<std::uint32_t, Clock::time_point> m_arrivals;
    std::vector<double> m_toImage;
    std::vector<double> m_toSwap;
    std::vector<std::uint32_t> m_presented;
    std::vector<std::uint32_t> m_synced;
    std::atomic<std::int64_t> m_swappedImages { 0 };
};

// The session of either phase; the view tells it which images it drew.
class TimedViewer : public ScreenViewer {
public:
    TimedViewer(Client::ApiClient* api, QUuid request, ScreenViewerParts parts, Timings& timings)
        : ScreenViewer(api, request, std::move(parts))
        , m_timings(timings)
    {
    }
    void ImageShown(const ScreenImage& image) override
    {
        m_timings.Presented(image);
        ScreenViewer::ImageShown(image);
    }

private:
    Timings& m_timings;
};

std::unique_ptr<TimedViewer> MakeViewer(SignedInAgent& rig, Timings& timings, Transport::ScreenReceiverPeer*& peer)
{
    ScreenViewerParts parts;
    parts.CreatePeer = [&timings, &peer](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
        auto made = std::make_unique<Transport::ScreenReceiverPeer>(ice);
        peer = made.get();
        QObject::connect(made.get(), &Transport::ScreenReceiverPeer::FrameReceived, made.get(),
            [&timings](const Transport::ReceivedFrame& frame) {
                if (frame.Screen == 0)
                    timings.Arrived(frame.RtpTimestamp);
            },
            Qt::DirectConnection);
        return made;
    };
    auto viewer = std::make_unique<TimedViewer>(&rig.Api(), rig.RequestId(), std::move(parts), timings);
    QObject::connect(viewer.get(), &ScreenViewer::ImageReady, viewer.get(),
        [&timings](IScreenSession*, const ScreenImage& image) { timings.Image(image); }, Qt::DirectConnection);
    return viewer;
}

// Warm-up, then the rounds: frames, CPU and times of the session's steady stream.
void Measure(ScreenViewer& viewer, Timings& timings, const std::function<std::int64_t()>& presented, Figures& figures)
{
    SignedInAgent::Idle(WarmUp);
    for (int round = 0; round < Rounds; ++round) {
        const std::int64_t decodedBefore = viewer.DecodedImages();
        const std::int64_t presentedBefore = presented();
        const auto threadsBefore = ThreadsCpu();
        const double cpuBefore = ProcessCpuSeconds();
        const auto started = Clock::now();
        timings.Measuring = true;
        SignedInAgent::Idle(RoundWindow);
        timings.Measuring = false;
        figures.Seconds += std::chrono::duration<double>(Clock::now() - started).count();
        figures.ProcessCpu += ProcessCpuSeconds() - cpuBefore;
        AddSpent(threadsBefore, ThreadsCpu(), figures.ThreadCpu);
        figures.Decoded += viewer.DecodedImages() - decodedBefore;
        figures.Presented += presented() - presentedBefore;
    }
    timings.Collect(figures);
}

// The pipeline alone: each image goes back to the pool on the decode thread.
bool RunPipeline(SignedInAgent& rig, Figures& figures)
{
    Timings timings;
    Transport::ScreenReceiverPeer* peer = nullptr;
    auto viewer = MakeViewer(rig, timings, peer);
    std::atomic<std::int64_t> images { 0 };
    QObject::connect(viewer.get(), &ScreenViewer::ImageReady, viewer.get(),
        [&images](IScreenSession* sender, const ScreenImage& image) {
            ++images;
            sender->ReturnBuffer(image.Image.Bgra);
        },
        Qt::DirectConnection);
    Await(viewer->StartAsync());
    if (!SignedInAgent::WaitFor([&] { return viewer->DecodedImages() > 0; }, 20s)) {
        std::fprintf(stderr, "no image came to the pipeline\n");
        return false;
    }
    Measure(*viewer, timings, [&] { return images.load(); }, figures);
    Await(viewer->DisposeAsync());
    return true;
}

// The view in its offscreen window, through the adapter, Present and the swap.
bool RunView(SignedInAgent& rig, QQmlEngine& engine, Figures& figures)
{
    Timings timings;
    Transport::ScreenReceiverPeer* peer = nullptr;
    TimedViewer* viewer = nullptr;
    QQuickWindow window;
    window.resize(WindowSize);
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [&] { timings.Synchronizing(); },
        Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { timings.Swapped(); }, Qt::DirectConnection);
    std::unique_ptr<App::Views::ScreenViewerView> view = App::Views::ScreenViewerView::Create(engine,
        QStringLiteral("Screen of PC-TESTAGENT"),
        [&]() -> std::unique_ptr<IScreenSession> {
            auto made = MakeViewer(rig, timings, peer);
            viewer = made.get();
            return made;
        },
        nullptr);
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(WindowSize));
    window.show();
    view->SetShown(true);
    Await(view->StartAsync());
    if (!viewer || !SignedInAgent::WaitFor([&] { return viewer->DecodedImages() > 0; }, 20s)) {
        std::fprintf(stderr, "no image came to the view: %s\n",
            qPrintable(view->Control(QStringLiteral("StatusText"))->property("text").toString()));
        return false;
    }
    figures.Software = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    // Counted while measuring only.
    Measure(*viewer, timings, [&] { return timings.SwappedImages(); }, figures);
    bool closed = false;
    QObject::connect(view.get(), &App::Views::ScreenViewerView::Closed, view.get(), [&] { closed = true; });
    view->Close();
    SignedInAgent::WaitFor([&] { return closed; }, 20s);
    return true;
}

void StartThemes(App::Themes::ThemeApplication& application, QQmlEngine& engine)
{
    Qml::TrExtension::RegisterQmlType();
    App::Themes::ThemeFonts::Register();
    App::Texts::RegisterDomains();
    App::Themes::ThemeManager::Current().Start(&application, Client::AppearanceOptions::Default);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

void PrintCpu(const char* title, Figures& figures, double frames)
{
    const double perFrame = frames > 0 ? 1000 / frames : 0;
    std::printf("%s CPU per frame ms: console side %.2f (image path %.2f, UI thread %.2f), whole process %.2f;",
        title, figures.ConsoleCpu() * perFrame, figures.ImagePathCpu() * perFrame,
        figures.ThreadCpu["bench_viewer_pr"] * perFrame, figures.ProcessCpu * perFrame);
    std::vector<std::pair<double, QByteArray>> busiest;
    for (const auto& [name, cpu] : figures.ThreadCpu)
        busiest.emplace_back(cpu, name);
    std::sort(busiest.rbegin(), busiest.rend());
    std::printf(" busiest threads (CPU s):");
    for (std::size_t i = 0; i < busiest.size() && i < 6; ++i)
        std::printf("%s \"%s\" %.2f", i ? "," : "", busiest[i].second.constData(), busiest[i].first);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    EnterVethNamespace(argc, argv, OSTREL_VETH_SCRIPT);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3)
        WindowSize = QSize(std::atoi(argv[1]), std::atoi(argv[2]));
    Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));
    App::Themes::ThemeApplication application(nullptr);
    QQmlEngine engine;
    StartThemes(application, engine);

    SignedInAgent rig;
    TestAgent::SessionOptions screen;
    screen.Width = Width;
    screen.Height = Height;
    screen.Fps = Fps;
    if (!rig.Start(screen))
        return 1;

    Figures pipeline;
    Figures view;
    for (int pass = 0; pass < Passes; ++pass) {
        if (!RunPipeline(rig, pipeline) || !RunView(rig, engine, view))
            return 1;
    }

    const double pipelineImages = double(pipeline.Presented);
    const double viewFrames = double(view.Presented);
    std::printf("viewer present %dx%d at %d fps in a %dx%d offscreen window (%s scene graph), %d passes of %d rounds of "
                "%.0f s\n",
        Width, Height, Fps, WindowSize.width(), WindowSize.height(), view.Software ? "software" : "hardware", Passes,
        Rounds, std::chrono::duration<double>(RoundWindow).count());
    std::printf("pipeline: %.1f images/s decoded; arrival to image ms: median %.2f, 99th %.2f (%zu images)\n",
        double(pipeline.Decoded) / pipeline.Seconds, Percentile(pipeline.ToImage, 0.5), Percentile(pipeline.ToImage, 0.99),
        pipeline.ToImage.size());
    PrintCpu("pipeline", pipeline, pipelineImages);
    std::printf("view: %.1f images/s decoded, %.1f frames/s presented; arrival to image ms: median %.2f, 99th %.2f; "
                "arrival to swap ms: median %.2f, 99th %.2f (%zu frames)\n",
        double(view.Decoded) / view.Seconds, viewFrames / view.Seconds, Percentile(view.ToImage, 0.5),
        Percentile(view.ToImage, 0.99), Percentile(view.ToSwap, 0.5), Percentile(view.ToSwap, 0.99), view.ToSwap.size());
    PrintCpu("view", view, viewFrames);

    const double frameMs = 1000.0 / Fps;
    const double presentedRatio = view.Decoded > 0 ? viewFrames / double(view.Decoded) : 0;
    const double swapLimit = Percentile(pipeline.ToImage, 0.99) + frameMs;
    const double cpuRatio = pipelineImages > 0 && viewFrames > 0
        ? (view.ConsoleCpu() / viewFrames) / (pipeline.ConsoleCpu() / pipelineImages)
        : 0;
    std::printf("presented / decoded: %.3f (goal at least 0.98)\n", presentedRatio);
    std::printf("99th arrival to swap %.2f ms against the pipeline's 99th arrival to image + one frame %.2f ms (goal at "
                "most)\n",
        Percentile(view.ToSwap, 0.99), swapLimit);
    std::printf("console-side CPU per frame, view / pipeline: %.2f (goal at most 1.3); whole process: %.2f\n", cpuRatio,
        pipelineImages > 0 && viewFrames > 0 ? (view.ProcessCpu / viewFrames) / (pipeline.ProcessCpu / pipelineImages) : 0);
    return 0;
}
