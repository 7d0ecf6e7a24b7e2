/*
 * Tests the agent from the technician's side, with the development server and the agent in this
 * process. The fixture starts the server, adds an account and a support request, logs in and
 * attaches the agent by the request's code. A test then creates an Offerer, posts its SDP over
 * HTTP and applies the answer, after which media, JSON texts and file frames go directly between
 * the two peers. The rtc library calls back on its own threads, so Offerer stores what arrives
 * under a mutex or in atomics, and the tests poll that with WaitUntil. The last test runs both
 * programs as separate processes instead.
 */
#include "Agent.h"
#include "AgentSession.h"
#include "DevServer.h"

#include "contracts/Files/FileTransferProtocol.h"
#include "rtc/Encoder.h"
#include "support/H264Units.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <rtc/rtc.h>

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;
using DevServer::Json;
using OstrelTest::DecodedSize;
using OstrelTest::HasIdr;
using Ostrel::Contracts::Files::FileControl;
using Ostrel::Contracts::Files::FileTransferProtocol;

namespace {

// Inside the veth namespace peers gather on their own; elsewhere they stay on 127.0.0.1.
std::string BindAddress()
{
    return qEnvironmentVariableIsSet("OSTREL_TEST_VETH") ? std::string() : std::string("127.0.0.1");
}

// The technician's side of a screen session, written on the rtc C API: four
// receive-only screens, sound and the session's seven channels.
class Offerer {
public:
    // A file link instead: "files" and "voice", the voice tracks and, with camera, the camera tracks.
    enum class Kind { Screen, FileLinkWithVoice, FileLinkWithCamera };

    // Sets up all tracks and channels of the chosen kind, so that the description which Offer
    // reads afterwards covers them. The callbacks are lambdas without captures, as a C interface
    // needs, and get this object back as their last argument; it must therefore stay at its
    // address.
    explicit Offerer(Kind kind = Kind::Screen)
    {
        // Kept in a named variable because the configuration holds a bare pointer into it until
        // the connection is created. An empty address becomes null, which leaves the choice to the
        // library.
        const std::string bind = BindAddress();
        rtcConfiguration config {};
        config.bindAddress = bind.empty() ? nullptr : bind.c_str();
        m_pc = rtcCreatePeerConnection(&config);
        rtcSetUserPointer(m_pc, this);
        rtcSetStateChangeCallback(m_pc, [](int, rtcState state, void* self) { static_cast<Offerer*>(self)->m_state = state; });
        rtcSetGatheringStateChangeCallback(m_pc, [](int, rtcGatheringState state, void* self) {
            static_cast<Offerer*>(self)->m_gathering = state;
        });
        std::vector<const char*> labels { "files", "voice" };
        if (kind == Kind::Screen) {
            for (int i = 0; i < 4; ++i) {
                // The mids are video, video1, video2 and video3 with payload types 96 to 99. The
                // first has no number, and AddReceiver recognises the screen whose frames are kept
                // by exactly that name.
                const std::string mid = i == 0 ? "video" : "video" + std::to_string(i);
                const std::string trackId = "screen" + std::to_string(i);
                AddReceiver(mid, trackId, 96 + i, true);
            }
            AddReceiver("audio", "sound", 111, false);
            // Replaces the file link's list, so a screen session has "files" but no "voice"
            // channel.
            labels = { "input-reliable", "input-motion", "screen-feedback", "pointer-motion", "pointer-shape", "files", "elevation" };
        }
        for (const char* label : labels) {
            rtcDataChannelInit init {};
            // A pointer position is soon outdated by the next one, so these channels neither keep
            // order nor resend: the zeroed init allows no retransmissions. The other channels stay
            // ordered and reliable.
            if (std::string(label) == "input-motion" || std::string(label) == "pointer-motion") {
                init.reliability.unordered = true;
                init.reliability.unreliable = true;
            }
            const int channel = rtcCreateDataChannelEx(m_pc, label, &init);
            m_channels[label] = channel;
            rtcSetUserPointer(channel, this);
            rtcSetMessageCallback(channel, [](int id, const char* data, int size, void* self) {
                auto* offerer = static_cast<Offerer*>(self);
                std::lock_guard lock(offerer->m_mutex);
                // The library reports a text as a negative size that counts the terminating zero:
                // four characters arrive as -5, and 5 - 1 gives 4 again. Zero or more means binary
                // data, which is stored without its channel.
                if (size < 0)
                    offerer->m_texts.push_back({ id, QByteArray(data, -size - 1) });
                else
                    offerer->m_binary.push_back(QByteArray(data, size));
            });
        }
        // Each direction has its own track and payload type: voice goes out on 111 and comes in on
        // 112, the camera goes out on 102 and comes in on 103.
        if (kind != Kind::Screen) {
            AddSender("voice-tech", 111, false);
            AddReceiver("voice-client", "voice-client", 112, false);
            if (kind == Kind::FileLinkWithCamera) {
                AddSender("cam-tech", 102, true);
                AddReceiver("cam-client", "cam-client", 103, true);
            }
        }
    }

