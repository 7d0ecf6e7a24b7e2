// The console's receiving side of a screen at 1920x1080 and 60 frames a
// second: the test agent encodes and sends, our screen peer receives, the
// screen's decode loop decodes and converts, and each image is handed back
// at once as a view that keeps up would. Reports frames per second, the time
// from a unit's arrival to its image (median, 99th percentile), the decode
// thread's CPU per image and the whole process's, and the ratio to
// libavcodec's bare decode of the same units, measured afterwards in this run.
#include "PeerSession.h"

#include "App/Ostrel.App.Core/Realtime/IScreenStreamOwner.h"
#include "App/Ostrel.App.Core/Realtime/ScreenStream.h"
#include "common/CancellationToken.h"
#include "common/TimeSource.h"
#include "media/H264Decoder.h"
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

// The session side of the stream, as lean as the viewer's: real decoder, a
// pool of eight buffers, and every image given back at once.
class PipelineOwner : public IScreenStreamOwner {
public:
    CancellationTokenSource closing;
    const Clock::time_point origin = Clock::now();

    std::mutex lock;
    std::map<std::uint32_t, Clock::time_point> arrivals; // by RTP timestamp
    std::vector<double> latencies;                        // arrival to image, ms
    std::atomic<bool> measuring { false };
    std::atomic<std::int64_t> images { 0 };
    std::atomic<std::int64_t> skipped { 0 };
    std::atomic<std::int64_t> failures { 0 };
    std::vector<QByteArray> pool;

    void Arrived(std::uint32_t rtp)
    {
        std::lock_guard guard(lock);
        arrivals[rtp] = Clock::now();
        while (arrivals.size() > 512)
            arrivals.erase(arrivals.begin());
    }

    const TimeSource& Clock() const override { return TimeSource::System(); }
    Clock::time_point SessionOrigin() const override { return origin; }
    CancellationToken ClosingToken() const override { return closing.Token(); }
    std::unique_ptr<Media::IH264Decoder> CreateDecoder() override { return Media::H264Decoders::Create(); }
    QueueDelayEstimate CreateQueueDelayEstimator() override { return {}; }
    void NoteQueueDelay(int) override {}
    std::optional<SessionTime> CaptureTime(int, std::uint32_t) override { return std::nullopt; }
    void AddLatency(Ring, double) override {}
    void CountSkippedFrame() override { ++skipped; }
    void CountDecodeFailure() override { ++failures; }
    void CountDecodedImage() override {}
    void RequestPeerKeyFrame(int screen) override
    {
        if (peer)
            peer->RequestKeyFrame(screen);
    }
    QByteArray Rent(qsizetype size) override
    {
        std::lock_guard guard(lock);
        while (!pool.empty()) {
            QByteArray buffer = std::move(pool.back());
            pool.pop_back();
            if (buffer.size() >= size)
                return buffer;
        }
        return QByteArray(size, Qt::Uninitialized);
    }
    void ReturnBuffer(QByteArray buffer) override
    {
        std::lock_guard guard(lock);
        if (pool.size() < 8)
            pool.push_back(std::move(buffer));
    }
    bool DeliverImage(const ScreenImage& image) override
    {
        const auto now = Clock::now();
        if (measuring) {
            ++images;
            std::lock_guard guard(lock);
            if (auto found = arrivals.find(image.Timing->RtpTimestamp); found != arrivals.end())
                latencies.push_back(Ms(now - found->second));
        }
        ReturnBuffer(image.Image.Bgra);
        return true;
    }

    Transport::ScreenReceiverPeer* peer = nullptr;
};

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

template <typename T>
T Await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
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

    PipelineOwner owner;
    Transport::ScreenReceiverPeer peer(QStringList {});
    owner.peer = &peer;
    ScreenStream stream(owner, 0);

    std::mutex unitsLock;
    std::vector<QByteArray> received;
    std::atomic<bool> recording { true };
    QObject::connect(
        &peer, &Transport::ScreenReceiverPeer::FrameReceived, &peer,
        [&](const Transport::ReceivedFrame& frame) {
            if (frame.Screen != 0)
                return;
            owner.Arrived(frame.RtpTimestamp);
            if (recording) {
                std::lock_guard guard(unitsLock);
                received.push_back(frame.Data);
            }
            stream.Enqueue(frame);
        },
        Qt::DirectConnection);

    TestAgent::SessionOptions options;
    options.Width = Width;
    options.Height = Height;
    options.Fps = Fps;
    TestAgent::PeerSession agent(QStringLiteral("screen"), options, {});

    const QString offer = Await(peer.CreateOfferAsync());
    const std::string answer = agent.Answer(offer.toStdString());
    if (answer.empty()) {
        std::fprintf(stderr, "the agent gave no answer\n");
        return 1;
    }
    peer.ApplyAnswer(QString::fromStdString(answer));

    const auto waitFor = [&](auto condition, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition() && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    };
    if (!waitFor([&] { return peer.ReceivedFrames() > 0; }, 20s)) {
        std::fprintf(stderr, "no frame arrived\n");
        return 1;
    }
    waitFor([] { return false; }, WarmUp);

    const std::int64_t framesBefore = peer.ReceivedFrames();
    const double decodeCpuBefore = ThreadCpuSeconds("ostrel-screen1");
    const double processCpuBefore = ProcessCpuSeconds();
    const auto started = Clock::now();
    owner.measuring = true;
    waitFor([] { return false; }, Window);
    owner.measuring = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double decodeCpu = ThreadCpuSeconds("ostrel-screen1") - decodeCpuBefore;
    const double processCpu = ProcessCpuSeconds() - processCpuBefore;
    const std::int64_t frames = peer.ReceivedFrames() - framesBefore;
    recording = false;

    owner.closing.Cancel();
    Await(stream.StopAsync());
    stream.Dispose();
    peer.Dispose();

    std::vector<QByteArray> units;
    {
        std::lock_guard guard(unitsLock);
        units = received;
    }
    int barePictures = 0;
    const double bareCpu = BareDecodeCpuPerFrame(units, barePictures);

    std::vector<double> latencies;
    {
        std::lock_guard guard(owner.lock);
        latencies = owner.latencies;
    }
    const double images = double(owner.images.load());
    const double decodeCpuPerImage = images > 0 ? decodeCpu / images : 0;
    std::printf("screen pipeline %dx%d at %d fps, %.1f s: %lld frames received (%.1f/s), %.0f images (%.1f/s), "
                "%lld skipped, %lld decode failures\n",
        Width, Height, Fps, seconds, static_cast<long long>(frames), double(frames) / seconds, images, images / seconds,
        static_cast<long long>(owner.skipped.load()), static_cast<long long>(owner.failures.load()));
    std::printf("arrival to image ms: median %.2f, 99th %.2f (%zu images)\n", Percentile(latencies, 0.5),
        Percentile(latencies, 0.99), latencies.size());
    std::printf("CPU per image ms: decode thread %.2f, whole process (agent's encoder included) %.2f\n",
        decodeCpuPerImage * 1000, images > 0 ? processCpu / images * 1000 : 0.0);
    std::printf("bare decode of the same %zu units: %.2f ms CPU per picture (%d pictures)\n", units.size(), bareCpu * 1000,
        barePictures);
    std::printf("ratio decode thread / bare decode: %.2f; median arrival to image / bare decode: %.2f\n",
        bareCpu > 0 ? decodeCpuPerImage / bareCpu : 0.0, bareCpu > 0 ? Percentile(latencies, 0.5) / (bareCpu * 1000) : 0.0);
    return 0;
}
