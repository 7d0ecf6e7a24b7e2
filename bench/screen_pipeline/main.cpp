// The console's receiving side of a screen at 1920x1080 and 60 frames a
// second: the test agent, attached to the development server in this
// process, encodes and sends; the screen viewer's session (our screen peer,
// the screen's decode loop) receives, decodes and converts; each image is
// handed back to the pool at once, as a view that keeps up would. Reports frames per second, the time
// from a unit's arrival to its image (median, 99th percentile), the decode
// thread's CPU per image and the whole process's, and the ratio to
// libavcodec's bare decode of the same units, measured afterwards in this run.
#include "Agent.h"
#include "DevServer.h"

#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "client/Api/ApiClient.h"
#include "client/Api/BearerTokenHandler.h"
#include "client/Auth/TokenManager.h"
#include "client/ClientInfo.h"
#include "client/Http/PrimaryHandler.h"
#include "client/ServerEndpoint.h"
#include "client/ServerHttp.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "common/TimeSource.h"
#include "transport/Rtc.h"
#include "transport/ScreenReceiverPeer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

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
using namespace Ostrel::App::Core::Realtime;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Fps = 60;
constexpr auto WarmUp = 2s;
constexpr auto Window = 10s;

double Ms(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    return values[index];
}

// CPU seconds of the process's threads whose name is `name`.
double ThreadCpuSeconds(const char* name)
{
    double seconds = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return seconds;
}

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThisThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// libavcodec alone on the received units, set up as our decoder is: one
// thread, low delay, no conversion. CPU seconds of this thread per picture.
double BareDecodeCpuPerFrame(const std::vector<QByteArray>& units, int& pictures)
{
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0)
        return 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    pictures = 0;
    const double start = ThisThreadCpuSeconds();
    for (const QByteArray& unit : units) {
        av_new_packet(packet, int(unit.size()));
        std::memcpy(packet->data, unit.constData(), unit.size());
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
            ++pictures;
            av_frame_unref(frame);
        }
    }
    const double spent = ThisThreadCpuSeconds() - start;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures > 0 ? spent / pictures : 0;
}

// Runs the event loop until the task is done (results need no default constructor).
template <typename T>
T Await(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result));
    return std::move(*result);
}