    // The connection goes while the members its callbacks write to still exist, as they are
    // destroyed after this body.
    ~Offerer() { rtcDeletePeerConnection(m_pc); }

    int VoiceFrames() const { return m_voiceFrames; }
    int CameraFrames() const { return m_cameraFrames; }
    int Screen0Track() const { return m_screen0Track; }
    // Sends one encoded picture, with its timestamp in units of the 90 kHz clock. The timestamp
    // must be set first, since the packets of the next message take it. False when the library
    // refuses the message.
    bool SendCamera(const std::vector<uint8_t>& unit, uint32_t timestamp)
    {
        rtcSetTrackRtpTimestamp(m_camera, timestamp);
        return rtcSendMessage(m_camera, reinterpret_cast<const char*>(unit.data()), static_cast<int>(unit.size())) >= 0;
    }
    // m_camera stays -1 in the kinds that have no camera sender.
    bool CameraOpen() const { return m_camera > 0 && rtcIsOpen(m_camera); }

    // Waits until gathering is complete, so that the text holds the candidates too; the tests
    // exchange one offer and one answer and no later candidates. An error, such as a description
    // larger than the buffer, gives an empty string.
    std::string Offer()
    {
        rtcSetLocalDescription(m_pc, "offer");
        OstrelTest::WaitUntil([this] { return m_gathering == RTC_GATHERING_COMPLETE; });
        std::vector<char> buffer(65536);
        return rtcGetLocalDescription(m_pc, buffer.data(), static_cast<int>(buffer.size())) > 0 ? std::string(buffer.data()) : std::string();
    }

    bool Apply(const std::string& answer) { return rtcSetRemoteDescription(m_pc, answer.c_str(), "answer") >= 0; }
    // The label must belong to the kind this object was built with: at() throws for an unknown
    // one, for example "voice" on a screen session.
    bool Open(const char* label) { return rtcIsOpen(m_channels.at(label)); }
    bool Connected() const { return m_state == RTC_CONNECTED; }

    // The size -1 tells the library to send a zero-terminated string as a text message. SendFrame
    // passes the real size and so sends binary.
    bool SendText(const char* label, const std::string& text) { return rtcSendMessage(m_channels.at(label), text.c_str(), -1) >= 0; }
    bool SendFrame(const QByteArray& frame)
    {
        return rtcSendMessage(m_channels.at("files"), frame.constData(), static_cast<int>(frame.size())) >= 0;
    }

    // The first text on the channel whose kind is the given one.
    std::optional<Json> WaitText(const char* label, const std::string& kind)
    {
        // Looks through everything received since the start, so a text that came before the call
        // counts as well. The loop runs on after a match, so of several matches present the latest
        // is returned; none before the timeout gives nullopt.
        std::optional<Json> found;
        OstrelTest::WaitUntil([&] {
            // Locked anew for each look, so that the callbacks can add messages in between.
            std::lock_guard lock(m_mutex);
            for (const auto& [id, text] : m_texts) {
                // With exceptions switched off, text that is not JSON gives a discarded value,
                // which is not an object and is passed over.
                const Json message = Json::parse(text.toStdString(), nullptr, false);
                if (id == m_channels.at(label) && message.is_object() && message.value("t", std::string()) == kind)
                    found = message;
            }
            return found.has_value();
        });
        return found;
    }

    // Takes what has arrived so far without waiting, in order of arrival: front() is the oldest
    // and back() the newest. Callers check for an empty result first or wait until there is
    // enough.
    std::vector<Json> Texts(const char* label, const std::string& kind)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Json> found;
        for (const auto& [id, text] : m_texts) {
            const Json message = Json::parse(text.toStdString(), nullptr, false);
            if (id == m_channels.at(label) && message.is_object() && message.value("t", std::string()) == kind)
                found.push_back(message);
        }
        return found;
    }

