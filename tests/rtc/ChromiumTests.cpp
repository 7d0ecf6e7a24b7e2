// Data channels against headless Chromium, a standard WebRTC peer. The page
// (chromium/page.html) echoes every message; SDP goes through a small HTTP
// server of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "Channels.h"
#include "Encoder.h"
#include "Media.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <opus/opus.h>

#include <cmath>

using namespace RtcTest;

namespace {

// The path is absolute because execv does not search PATH.
const char* const Chromium = "/usr/bin/chromium";

std::string ReadText(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string, which SetUp turns into a failed
    // assertion.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page's server: GET /, /mode, /offer and /answer (the last two wait
// until their text exists), POST /offer, /answer and /log.
class SignalingServer
{
public:
    SignalingServer(std::string page, std::string mode) : m_page(std::move(page)), m_mode(std::move(mode))
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port in the address is still zero here, so the kernel picks a free one. getsockname
        // reads it back below for Port, and parallel runs do not compete for a fixed number.
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 16);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts last, when the socket already listens and the port is known.
        m_thread = std::thread([this] { Accept(); });
    }

    ~SignalingServer()
    {
        // The order matters. The flag stops Accept from adding workers, shutdown wakes it if it is
        // blocked in accept, and joining it first means that nothing appends to m_workers while
        // the loop below walks it. Joining a worker that still waits for a text lasts until its
        // Wait ends.
        m_waiter.Change([&] { m_stopping = true; });
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        m_thread.join();
        for (auto& worker : m_workers)
            worker.join();
    }

    int Port() const { return m_port; }

    void Set(const std::string& name, const std::string& text)
    {
        // Storing a text wakes whoever waits for that name, be it the test or a worker holding
        // back a reply. A second text under the same name replaces the first.
        m_waiter.Change([&] { m_texts[name] = text; });
    }

    std::optional<std::string> Wait(const std::string& name, std::chrono::milliseconds limit = 45s)
    {
        // No text is ever removed from the map, so it is still there when the lock is taken again
        // to copy it out. For the same reason several callers can wait for one name, before or
        // after it is set.
        if (!m_waiter.WaitFor([&] { return m_texts.contains(name); }, limit))
            return std::nullopt;
        std::lock_guard lock(m_waiter.Mutex());
        return m_texts[name];
    }

    std::string Log()
    {
        std::lock_guard lock(m_waiter.Mutex());
        return m_log;
    }

private:
    void Accept()
    {
        for (;;) {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            // The lock covers both the test of the flag and the append. A worker is therefore
            // added before the destructor sets the flag, and gets joined, or is not started at
            // all.
            std::lock_guard lock(m_waiter.Mutex());
            if (m_stopping) {
                close(client);
                return;
            }
            m_workers.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client)
    {
        std::string request;
        char buffer[65536];
        size_t headerEnd = std::string::npos;
        // Stays zero for a request without the header, so a GET is complete at its blank line.
        size_t contentLength = 0;
        while (true) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            // The header end is looked for until it is found once, since it may be split between
            // two reads. The body length is then parsed once.
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                // The name is matched in exactly this spelling, and 16 is its length with colon
                // and space. A match behind the header end belongs to the body and is ignored.
                const size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < headerEnd)
                    contentLength = std::stoul(request.substr(at + 16));
            }
            // The 4 stands for the blank line's "\r\n\r\n". With the header end at 100 and a body
            // of 20 bytes, the request is whole at 124 bytes.
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + contentLength)
                break;
        }
        // The connection ended before a full header came, so there is nothing to answer.
        if (headerEnd == std::string::npos) {
            close(client);
            return;
        }
        // For "POST /offer HTTP/1.1" the method is "POST", the path starts at 5 and reads
        // "/offer", and without its slash it becomes the name "offer" under which the body is
        // stored.
        const std::string method = request.substr(0, request.find(' '));
        const size_t pathStart = method.size() + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        const std::string body = request.substr(headerEnd + 4, contentLength);

        std::string reply;
        std::string type = "text/plain";
        if (method == "POST") {
            // Log lines pile up in one string; the body of any other POST becomes a text, so the
            // page's POST of /answer is what releases Wait("answer") in a test.
            if (path == "/log")
                m_waiter.Change([&] { m_log += body + "\n"; });
            else
                Set(path.substr(1), body);
        } else if (path == "/") {
            reply = m_page;
            type = "text/html";
        } else if (path == "/mode") {
            reply = m_mode;
        } else if (path == "/offer" || path == "/answer") {
            // The reply is held back until the test or the page supplies the text, so the page can
            // ask before the description exists. If the wait runs out, the reply is an empty body,
            // still with status 200.
            if (auto text = Wait(path.substr(1)))
                reply = *text;
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                                     + std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
        // Should the browser have gone by now, MSG_NOSIGNAL makes the send fail with an error. A
        // SIGPIPE would end the whole test process.
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
    }

    std::string m_page;
    std::string m_mode;
    int m_socket = -1;
    int m_port = 0;
    // Its lock guards the texts, the log and the stopping flag, which the test, the accepting
    // thread and the workers share. Accept holds it as well while it adds a worker.
    Waiter m_waiter;
    std::map<std::string, std::string> m_texts;
    std::string m_log;
    bool m_stopping = false;
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

