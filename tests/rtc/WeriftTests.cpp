// Interoperability with werift, a second independent WebRTC implementation,
// run by a small Node script (werift/peer.js) in a process of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Channels.h"
#include "Media.h"

using namespace RtcTest;
using nlohmann::json;

namespace {

// The Node process, with its lines read on a thread of their own.
class Werift
{
public:
    explicit Werift(const char* role)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // The child takes its commands from stdin and writes its lines to stdout, so the
            // script needs no descriptor numbers.
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must not keep the write end of its own input, or it would never see that
            // input end when the parent closes m_in.
            close(in[1]);
            close(out[0]);
            setenv("NODE_PATH", OSTREL_WERIFT_DIR "/node_modules", 1);
            const std::string script = std::string(OSTREL_RTC_TEST_DIR) + "/werift/peer.js";
            execlp("node", "node", script.c_str(), role, static_cast<char*>(nullptr));
            // Reached only if node could not be started; _exit leaves out the exit handlers and
            // stdio flushing that belong to the test process.
            _exit(127);
        }
        close(in[0]);
        // With this copy open in the parent, Read would never get end of file after the child
        // ends, and the join in the destructor would hang.
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_reader = std::thread([this] { Read(); });
    }

    ~Werift()
    {
        if (m_in >= 0)
            close(m_in);
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            // The end of the child closes its side of the output pipe, which lets Read finish; so
            // this has to come before the join.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        // Closed after the join, so that the thread never reads from a descriptor number that has
        // been closed or reused.
        if (m_out >= 0)
            close(m_out);
    }

    static bool Available()
    {
        return std::filesystem::exists(OSTREL_WERIFT_DIR "/node_modules/werift/package.json")
            && system("node --version >/dev/null 2>&1") == 0;
    }

    void Write(const json& message)
    {
        // dump() without indentation writes no raw line breaks and escapes those inside strings,
        // so an SDP of many lines still travels as one line.
        const std::string line = message.dump() + "\n";
        (void)!write(m_in, line.data(), line.size());
    }

    // The first line that satisfies `match`, searched from the start.
    std::optional<json> Wait(const std::function<bool(const json&)>& match, std::chrono::milliseconds limit = 30s)
    {
        std::optional<json> found;
        // The search holds the waiter's mutex, which keeps Read from adding lines meanwhile; a
        // match that called Log() would deadlock.
        m_waiter.WaitFor(
            [&] {
                for (const json& line : m_lines)
                    if (match(line)) {
                        found = line;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

    // An empty field compares the event name alone. Lines are not used up, so asking twice for the
    // same event gives the same line.
    std::optional<json> WaitEvent(const std::string& event, const std::string& field = {}, const std::string& value = {})
    {
        return Wait([&](const json& line) {
            return line.value("event", "") == event && (field.empty() || line.value(field, "") == value);
        });
    }

    std::string Log()
    {
        std::lock_guard lock(m_waiter.Mutex());
        std::string text;
        for (const json& line : m_lines)
            text += line.dump().substr(0, 300) + "\n";
        return text;
    }

    // SIGSTOP freezes the whole process: its sockets stay open, but nothing answers until Resume.
    void Pause() { kill(m_pid, SIGSTOP); }
    void Resume() { kill(m_pid, SIGCONT); }

private:
    void Read()
    {
        std::string buffer;
        char chunk[4096];
        ssize_t n;
        while ((n = read(m_out, chunk, sizeof chunk)) > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            size_t end;
            // A read may end inside a line or hold several. From {"a":1}, a line break and {"b"
            // the first part is taken out, and {"b" waits in the buffer for the next read.
            while ((end = buffer.find('\n')) != std::string::npos) {
                // With exceptions off, a line that is not JSON becomes a discarded value; a parse
                // error thrown here would leave the thread and end the test process.
                json line = json::parse(buffer.substr(0, end), nullptr, false);
                buffer.erase(0, end + 1);
                m_waiter.Change([&] { m_lines.push_back(std::move(line)); });
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    Waiter m_waiter;
    std::deque<json> m_lines;
};

int NegotiatedChannel(ChannelPeer& peer)
{
    rtcDataChannelInit init{};
    // Neither side announces a negotiated channel, so both must be given the same stream, here 1.
    init.negotiated = true;
    init.manualStream = true;
    init.stream = 1;
    const int dc = rtcCreateDataChannelEx(peer.id, "negotiated", &init);
    if (dc > 0)
        peer.Listen(dc);
    return dc;
}

// Text out on the channel, and werift's echo back on it.
void ExpectEcho(ChannelPeer& peer, int dc, const std::string& text, Werift& werift)
{
    // Counted before sending, so the echo is the message at this index even after earlier
    // exchanges.
    const size_t before = peer.Messages(dc).size();
    ASSERT_GE(rtcSendMessage(dc, text.c_str(), -1), 0);
    ASSERT_TRUE(peer.WaitMessages(dc, before + 1)) << werift.Log();
    EXPECT_EQ(peer.Messages(dc)[before].data, "echo:" + text);
}

class WithWerift : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!Werift::Available())
            GTEST_SKIP() << "no node or werift in " OSTREL_WERIFT_DIR;
    }
};

// werift offers a negotiated channel, one of its own and a sendonly H.264
// track; our answer keeps the channel's stream, answers recvonly with the
// offered profile, and werift accepts it.
TEST_F(WithWerift, OffersAndAcceptsOurAnswer)
{
    Werift werift("offer");
    ChannelPeer peer;
    const int negotiated = NegotiatedChannel(peer);
    ASSERT_GT(negotiated, 0);
    auto offer = werift.Wait([](const json& line) { return line.contains("sdp"); });
    ASSERT_TRUE(offer) << werift.Log();
    const std::string sdp = (*offer)["sdp"];
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, sdp.c_str(), "offer"), RTC_ERR_SUCCESS);
    // Created as sendrecv; against a sendonly offer the answer has to narrow it to recvonly, which
    // is checked below.
    auto video = TrackInit(RTC_DIRECTION_SENDRECV, RTC_CODEC_H264, 96, 31, "0");
    ASSERT_GT(rtcAddTrackEx(peer.id, &video), 0);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitGathered());
    const std::string answer = peer.LocalDescription();
    EXPECT_NE(answer.find("a=recvonly\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"),
              std::string::npos)
        << answer;
    werift.Write({{"type", "answer"}, {"sdp", answer}});
    ASSERT_TRUE(werift.WaitEvent("answered")) << werift.Log();
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << werift.Log();

    const int theirs = peer.WaitRemoteChannel();
    ASSERT_GT(theirs, 0) << werift.Log();
    EXPECT_EQ(Label(theirs), "werift-auto");
    ASSERT_TRUE(peer.WaitOpen(negotiated));
    ExpectEcho(peer, negotiated, "on the negotiated stream", werift);
    ExpectEcho(peer, theirs, "on werift's channel", werift);
    // Ours, made now, lands on neither of the streams in use.
    const int ours = peer.CreateChannel("ours", false);
    ASSERT_TRUE(peer.WaitOpen(ours)) << werift.Log();
    ASSERT_TRUE(werift.WaitEvent("datachannel", "label", "ours")) << werift.Log();
    ExpectEcho(peer, ours, "on our channel", werift);

    // A stopped werift answers nothing: after five seconds all is well, past
    // the consent allowance the connection fails and every channel closes.
    werift.Pause();
    std::this_thread::sleep_for(5s);
    werift.Resume();
    ExpectEcho(peer, ours, "after a pause", werift);
    EXPECT_TRUE(rtcIsOpen(negotiated));
    werift.Pause();
    // WaitState compares the last state, so a disconnected state on the way to failed does no
    // harm.
    ASSERT_TRUE(peer.WaitState(RTC_FAILED, 45s));
    for (int dc : {negotiated, theirs, ours})
        EXPECT_FALSE(rtcIsOpen(dc)) << dc;
    werift.Resume();
    // Wait looks at the lines from the start, so an error reported at an earlier time is found as
    // well; the 100 ms let the resumed process report one.
    EXPECT_FALSE(werift.Wait([](const json& line) { return line.value("event", "") == "error"; }, 100ms))
        << werift.Log();
}