    // The file-link control messages received, and the data frames' payloads of one transfer.
    QList<FileControl> Controls()
    {
        std::lock_guard lock(m_mutex);
        QList<FileControl> controls;
        for (const QByteArray& frame : m_binary) {
            FileControl control;
            // Frames that do not parse as control messages, such as file data, are passed over.
            if (FileTransferProtocol::TryParseControl(frame, control))
                controls.append(control);
        }
        return controls;
    }
    std::optional<FileControl> WaitControl(const QString& type, const QUuid& id)
    {
        std::optional<FileControl> found;
        // The mutex must not be held here, because Controls takes it itself and it is not
        // recursive. The id ties an answer to its request, since several requests share the
        // channel.
        OstrelTest::WaitUntil([&] {
            for (const FileControl& control : Controls())
                if (control.Type == type && control.Id == id)
                    found = control;
            return found.has_value();
        });
        return found;
    }
    // Joins the payloads in order of arrival, which is the file's order because the "files"
    // channel is ordered and reliable. The result is complete once the transfer's "end" has been
    // seen.
    QByteArray Payload(const QUuid& transfer)
    {
        std::lock_guard lock(m_mutex);
        QByteArray bytes;
        for (const QByteArray& frame : m_binary) {
            QUuid id;
            QByteArrayView payload;
            if (FileTransferProtocol::TryParseData(frame, id, payload) && id == transfer)
                bytes += payload.toByteArray();
        }
        return bytes;
    }

    // Returns a copy, so a caller can work on it while frames keep arriving. The list only grows,
    // so a size taken earlier marks where the newer frames begin.
    std::vector<QByteArray> Screen0()
    {
        std::lock_guard lock(m_mutex);
        return m_screen0;
    }

private:
    // Adds a receive-only track. The mid decides what becomes of its frames: "video" keeps them,
    // "voice-client" and "cam-client" count them, and for other mids no callback is set.
    void AddReceiver(const std::string& mid, const std::string& trackId, int payloadType, bool video)
    {
        rtcTrackInit init {};
        init.direction = RTC_DIRECTION_RECVONLY;
        init.codec = video ? RTC_CODEC_H264 : RTC_CODEC_OPUS;
        init.payloadType = payloadType;
        // Derived from the payload type to be distinct: 96 gives 1096 here, while AddSender starts
        // at 2000, so 111 gives 2111 there.
        init.ssrc = 1000u + static_cast<uint32_t>(payloadType);
        init.mid = mid.c_str();
        init.name = video ? "video" : "audio";
        init.msid = "ostrel";
        init.trackId = trackId.c_str();
        init.profile = video ? "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"
                             : "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";
        const int track = rtcAddTrackEx(m_pc, &init);
        // Packets are put together into whole pictures before the callback sees them, each unit
        // behind a four-byte start code, as a decoder for a plain H.264 stream expects.
        if (video)
            rtcSetH264Depacketizer(track, RTC_NAL_SEPARATOR_LONG_START_SEQUENCE);
        else
            rtcSetOpusDepacketizer(track);
        // Answers the sender with receiver reports and carries the key frame request that a test
        // makes with rtcRequestKeyframe.
        rtcChainRtcpReceivingSession(track);
        if (mid == "voice-client") {
            rtcSetUserPointer(track, this);
            rtcSetFrameCallback(track, [](int, const char*, int, const rtcFrameInfo*, void* self) { ++static_cast<Offerer*>(self)->m_voiceFrames; });
        }
        if (mid == "cam-client") {
            rtcSetUserPointer(track, this);
            rtcSetFrameCallback(track, [](int, const char*, int, const rtcFrameInfo*, void* self) { ++static_cast<Offerer*>(self)->m_cameraFrames; });
        }
        if (mid == "video")
            m_screen0Track = track;
        if (mid != "video")
            return;
        rtcSetUserPointer(track, this);
        rtcSetFrameCallback(track, [](int, const char* data, int size, const rtcFrameInfo*, void* self) {
            auto* offerer = static_cast<Offerer*>(self);
            std::lock_guard lock(offerer->m_mutex);
            offerer->m_screen0.push_back(QByteArray(data, size));
        });
    }