// Headless Chromium on the page, with no network beyond loopback.
class Browser
{
public:
    explicit Browser(int port)
    {
        // The process id in the name keeps test processes that run side by side from sharing a
        // profile.
        m_profile = std::filesystem::temp_directory_path() / ("rtc-chromium-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_profile);
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string profile = "--user-data-dir=" + m_profile.string();
        // The strings are built before the fork and must live until execv, because the argument
        // array holds bare pointers into them.
        m_pid = fork();
        if (m_pid == 0) {
            const char* arguments[] = {Chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                       "--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--disable-quic", "--allow-loopback-in-peer-connection",
                                       "--use-fake-ui-for-media-stream",
                                       "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                       "--disable-features=WebRtcHideLocalIpsWithMdns", profile.c_str(), url.c_str(),
                                       nullptr};
            freopen("/dev/null", "w", stderr);
            freopen("/dev/null", "w", stdout);
            execv(Chromium, const_cast<char* const*>(arguments));
            // Reached only if execv failed. _exit leaves the child without running the exit
            // handlers and stream flushes it inherited from the test process.
            _exit(127);
        }
    }

    ~Browser()
    {
        if (m_pid > 0) {
            // The browser gets 100 rounds of 50 ms, about five seconds, to end by itself before
            // SIGKILL.
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            // Zero means the child still runs. If the loop has already reaped it, this call
            // returns -1, so no signal goes to a process id that may belong to another process by
            // now.
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        // With the error code, a directory that cannot be removed does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
    }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_profile;
};

// FFmpeg's H.264 decoder: access units in, pictures out.
class Decoder
{
public:
    Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec)
            return;
        m_context = avcodec_alloc_context3(codec);
        // Freeing also sets the pointer to null, so a codec that is missing and one that fails to
        // open look the same to Ready.
        if (avcodec_open2(m_context, codec, nullptr) != 0)
            avcodec_free_context(&m_context);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }

    ~Decoder()
    {
        // These functions accept pointers to null, so a decoder that was not set up can be
        // destroyed too.
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }

    // The object owns raw FFmpeg pointers; a copy would free them a second time.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Ready() const { return m_context != nullptr; }

    // Pictures decoded from one access unit.
    int Decode(const std::vector<uint8_t>& unit)
    {
        // The packet object is reused, so the previous unit's buffer is released first.
        // av_new_packet then allocates the padding behind the data that FFmpeg's decoders require.
        av_packet_unref(m_packet);
        if (av_new_packet(m_packet, static_cast<int>(unit.size())) != 0)
            return 0;
        std::memcpy(m_packet->data, unit.data(), unit.size());
        if (avcodec_send_packet(m_context, m_packet) != 0)
            return 0;
        int pictures = 0;
        // One unit may give no picture, one or several, since the decoder can hold pictures back.
        // It is not drained at the end, so a total over some units can be lower than their number.
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            width = m_frame->width;
            ++pictures;
        }
        return pictures;
    }

    // Width of the last decoded picture, zero until there is one.
    int width = 0;

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

// The largest count the page reported for a kind: "packets" or "decoded" of
// its lines "inbound <kind> packets <n> decoded <m>".
int Reported(const std::string& log, const std::string& kind, const std::string& what)
{
    int best = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string inbound, lineKind, packetsWord, decodedWord;
        int packets = 0, decoded = 0;
        // The numbers must parse too, so log lines of another form are skipped. Given "inbound
        // video packets 12 decoded 3" and later "inbound video packets 40 decoded 25", asking for
        // "decoded" of "video" returns 25. Without a matching line the result is 0.
        if (words >> inbound >> lineKind >> packetsWord >> packets >> decodedWord >> decoded && inbound == "inbound"
            && lineKind == kind)
            best = std::max(best, what == "packets" ? packets : decoded);
    }
    return best;
}

