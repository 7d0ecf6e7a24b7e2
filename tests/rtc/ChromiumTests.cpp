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

using namespace RtcTest;

namespace {

const char* const Chromium = "/usr/bin/chromium";

std::string ReadText(const std::filesystem::path& path)
{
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
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 16);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }

    ~SignalingServer()
    {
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
        m_waiter.Change([&] { m_texts[name] = text; });
    }

    std::optional<std::string> Wait(const std::string& name, std::chrono::milliseconds limit = 45s)
    {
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
        size_t contentLength = 0;
        while (true) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < headerEnd)
                    contentLength = std::stoul(request.substr(at + 16));
            }
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + contentLength)
                break;
        }
        if (headerEnd == std::string::npos) {
            close(client);
            return;
        }
        const std::string method = request.substr(0, request.find(' '));
        const size_t pathStart = method.size() + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        const std::string body = request.substr(headerEnd + 4, contentLength);

        std::string reply;
        std::string type = "text/plain";
        if (method == "POST") {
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
            if (auto text = Wait(path.substr(1)))
                reply = *text;
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                                     + std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
    }

    std::string m_page;
    std::string m_mode;
    int m_socket = -1;
    int m_port = 0;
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
        m_profile = std::filesystem::temp_directory_path() / ("rtc-chromium-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_profile);
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string profile = "--user-data-dir=" + m_profile.string();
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
            _exit(127);
        }
    }

    ~Browser()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_profile, ignored);
    }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_profile;
};

std::string Pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed) % 251);
    return data;
}

// Sends text and binary messages of every size and checks that each comes
// back exactly, in order on a reliable channel.
void ExpectEchoes(ChannelPeer& peer, int channel, bool ordered)
{
    std::vector<Message> sent;
    const std::string accents = "\xC3\xA9\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80";
    sent.push_back({accents, true});
    sent.push_back({"", true});
    for (size_t size : ordered ? std::vector<size_t>{0, 1, 16384, 262144} : std::vector<size_t>{0, 1, 1024}) {
        sent.push_back({Pattern(size, static_cast<unsigned>(size)), false});
        std::string text(size, 'x');
        sent.push_back({text, true});
    }
    for (const Message& message : sent) {
        const int rc = message.text ? rtcSendMessage(channel, message.data.c_str(), -1)
                                    : rtcSendMessage(channel, message.data.data(), static_cast<int>(message.data.size()));
        ASSERT_EQ(rc, RTC_ERR_SUCCESS);
    }
    ASSERT_TRUE(peer.WaitMessages(channel, sent.size(), 30s)) << peer.Messages(channel).size();
    const auto received = peer.Messages(channel);
    if (ordered) {
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(received[i].text, sent[i].text) << i;
            EXPECT_TRUE(received[i].data == sent[i].data) << i << ": " << received[i].data.size();
        }
    } else {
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
    const int reliable = peer.CreateChannel("files", false);
    const int unordered = peer.CreateChannel("input-motion", true);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("offer", peer.LocalDescription());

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
    EXPECT_EQ(rtcSendMessage(unordered, "x", -1), RTC_ERR_CLOSED);
    EXPECT_TRUE(rtcIsOpen(reliable));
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
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, offer->c_str(), "offer"), RTC_ERR_SUCCESS);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    server.Set("answer", peer.LocalDescription());
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << server.Log();

    const int first = peer.WaitRemoteChannel(0);
    const int second = peer.WaitRemoteChannel(1);
    ASSERT_GT(first, 0) << server.Log();
    ASSERT_GT(second, 0);
    std::map<std::string, int> byLabel{{Label(first), first}, {Label(second), second}};
    ASSERT_TRUE(byLabel.contains("browser-reliable"));
    ASSERT_TRUE(byLabel.contains("browser-unordered"));
    EXPECT_TRUE(rtcIsOpen(first));

    ExpectEchoes(peer, byLabel["browser-reliable"], true);
    ExpectEchoes(peer, byLabel["browser-unordered"], false);

    // A channel we open towards the browser works as well.
    const int ours = peer.CreateChannel("files", false);
    ASSERT_TRUE(peer.WaitOpen(ours)) << server.Log();
    ExpectEchoes(peer, ours, true);
}

}