    // Adds a send-only track. The voice track is merely declared, and nothing here sends on it;
    // the camera track also gets what it needs to turn encoded pictures into packets.
    void AddSender(const std::string& mid, int payloadType, bool video)
    {
        rtcTrackInit init {};
        init.direction = RTC_DIRECTION_SENDONLY;
        init.codec = video ? RTC_CODEC_H264 : RTC_CODEC_OPUS;
        init.payloadType = payloadType;
        init.ssrc = 2000u + static_cast<uint32_t>(payloadType);
        init.mid = mid.c_str();
        init.name = video ? "video" : "audio";
        init.msid = "ostrel";
        init.trackId = mid.c_str();
        init.profile = video ? "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"
                             : "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1";
        const int track = rtcAddTrackEx(m_pc, &init);
        if (!video)
            return;
        rtcPacketizerInit packetizer {};
        packetizer.ssrc = init.ssrc;
        packetizer.cname = "ostrel-camera";
        packetizer.payloadType = static_cast<uint8_t>(payloadType);
        packetizer.clockRate = 90000;
        // Keeps a packet below the usual network limit of about 1500 bytes; larger units are
        // split.
        packetizer.maxFragmentSize = 1200;
        // Accepts units behind start codes of three or four bytes.
        packetizer.nalSeparator = RTC_NAL_SEPARATOR_START_SEQUENCE;
        rtcSetH264Packetizer(track, &packetizer);
        rtcChainRtcpSrReporter(track);
        m_camera = track;
    }

    int m_pc = -1;
    std::atomic<int> m_voiceFrames { 0 };
    std::atomic<int> m_cameraFrames { 0 };
    int m_screen0Track = -1;
    int m_camera = -1;
    std::atomic<rtcState> m_state { RTC_NEW };
    std::atomic<rtcGatheringState> m_gathering { RTC_GATHERING_NEW };
    // Filled in the constructor and not changed afterwards; the callbacks do not touch it, so it
    // needs no lock.
    std::map<std::string, int> m_channels;
    // Guards the three lists below, which the library's threads fill while the test thread reads
    // them.
    std::mutex m_mutex;
    std::vector<std::pair<int, QByteArray>> m_texts;
    std::vector<QByteArray> m_binary;
    std::vector<QByteArray> m_screen0;
};

class AgentTest : public ::testing::Test {
protected:
    // The order matters: the request needs the account, the login must come before calls that
    // carry the token, and the shared file and all options must be ready before the agent starts.
    void SetUp() override
    {
        // Port 0 asks for a free one, so tests can run side by side; the result is the port that
        // was taken, or 0 on failure.
        m_port = m_server.Listen(0);
        ASSERT_NE(m_port, 0);
        m_server.AddAccount(Json { { "email", "tech@ostrel.test" }, { "password", "password" } });
        m_requestId = QString::fromStdString(
            m_server.AddRequest(Json { { "technician", "tech@ostrel.test" }, { "code", "24682468" } })["id"].get<std::string>());
        // m_token is still empty here, so this call goes out without an Authorization header;
        // later ones carry the token.
        const HttpAnswer login = Send("POST", QStringLiteral("/api/app/v1/auth/login"),
            Json { { "email", "tech@ostrel.test" }, { "password", "password" }, { "deviceName", "TEST" }, { "rememberMe", false } });
        ASSERT_EQ(login.Status, 200);
        m_token = QString::fromStdString(login.Parsed()["accessToken"].get<std::string>());

        ASSERT_TRUE(m_folder.isValid());
        QFile file(m_folder.filePath(QStringLiteral("hello.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The lines all differ, so a lost, repeated or swapped piece would show when the received
        // bytes are compared.
        for (int i = 0; i < 5000; ++i)
            file.write(QByteArray::number(i * 7919) + '\n'); // about 40 KB: three data frames
        file.close();

        Ostrel::TestAgent::AgentOptions options;
        // SetUp runs on the finished object, so a derived fixture's override is the one called
        // here.
        options.Refuse = Refused();
        options.Server = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
        options.Code = QStringLiteral("24682468");
        options.Session.Folder = m_folder.path();
        // The tests rely on this size: the first layout, the decoded pictures and the offered
        // resolutions follow from 640 x 360.
        options.Session.Width = 640;
        options.Session.Height = 360;
        options.Session.BindAddress = BindAddress();
        m_agent = std::make_unique<Ostrel::TestAgent::Agent>(options);
        QString attached;
        // Connected before Start, so that the signal cannot be missed.
        QObject::connect(m_agent.get(), &Ostrel::TestAgent::Agent::Attached, [&attached](const QString& id) { attached = id; });
        m_agent->Start();
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !attached.isEmpty(); }));
        EXPECT_EQ(attached, m_requestId);
    }

    virtual QStringList Refused() const { return {}; }

    struct HttpAnswer {
        int Status = 0;
        QByteArray Body;
        // A body that is not JSON gives a discarded value instead of an exception, so check its
        // kind before reading fields.
        Json Parsed() const { return Json::parse(Body.toStdString(), nullptr, false); }
    };