std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    // The values repeat after 251 bytes, a prime, so the pattern does not line up with blocks of a
    // power of two and a lost or swapped block shows. With seed 0 the bytes begin 0, 31, 62, and
    // the tenth is 279 % 251 = 28.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed) % 251);
    return data;
}

// Sends text and binary messages of every size and checks that each comes
// back exactly, in order on a reliable channel.
void ExpectEchoes(ChannelPeer& peer, int channel, bool ordered)
{
    std::vector<Message> sent;
    // Characters of one, two, three and four UTF-8 bytes: 6 characters in 13 bytes, so a length
    // counted in characters would show.
    const std::string accents = "\xC3\xA9\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80";
    sent.push_back({accents, true});
    sent.push_back({"", true});
    // The flag also picks the sizes. The ordered case sends 10 messages up to 262144 bytes, the
    // unordered one 8 messages up to 1024.
    for (size_t size : ordered ? std::vector<size_t>{0, 1, 16384, 262144} : std::vector<size_t>{0, 1, 1024}) {
        sent.push_back({Pattern(size, static_cast<unsigned>(size)), false});
        std::string text(size, 'x');
        sent.push_back({text, true});
    }
    for (const Message& message : sent) {
        // Size -1 sends a NUL-terminated string as text; a size of zero or more sends that many
        // bytes as binary. An empty text and an empty binary message thus stay different.
        const int rc = message.text ? rtcSendMessage(channel, message.data.c_str(), -1)
                                    : rtcSendMessage(channel, message.data.data(), static_cast<int>(message.data.size()));
        ASSERT_EQ(rc, RTC_ERR_SUCCESS);
    }
    // WaitMessages counts from the channel's start and the comparison begins at index 0, so the
    // channel must not have received anything before this call. The result is checked after the
    // messages are fetched, so that a failure can print their sizes.
    const bool complete = peer.WaitMessages(channel, sent.size(), 30s);
    const auto received = peer.Messages(channel);
    ASSERT_TRUE(complete) << [&] {
        std::string sizes;
        for (const auto& m : received)
            sizes += std::to_string(m.data.size()) + (m.text ? "t " : "b ");
        return sizes;
    }();
    if (ordered) {
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].text, sent[i].text) << i;
            EXPECT_TRUE(received[i].data == sent[i].data) << i << ": " << received[i].data.size();
        }
    } else {
        // Multisets ignore the order but keep the number of copies. That matters because the empty
        // text is sent twice, and a plain set would hide the loss of one.
        std::multiset<std::pair<std::string, bool>> want, got;
        for (const auto& m : sent)
            want.insert({m.data, m.text});
        for (const auto& m : received)
            got.insert({m.data, m.text});
        EXPECT_TRUE(want == got);
    }
}

class WithChromium : public testing::Test
{
protected:
    void SetUp() override
    {
        // A machine without the browser skips these tests instead of failing them.
        if (access(Chromium, X_OK) != 0)
            GTEST_SKIP() << "no " << Chromium;
        m_page = ReadText(std::filesystem::path(OSTREL_RTC_TEST_DIR) / "chromium" / "page.html");
        ASSERT_FALSE(m_page.empty());
    }

    std::string m_page;
};