// We offer a negotiated channel and an automatic one before the association
// exists; werift answers and both carry messages on their own streams. Five
// seconds of a stopped werift leave the connection up.
TEST_F(WithWerift, AnswersOurOfferAndSurvivesAPause)
{
    Werift werift("answer");
    ChannelPeer peer;
    const int negotiated = NegotiatedChannel(peer);
    // Both channels exist before the offer is made, so that it has a data section to negotiate.
    const int automatic = peer.CreateChannel("automatic", false);
    ASSERT_GT(negotiated, 0);
    ASSERT_GT(automatic, 0);
    ASSERT_EQ(rtcSetLocalDescription(peer.id, "offer"), RTC_ERR_SUCCESS);
    // The offer is handed over once, so it has to hold the gathered candidates already.
    ASSERT_TRUE(peer.WaitGathered());
    werift.Write({{"type", "offer"}, {"sdp", peer.LocalDescription()}});
    auto answer = werift.Wait([](const json& line) { return line.contains("sdp"); });
    ASSERT_TRUE(answer) << werift.Log();
    const std::string sdp = (*answer)["sdp"];
    ASSERT_EQ(rtcSetRemoteDescription(peer.id, sdp.c_str(), "answer"), RTC_ERR_SUCCESS);
    ASSERT_TRUE(peer.WaitState(RTC_CONNECTED, 30s)) << werift.Log();
    ASSERT_TRUE(peer.WaitOpen(automatic)) << werift.Log();
    ASSERT_TRUE(werift.WaitEvent("datachannel", "label", "automatic")) << werift.Log();
    ExpectEcho(peer, negotiated, "negotiated", werift);
    ExpectEcho(peer, automatic, "automatic", werift);

    werift.Pause();
    std::this_thread::sleep_for(5s);
    werift.Resume();
    ExpectEcho(peer, automatic, "after the pause", werift);
    // Goes through the whole history, so a failure that was recovered from would show too.
    for (rtcState s : peer.States())
        EXPECT_NE(s, RTC_FAILED);
}

}