    // Without a body, as for DELETE, empty bytes are sent. The status is 0 when no answer came.
    HttpAnswer Send(const QByteArray& method, const QString& path, const std::optional<Json>& body = std::nullopt)
    {
        auto [status, data] = AgentSession::SendJson(
            m_network, m_port, m_token, method, path, body ? QByteArray::fromStdString(body->dump()) : QByteArray());
        return HttpAnswer { status, data };
    }

    // Offers a screen session through the server and applies the agent's answer.
    QString StartScreen(Offerer& offerer)
    {
        // Returns the session's id, or an empty string when there is no usable answer, which the
        // callers assert on. The checks in here are EXPECTs because ASSERT needs a function
        // returning void.
        const std::string offer = offerer.Offer();
        EXPECT_FALSE(offer.empty());
        const HttpAnswer answer = Send("POST", QStringLiteral("/api/app/v1/support-requests/%1/screen").arg(m_requestId),
            Json { { "sdp", offer } });
        EXPECT_EQ(answer.Status, 200) << answer.Body.toStdString();
        const Json body = answer.Parsed();
        if (!body.is_object() || !body["sdp"].is_string())
            return {};
        EXPECT_TRUE(offerer.Apply(body["sdp"].get<std::string>()));
        // A connected peer does not yet mean open channels, so both are waited for; the remaining
        // five are not.
        EXPECT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Connected() && offerer.Open("screen-feedback") && offerer.Open("files"); }, 20s));
        return QString::fromStdString(body["sessionId"].get<std::string>());
    }

    DevServer::Server m_server;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
    QString m_token;
    QString m_requestId;
    QTemporaryDir m_folder;
    // Declared last and so destroyed first, while the server and the shared folder still exist.
    std::unique_ptr<Ostrel::TestAgent::Agent> m_agent;
};

TEST_F(AgentTest, AScreenSessionShowsDecodableScreensAndAnswersPings)
{
    Offerer offerer;
    const QString session = StartScreen(offerer);
    ASSERT_FALSE(session.isEmpty());

    const auto layout = offerer.WaitText("screen-feedback", "layout");
    ASSERT_TRUE(layout);
    // The offer has room for four screens, and the agent fills one.
    ASSERT_EQ((*layout)["screens"].size(), 1u);
    EXPECT_EQ((*layout)["screens"][0]["w"], 640);
    EXPECT_EQ((*layout)["screens"][0]["h"], 360);
    EXPECT_TRUE(offerer.SendText("screen-feedback", "{\"v\":1,\"t\":\"show\",\"screens\":[0]}"));

    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Screen0().size() >= 10; }, 20s));
    // The whole history goes to the decoder, since H.264 can be decoded only from a key frame on
    // and the first pictures supply one.
    const auto size = DecodedSize(offerer.Screen0());
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::make_pair(640, 360));

    EXPECT_TRUE(offerer.SendText("screen-feedback", "{\"v\":1,\"t\":\"ping\",\"id\":7}"));
    const auto pong = offerer.WaitText("screen-feedback", "pong");
    ASSERT_TRUE(pong);
    // The pong repeats the ping's id, which ties it to this request, and has one entry in "s" for
    // the one screen.
    EXPECT_EQ((*pong)["id"], 7);
    ASSERT_EQ((*pong)["s"].size(), 1u);
    EXPECT_EQ((*pong)["s"][0]["i"], 0);
    EXPECT_EQ((*pong)["s"][0]["enc"], "OpenH264");
    EXPECT_TRUE(offerer.WaitText("screen-feedback", "rate"));

    // The technician ends the session: the agent lets it go.
    EXPECT_EQ(Send("DELETE", QStringLiteral("/api/app/v1/support-requests/%1/screen/%2").arg(m_requestId, session)).Status, 204);
    // The server's answer may come before the agent has dropped the session, hence the wait.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return m_agent->Sessions().empty(); }));
}