TEST_F(WithChromium, AnswersOurOfferAndEchoesOnBothChannelKinds)
{
    SignalingServer server(m_page, "browser-answers");
    ChannelPeer peer;
    // Both channels exist before the offer is made, so the offer has a data section for the
    // browser to answer.
    const int reliable = peer.CreateChannel("files", false);
    const int unordered = peer.CreateChannel("input-motion", true);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    // Signaling carries one text per side and no later candidates, so the offer is handed over
    // after gathering has ended.
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("offer", peer.LocalDescription());

    // Declared after the server, the browser is destroyed first, which closes its connections
    // before the server joins its workers.
    Browser browser(server.Port());
    auto answer = server.Wait("answer");
    ASSERT_TRUE(answer) << server.Log();
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, answer->c_str(), "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();
    ASSERT_TRUE(peer.WaitOpen(reliable)) << server.Log();
    ASSERT_TRUE(peer.WaitOpen(unordered));

    ExpectEchoes(peer, reliable, true);
    ExpectEchoes(peer, unordered, false);

    // The browser closes one channel; the other stays usable.
    ASSERT_EQ(rtcSendMessage(unordered, "close-this-channel", -1), RTC_ERR_SUCCESS);
    EXPECT_TRUE(peer.waiter.WaitFor([&] { return !rtcIsOpen(unordered); }, 30s)) << server.Log();
    // The id of a closed channel remains known while its connection lives, hence "closed" and not
    // "invalid".
    EXPECT_EQ(rtcSendMessage(unordered, "x", -1), RTC_ERR_CLOSED);
    EXPECT_TRUE(rtcIsOpen(reliable));
    // The channel already holds the 10 echoes from above, so the wait has to be for an eleventh.
    const size_t before = peer.Messages(reliable).size();
    ASSERT_EQ(rtcSendMessage(reliable, "still here", -1), RTC_ERR_SUCCESS);
    EXPECT_TRUE(peer.WaitMessages(reliable, before + 1));
}

TEST_F(WithChromium, OffersToUsAndItsChannelsArriveOpen)
{
    SignalingServer server(m_page, "browser-offers");
    ChannelPeer peer;
    Browser browser(server.Port());
    auto offer = server.Wait("offer");
    ASSERT_TRUE(offer) << server.Log();
    // The browser's offer has to be applied first, since the answer is made from it.
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, offer->c_str(), "offer"), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("answer", peer.LocalDescription());
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();

    const int first = peer.WaitRemoteChannel(0);
    const int second = peer.WaitRemoteChannel(1);
    ASSERT_GT(first, 0) << server.Log();
    ASSERT_GT(second, 0);
    // The two channels may arrive in either order, so they are told apart by label and not by
    // index.
    std::map<std::string, int> byLabel{{Label(first), first}, {Label(second), second}};
    ASSERT_TRUE(byLabel.contains("browser-reliable"));
    ASSERT_TRUE(byLabel.contains("browser-unordered"));
    EXPECT_TRUE(rtcIsOpen(first));

    ExpectEchoes(peer, byLabel["browser-reliable"], true);
    ExpectEchoes(peer, byLabel["browser-unordered"], false);

    // A channel we open towards the browser works as well.
    const int ours = peer.CreateChannel("files", false);
    // This channel is made on a running connection and opens without another offer and answer.
    ASSERT_TRUE(peer.WaitOpen(ours)) << server.Log();
    ExpectEchoes(peer, ours, true);
}