void Await(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char** argv)
{
    // Only inside the namespace may the peers gather the veth addresses.
    if (qEnvironmentVariable("OSTREL_TEST_NETNS") != QStringLiteral("veth")) {
        if (qEnvironmentVariableIsSet("OSTREL_BENCH_IN_NETNS")) {
            std::fprintf(stderr, "needs a network namespace of its own (run as root)\n");
            return 2;
        }
        setenv("OSTREL_BENCH_IN_NETNS", "1", 1);
        std::vector<char*> args { const_cast<char*>("sh"), const_cast<char*>(OSTREL_VETH_SCRIPT) };
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv("/bin/sh", args.data());
        std::perror("exec");
        return 2;
    }

    QCoreApplication app(argc, argv);
    Transport::Rtc::SetLibraryPath(QStringLiteral(OSTREL_DATACHANNEL_PATH));

    const auto waitFor = [&](auto condition, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    };

    // The development server with one technician and one support request.
    const QString email = QStringLiteral("bench@ostrel.test");
    const QString code = QStringLiteral("13572468");
    DevServer::Server server;
    if (server.Listen() == 0) {
        std::fprintf(stderr, "no development server\n");
        return 1;
    }
    DevServer::Json account;
    account["email"] = email.toStdString();
    account["password"] = "password";
    server.AddAccount(account);
    DevServer::Json request;
    request["technician"] = email.toStdString();
    request["code"] = code.toStdString();
    const QUuid requestId = QUuid::fromString(QString::fromStdString(server.AddRequest(request)["id"].get<std::string>()));

    const auto endpoint = Client::ServerEndpoint::Parse(QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    const Client::ClientInfo client("1.0.0", "BENCH-PC");
    auto primary = std::make_shared<Client::Http::PrimaryHandler>();
    std::shared_ptr<Client::Http::HttpClient> plain = Client::ServerHttp::CreateHttpClient(primary, endpoint, client);
    auto tokens = std::make_shared<App::Core::Auth::TokenManager>(
        std::make_shared<App::Core::Auth::AuthClient>(plain, &TimeSource::System()),
        std::make_shared<App::Core::Storage::MemoryOnlyTokenStore>(), endpoint, &TimeSource::System());
    auto bearer = std::make_shared<Client::BearerTokenHandler>(primary, tokens, endpoint);
    Client::ApiClient api(std::shared_ptr<Client::Http::HttpClient>(Client::ServerHttp::CreateHttpClient(bearer, endpoint, client)),
        tokens, &TimeSource::System());
    if (!Await(tokens->LoginAsync(Contracts::App::LoginRequest { email, "password", {}, {}, "BENCH-PC" })).Tokens()) {
        std::fprintf(stderr, "no sign-in\n");
        return 1;
    }

    QTemporaryDir folder;
    TestAgent::AgentOptions agentOptions;
    agentOptions.Server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.Port()));
    agentOptions.Code = code;
    agentOptions.Session.Folder = folder.path();
    agentOptions.Session.Width = Width;
    agentOptions.Session.Height = Height;
    agentOptions.Session.Fps = Fps;
    TestAgent::Agent agent(agentOptions);
    bool attached = false;
    QObject::connect(&agent, &TestAgent::Agent::Attached, [&](const QString&) { attached = true; });
    agent.Start();
    if (!waitFor([&] { return attached; }, 10s)) {
        std::fprintf(stderr, "the agent did not attach\n");
        return 1;
    }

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
    App::Core::Realtime::ScreenViewer viewer(&api, requestId, std::move(parts));
    QObject::connect(
        &viewer, &App::Core::Realtime::ScreenViewer::ImageReady, &viewer,
        [&](App::Core::Realtime::ScreenViewer* sender, const App::Core::Realtime::ScreenImage& image) {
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
    waitFor([] { return false; }, WarmUp);

    const std::int64_t framesBefore = peer->ReceivedFrames();
    const std::int64_t skippedBefore = viewer.SkippedFrames();
    const std::int64_t failuresBefore = viewer.DecodeFailures();
    const double decodeCpuBefore = ThreadCpuSeconds("ostrel-screen1");
    const double processCpuBefore = ProcessCpuSeconds();
    const auto started = Clock::now();
    measuring = true;
    waitFor([] { return false; }, Window);
    measuring = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double decodeCpu = ThreadCpuSeconds("ostrel-screen1") - decodeCpuBefore;
    const double processCpu = ProcessCpuSeconds() - processCpuBefore;
    const std::int64_t frames = peer->ReceivedFrames() - framesBefore;
    const std::int64_t skipped = viewer.SkippedFrames() - skippedBefore;
    const std::int64_t failures = viewer.DecodeFailures() - failuresBefore;
    recording = false;
    Await(viewer.DisposeAsync());

    std::vector<QByteArray> units;
    {
        std::lock_guard guard(lock);
        units = received;
    }
    int barePictures = 0;
    const double bareCpu = BareDecodeCpuPerFrame(units, barePictures);

    std::vector<double> measured;
    {
        std::lock_guard guard(lock);
        measured = latencies;
    }
    const double imageCount = double(images.load());
    const double decodeCpuPerImage = imageCount > 0 ? decodeCpu / imageCount : 0;
    std::printf("screen pipeline %dx%d at %d fps, %.1f s: %lld frames received (%.1f/s), %.0f images (%.1f/s), "
                "%lld skipped, %lld decode failures\n",
        Width, Height, Fps, seconds, static_cast<long long>(frames), double(frames) / seconds, imageCount,
        imageCount / seconds, static_cast<long long>(skipped), static_cast<long long>(failures));
    std::printf("arrival to image ms: median %.2f, 99th %.2f (%zu images)\n", Percentile(measured, 0.5),
        Percentile(measured, 0.99), measured.size());
    std::printf("CPU per image ms: decode thread %.2f, whole process (agent's encoder included) %.2f\n",
        decodeCpuPerImage * 1000, imageCount > 0 ? processCpu / imageCount * 1000 : 0.0);
    std::printf("bare decode of the same %zu units: %.2f ms CPU per picture (%d pictures)\n", units.size(), bareCpu * 1000,
        barePictures);
    std::printf("ratio decode thread / bare decode: %.2f; median arrival to image / bare decode: %.2f\n",
        bareCpu > 0 ? decodeCpuPerImage / bareCpu : 0.0, bareCpu > 0 ? Percentile(measured, 0.5) / (bareCpu * 1000) : 0.0);
    return 0;
}