TEST_F(AgentTest, AKeyFrameRequestGetsAnIdrPicture)
{
    Offerer offerer;
    ASSERT_FALSE(StartScreen(offerer).isEmpty());
    // Lets the stream get going first, so that the picture looked for below is not the one every
    // stream starts with.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Screen0().size() >= 5; }, 20s));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("screen"));
    ASSERT_NE(session, nullptr);
    // Both marks are taken before the request, so that just its effects count.
    const int requests = session->KeyFramesRequested();
    const size_t before = offerer.Screen0().size();
    ASSERT_EQ(rtcRequestKeyframe(offerer.Screen0Track()), RTC_ERR_SUCCESS);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return session->KeyFramesRequested() > requests; }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        // Taken once per look: begin() and end() must belong to the same vector, and each call of
        // Screen0 returns a new copy. The first `before` frames came before the request and are
        // skipped.
        const auto frames = offerer.Screen0();
        return std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(), HasIdr);
    }));

    // A still picture still sends a frame each second.
    session->SetStill(true);
    const size_t still = offerer.Screen0().size();
    // Two more frames take about two seconds at one a second, so five seconds leave room for a
    // slow machine.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Screen0().size() >= still + 2; }, 5s));
}

TEST_F(AgentTest, AFileLinkCarriesBothCameras)
{
    Offerer offerer(Offerer::Kind::FileLinkWithCamera);
    const HttpAnswer answer = Send("POST", QStringLiteral("/api/app/v1/support-requests/%1/file-link").arg(m_requestId),
        Json { { "sdp", offerer.Offer() } });
    ASSERT_EQ(answer.Status, 200) << answer.Body.toStdString();
    ASSERT_TRUE(offerer.Apply(answer.Parsed()["sdp"].get<std::string>()));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Connected() && offerer.CameraOpen(); }, 20s));
    // This is the agent's camera on its way to the technician; the frames are counted and not
    // decoded. The other direction follows below.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return offerer.CameraFrames() >= 5; }, 20s));

    RtcTest::CameraEncoder encoder(320, 240);
    ASSERT_TRUE(encoder.Ready());
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(session, nullptr);
    // Stops at five decoded pictures, or after 200 rounds, which is about four seconds of pauses.
    for (uint32_t i = 0; i < 200 && session->CameraFramesDecoded() < 5; ++i) {
        const std::vector<uint8_t> unit = encoder.Next();
        // The encoder may give nothing for a picture, yet i moves on, so the timestamps keep their
        // pace. A step of 3600 at 90000 a second is 40 ms, that is 25 pictures a second.
        if (!unit.empty())
            offerer.SendCamera(unit, i * 3600);
        // The condition is not met by design, so this is a pause of 20 ms.
        OstrelTest::WaitUntil([] { return false; }, 20ms);
    }
    EXPECT_GE(session->CameraFramesDecoded(), 5);
}

TEST_F(AgentTest, ResolutionChangesReencodeAndThePointerIsReported)
{
    Offerer offerer;
    ASSERT_FALSE(StartScreen(offerer).isEmpty());
    const auto resolutions = offerer.WaitText("screen-feedback", "resolutions");
    ASSERT_TRUE(resolutions);
    // The offered sizes are the full one, three quarters and half of it: 640 * 3 / 4 = 480 and 640
    // / 2 = 320.
    EXPECT_EQ((*resolutions)["m"], Json::parse("[[640,360],[480,270],[320,180]]"));
    // "ow" is missing until the resolution has changed; after the change to 320 it holds 640, the
    // width before it.
    EXPECT_FALSE(resolutions->contains("ow"));

    // 800 x 600 is not in the list above, so it is refused with a code, and the session goes on to
    // take the next request.
    EXPECT_TRUE(offerer.SendText("screen-feedback", "{\"v\":1,\"t\":\"resolution\",\"s\":0,\"w\":800,\"h\":600}"));
    const auto failed = offerer.WaitText("screen-feedback", "resolution-failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["code"], "resolution_not_offered");

    EXPECT_TRUE(offerer.SendText("screen-feedback", "{\"v\":1,\"t\":\"resolution\",\"s\":0,\"w\":320,\"h\":180}"));
    const auto done = offerer.WaitText("screen-feedback", "resolution-done");
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["w"], 320);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        const auto layouts = offerer.Texts("screen-feedback", "layout");
        // The layout from the start, with 640, stays in the history, so the newest one has to be
        // looked at.
        return !layouts.empty() && layouts.back()["screens"][0]["w"] == 320;
    }));
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        const auto all = offerer.Texts("screen-feedback", "resolutions");
        return !all.empty() && all.back().value("ow", 0) == 640;
    }));
    const size_t before = offerer.Screen0().size();
    // Ten more frames give the new size time to arrive. The history still begins with pictures of
    // 640 x 360, so the expected size is that of the later ones.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Screen0().size() >= before + 10; }, 20s));
    EXPECT_EQ(DecodedSize(offerer.Screen0()), std::make_pair(320, 180));

    // The pointer: positions at 10 Hz with rising sequence numbers, and the shape.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return offerer.Texts("pointer-motion", "pos").size() >= 3; }));
    const auto positions = offerer.Texts("pointer-motion", "pos");
    EXPECT_LT(positions.front()["s"].get<int64_t>(), positions.back()["s"].get<int64_t>());
    const auto shape = offerer.WaitText("pointer-shape", "shape");
    ASSERT_TRUE(shape);
    const QByteArray zlib = QByteArray::fromBase64(QByteArray::fromStdString((*shape)["px"].get<std::string>()));
    QByteArray sized(4, 0);
    // qUncompress wants the unpacked length as four big-endian bytes before the zlib data, which
    // the message does not carry. For 16 * 16 pixels of 4 bytes that is 1024, or 00 00 04 00.
    qToBigEndian<quint32>(16 * 16 * 4, sized.data());
    EXPECT_EQ(qUncompress(sized + zlib).size(), 16 * 16 * 4);
}