TEST_F(WithChromium, MediaCrossesBothWays)
{
    Decoder decoder;
    ASSERT_TRUE(decoder.Ready());

    SignalingServer server(m_page, "browser-media");
    Peer peer(true);
    TrackSink canvas, requests, voiceRequests;
    auto init = TrackInit(RTC_DIRECTION_RECVONLY, RTC_CODEC_H264, 96, 1111, "video");
    const int video = rtcAddTrackEx(peer.id, &init);
    ASSERT_GT(video, 0);
    ASSERT_EQ(rtcSetH264Depacketizer(video, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcChainRtcpReceivingSession(video), RTC_ERR_SUCCESS);
    rtcSetUserPointer(video, &canvas);
    ASSERT_EQ(rtcSetFrameCallback(video, &TrackSink::OnFrame), RTC_ERR_SUCCESS);

    init = TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_H264, 102, 2222, "camera");
    const int camera = rtcAddTrackEx(peer.id, &init);
    ASSERT_GT(camera, 0);
    // The first two numbers repeat those given to the camera track. The last, 5000, is the
    // timestamp from which the sending loop below counts.
    auto packetizer = PacketizerInit(2222, 102, 90000, 100, 5000);
    packetizer.cname = "ostrel-camera";
    packetizer.maxFragmentSize = 1200;
    packetizer.nalSeparator = RTC_NAL_SEPARATOR_START_SEQUENCE;
    // The packetizer is installed before the reporters and handlers, which the rtcChain calls then
    // add behind it.
    ASSERT_EQ(rtcSetH264Packetizer(camera, &packetizer), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcChainRtcpSrReporter(camera), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcChainRtcpNackResponder(camera, 512), RTC_ERR_SUCCESS);
    rtcSetUserPointer(camera, &requests);
    ASSERT_EQ(rtcChainPliHandler(camera, &TrackSink::OnPli), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcChainPacingHandler(camera, 2'000'000.0, 5), RTC_ERR_SUCCESS);

    init = TrackInit(RTC_DIRECTION_SENDONLY, RTC_CODEC_OPUS, 111, 3333, "voice");
    const int voice = rtcAddTrackEx(peer.id, &init);
    ASSERT_GT(voice, 0);
    // As for the camera, the stream's numbers repeat the track's, and 7000 is the base of the
    // voice timestamps below.
    packetizer = PacketizerInit(3333, 111, 48000, 200, 7000);
    ASSERT_EQ(rtcSetOpusPacketizer(voice, &packetizer), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcChainRtcpSrReporter(voice), RTC_ERR_SUCCESS);

    rtcDataChannelInit reliable{};
    ASSERT_GT(rtcCreateDataChannelEx(peer.id, "files", &reliable), 0);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("offer", peer.LocalDescription());

    Browser browser(server.Port());
    auto answer = server.Wait("answer");
    ASSERT_TRUE(answer) << server.Log();
    // The browser must accept the offered payload type as H.264, or the canvas would not reach the
    // depacketizer set above.
    ASSERT_NE(answer->find("a=rtpmap:96 H264/90000"), std::string::npos) << *answer;
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, answer->c_str(), "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();
    // Tracks draw on the same open check as data channels; sending begins once the three of them
    // are open.
    ASSERT_TRUE(peer.waiter.WaitFor([&] { return rtcIsOpen(video) && rtcIsOpen(camera) && rtcIsOpen(voice); }));

    // The browser's canvas to us: access units FFmpeg decodes.
    ASSERT_TRUE(canvas.WaitFrames(10)) << server.Log();
    const auto frames = canvas.Frames();
    int pictures = 0;
    for (const auto& frame : frames)
        pictures += decoder.Decode(frame.data);
    // At least ten frames were received, but the decoder may keep some back, so half of that is
    // enough.
    EXPECT_GE(pictures, 5);
    EXPECT_EQ(decoder.width, 320);
    // The sender's clock must advance between the first and the last frame.
    EXPECT_NE(frames.front().timestamp, frames.back().timestamp);

    // Ours to the browser: a second of voice, and pictures of the camera's
    // encoder on the camera track.
    CameraEncoder encoder(320, 240);
    ASSERT_TRUE(encoder.Ready());
    int error = 0;
    OpusEncoder* opus = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    ASSERT_EQ(error, OPUS_OK);
    // 960 samples for each of two channels, interleaved. At 48000 Hz that is 20 ms, so 50 packets
    // make one second.
    std::vector<int16_t> samples(960 * 2);
    for (int i = 0; i < 50; ++i) {
        for (size_t s = 0; s < 960; ++s) {
            // Time runs on across packets: the first sample of packet 1 is at 960 / 48000 = 0.02
            // s. Restarting at zero would break the sine at each packet border.
            const double t = static_cast<double>(i * 960 + static_cast<int>(s)) / 48000;
            samples[2 * s] = samples[2 * s + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        }
        unsigned char packet[1500];
        const int size = opus_encode(opus, samples.data(), 960, packet, sizeof packet);
        ASSERT_GT(size, 0);
        rtcSetTrackRtpTimestamp(voice, 7000 + static_cast<uint32_t>(i) * 960);
        EXPECT_EQ(rtcSendMessage(voice, reinterpret_cast<const char*>(packet), size), RTC_ERR_SUCCESS);
        const auto unit = encoder.Next();
        if (!unit.empty()) {
            // A 90000 Hz clock advances 1800 ticks in 20 ms, so step 10 is stamped 5000 + 18000 =
            // 23000. The step number is used even when an earlier step gave no unit, which keeps
            // the pictures in time with the voice.
            rtcSetTrackRtpTimestamp(camera, 5000 + static_cast<uint32_t>(i) * 1800);
            EXPECT_EQ(rtcSendMessage(camera, reinterpret_cast<const char*>(unit.data()), static_cast<int>(unit.size())),
                      RTC_ERR_SUCCESS);
        }
        // Sending keeps roughly to real time, as a live source would.
        std::this_thread::sleep_for(20ms);
    }
    opus_encoder_destroy(opus);

    const bool heard = peer.waiter.WaitFor([&] {
        const std::string log = server.Log();
        // The bounds, 40 of 50 voice packets and 20 of at most 50 pictures, leave room for what is
        // lost or not yet decoded at the start.
        return Reported(log, "audio", "packets") >= 40 && Reported(log, "video", "decoded") >= 20;
    }, 20s);
    EXPECT_TRUE(heard) << server.Log();
    EXPECT_EQ(rtcRequestKeyframe(video), RTC_ERR_SUCCESS);
}

}

namespace {

int NegotiatedOnStreamOne(ChannelPeer& peer)
{
    // A negotiated channel is not announced to the other side: both ends create it with the same
    // stream number. It needs Listen here because CreateChannel cannot set these fields.
    rtcDataChannelInit init{};
    init.negotiated = true;
    init.manualStream = true;
    init.stream = 1;
    const int dc = rtcCreateDataChannelEx(peer.id, "negotiated", &init);
    if (dc > 0)
        peer.Listen(dc);
    return dc;
}

// The mid of the first section of `kind` in a description.
std::string MidOf(const std::string& sdp, const std::string& kind)
{
    // The 6 is the length of "a=mid:", and the value ends at the line break. With that attribute
    // at 200 in "a=mid:0\r\n", the break is at 207 and 207 - 200 - 6 leaves one character, "0". A
    // missing section or mid gives an empty string.
    const size_t section = sdp.find("m=" + kind + " ");
    const size_t mid = section == std::string::npos ? section : sdp.find("a=mid:", section);
    if (mid == std::string::npos)
        return {};
    return sdp.substr(mid + 6, sdp.find_first_of("\r\n", mid) - mid - 6);
}

// Stream 1 is reserved on both sides before the association exists; our
// automatic channel (we are the DTLS server: odd streams) must not take it.
TEST_F(WithChromium, NegotiatedChannelWhenWeOffer)
{
    SignalingServer server(m_page, "browser-answers-negotiated");
    ChannelPeer peer;
    const int negotiated = NegotiatedOnStreamOne(peer);
    const int files = peer.CreateChannel("files", false);
    ASSERT_GT(negotiated, 0);
    ASSERT_GT(files, 0);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("offer", peer.LocalDescription());

    Browser browser(server.Port());
    auto answer = server.Wait("answer");
    ASSERT_TRUE(answer) << server.Log();
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, answer->c_str(), "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();
    ASSERT_TRUE(peer.WaitOpen(files)) << server.Log();
    // Checked without a wait: with no opening message to exchange, the channel has to be open by
    // the time the other one is.
    ASSERT_TRUE(rtcIsOpen(negotiated));
    ExpectEchoes(peer, negotiated, true);
    ExpectEchoes(peer, files, true);
}

// The browser offers a sendonly canvas beside a channel on stream 1; our
// sendrecv track answers recvonly, which the browser accepts.
TEST_F(WithChromium, NegotiatedChannelAndSendonlyOfferWhenBrowserOffers)
{
    SignalingServer server(m_page, "browser-offers-negotiated");
    ChannelPeer peer;
    // Created before the browser's offer is applied, so stream 1 is taken from the start.
    const int negotiated = NegotiatedOnStreamOne(peer);
    ASSERT_GT(negotiated, 0);
    Browser browser(server.Port());
    auto offer = server.Wait("offer");
    ASSERT_TRUE(offer) << server.Log();
    ASSERT_NE(offer->find("a=sendonly"), std::string::npos) << *offer;
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, offer->c_str(), "offer"), RTC_ERR_SUCCESS);
    const std::string mid = MidOf(*offer, "video");
    ASSERT_FALSE(mid.empty()) << *offer;
    // The track takes the mid of the browser's own video section, so that the answer describes
    // that section. This is why it is added after the offer is read.
    auto init = TrackInit(RTC_DIRECTION_SENDRECV, RTC_CODEC_H264, 96, 4444, mid.c_str());
    ASSERT_GT(rtcAddTrackEx(peer.id, &init), 0);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    const std::string answer = peer.LocalDescription();
    // The browser only sends, so of our "send and receive" just the receiving half remains.
    EXPECT_NE(answer.find("a=recvonly"), std::string::npos) << answer;
    // Mode 1 permits a NAL unit to be split over several RTP packets.
    EXPECT_NE(answer.find("packetization-mode=1"), std::string::npos) << answer;
    server.Set("answer", answer);
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();
    ExpectEchoes(peer, negotiated, true);
    const int first = peer.WaitRemoteChannel(0);
    ASSERT_GT(first, 0) << server.Log();
    EXPECT_EQ(server.Log().find("error"), std::string::npos) << server.Log();
}

}