TEST_F(AgentTest, TheFileSideServesItsFolderAndRefusesPathsOutsideIt)
{
    Offerer offerer;
    ASSERT_FALSE(StartScreen(offerer).isEmpty());

    FileControl hello;
    hello.Type = QStringLiteral("hello");
    hello.Id = QUuid::createUuid();
    hello.Capabilities = 6;
    ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(hello)));
    const auto helloBack = offerer.WaitControl(QStringLiteral("hello"), hello.Id);
    ASSERT_TRUE(helloBack);
    // The agent states its own value: 6 was sent and 7 comes back, so it is not an echo.
    EXPECT_EQ(helloBack->Capabilities, 7);

    FileControl browse;
    browse.Type = QStringLiteral("browse");
    browse.Id = QUuid::createUuid();
    browse.Folder = QStringLiteral("/");
    ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(browse)));
    const auto listing = offerer.WaitControl(QStringLiteral("folders"), browse.Id);
    ASSERT_TRUE(listing && listing->Entries);
    ASSERT_EQ(listing->Entries->size(), 1);
    // Paths start at the shared folder, so the file appears directly under "/" and its place on
    // the disk does not show.
    EXPECT_EQ(listing->Entries->at(0).Path, QStringLiteral("/hello.bin"));
    EXPECT_FALSE(listing->Next.has_value());

    FileControl fetch;
    fetch.Type = QStringLiteral("fetch");
    // One id runs through the whole transfer: fetch, offer, accept, the data frames and end.
    fetch.Id = QUuid::createUuid();
    fetch.Path = QStringLiteral("/hello.bin");
    fetch.Capabilities = 6;
    ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(fetch)));
    const auto offer = offerer.WaitControl(QStringLiteral("offer"), fetch.Id);
    ASSERT_TRUE(offer);
    QFile original(m_folder.filePath(QStringLiteral("hello.bin")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    EXPECT_EQ(offer->Size, content.size());
    FileControl accept;
    accept.Type = QStringLiteral("accept");
    accept.Id = fetch.Id;
    ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(accept)));
    // "end" travels on the same ordered channel as the data, so once it is here the payload is
    // complete.
    const auto end = offerer.WaitControl(QStringLiteral("end"), fetch.Id);
    ASSERT_TRUE(end && end->Hash);
    const QByteArray received = offerer.Payload(fetch.Id);
    EXPECT_EQ(received, content);
    // The hash is compared as text: SHA-256 in lower-case hex, as toHex writes it.
    EXPECT_EQ(end->Hash->toLatin1(), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    // Three ways out of the folder: up from its root, a relative path, and one that looks harmless
    // at first: /a/../../b enters a, returns to the root and then climbs past it.
    for (const QString& path : { QStringLiteral("/../outside.txt"), QStringLiteral("../../etc/passwd"), QStringLiteral("/a/../../b") }) {
        SCOPED_TRACE(path.toStdString());
        FileControl escape;
        escape.Type = QStringLiteral("fetch");
        escape.Id = QUuid::createUuid();
        escape.Path = path;
        ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(escape)));
        EXPECT_TRUE(offerer.WaitControl(QStringLiteral("reject"), escape.Id));
    }

    // A listing is refused as a listing, so that the console's waiting browse ends at once.
    for (const QString type : { QStringLiteral("browse"), QStringLiteral("walk") }) {
        SCOPED_TRACE(type.toStdString());
        FileControl escape;
        escape.Type = type;
        escape.Id = QUuid::createUuid();
        escape.Folder = QStringLiteral("/../..");
        ASSERT_TRUE(offerer.SendFrame(FileTransferProtocol::Format(escape)));
        const auto refused = offerer.WaitControl(QStringLiteral("folders"), escape.Id);
        ASSERT_TRUE(refused && refused->Reason);
        EXPECT_EQ(refused->Reason->Code, QStringLiteral("path_refused"));
        // Either no entries at all or an empty list will do.
        EXPECT_FALSE(refused->Entries && !refused->Entries->isEmpty());
    }
}

// Runs the same SetUp, but the agent is started with "camera" among the things it refuses.
class RefusingAgentTest : public AgentTest {
protected:
    QStringList Refused() const override { return { QStringLiteral("camera") }; }
};

TEST_F(RefusingAgentTest, AFileLinkWithCameraIsRefusedAndOneWithVoiceCarriesTheTone)
{
    const QString path = QStringLiteral("/api/app/v1/support-requests/%1/file-link").arg(m_requestId);
    {
        // The inner scope takes this peer down before the second link is offered.
        Offerer camera(Offerer::Kind::FileLinkWithCamera);
        const HttpAnswer refused = Send("POST", path, Json { { "sdp", camera.Offer() } });
        EXPECT_EQ(refused.Status, 409);
        EXPECT_EQ(refused.Parsed()["code"], "screen_unavailable");
    }
    // The same request accepts a link with voice alone, so the refusal concerns the camera and
    // does not use up the request.
    Offerer voice(Offerer::Kind::FileLinkWithVoice);
    const HttpAnswer answer = Send("POST", path, Json { { "sdp", voice.Offer() } });
    ASSERT_EQ(answer.Status, 200) << answer.Body.toStdString();
    ASSERT_TRUE(voice.Apply(answer.Parsed()["sdp"].get<std::string>()));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return voice.Connected() && voice.Open("voice") && voice.Open("files"); }, 20s));
    // Nothing here sends sound, so the counted frames are the agent's own.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return voice.VoiceFrames() >= 10; }, 20s));

    EXPECT_TRUE(voice.SendText("voice", "{\"v\":1,\"t\":\"mic\",\"on\":1}"));
    Ostrel::TestAgent::PeerSession* session = m_agent->LatestSession(QStringLiteral("file-link"));
    ASSERT_NE(session, nullptr);
    // Received is read on the agent's side, so this shows that the technician's text came through;
    // the quotes keep a longer word containing mic from matching.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        for (const auto& [label, text] : session->Received())
            if (label == QLatin1String("voice") && text.contains("\"mic\""))
                return true;
        return false;
    }));
    EXPECT_TRUE(session->SendMicrophoneState(true));
    // The Offerer stores just what it receives, so its own "mic" text from above cannot satisfy
    // this.
    EXPECT_TRUE(voice.WaitText("voice", "mic"));
}

TEST(AgentProgramTest, AttachesToTheDevelopmentServersDemoRequest)
{
    QProcess server;
    // Port 0 lets the server choose; the real port is read from what it prints.
    server.start(QStringLiteral(DEVSERVER_PROGRAM), { QStringLiteral("--port"), QStringLiteral("0") });
    QByteArray output;
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        // Output can arrive in pieces that cut a line in two, so it is gathered and searched as a
        // whole. The port and the code are then matched in what was read up to "password:".
        output += server.readAllStandardOutput();
        return output.contains("password:");
    }));
    const auto port = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(output)).captured(1);
    const auto code = QRegularExpression(QStringLiteral("demo agent code: (\\d+)")).match(QString::fromUtf8(output)).captured(1);
    // captured(1) is empty when the expression did not match, which would leave the agent without
    // a server to go to.
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir folder;
    QProcess agent;
    agent.start(QStringLiteral(TESTAGENT_PROGRAM), { QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:") + port,
        QStringLiteral("--code"), code, QStringLiteral("--folder"), folder.path() });
    QByteArray printed;
    EXPECT_TRUE(OstrelTest::WaitUntil([&] {
        printed += agent.readAllStandardOutput();
        // Anchored at the start of all output, so this must be the first thing printed. The 36
        // characters are a UUID of 32 hex digits and 4 dashes, and the line break makes sure that
        // the line is complete.
        return QRegularExpression(QStringLiteral("^testagent attached to [0-9a-f-]{36}\\n")).match(QString::fromUtf8(printed)).hasMatch();
    })) << printed.toStdString();
    // Both programs are ended by force, the agent before its server, and waited for, so that
    // neither is still running when its QProcess is destroyed.
    agent.kill();
    agent.waitForFinished();
    server.kill();
    server.waitForFinished();
}

} // namespace
