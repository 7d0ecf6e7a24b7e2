/*
 * Drives a ScreenViewer against a server in the same process while both far ends are scripted.
 * SetUp starts the server, adds an account and a request and signs in; AttachAgent then connects a
 * FakeAgent under the request's code. On StartAsync the viewer has its FakePeer made, the peer's
 * offer travels through the server to FakeAgent::OnText, and the agent's reply comes back to
 * ApplyAnswer. The fakes record what reaches them for the tests to read, under a mutex where
 * another thread may write.
 */
#pragma once

// A screen viewer against the development server in this process, with a
// scripted peer and a scripted agent on the server's agent socket.
#include "DevServer.h"

#include "App/Ostrel.App.Core/Realtime/ScreenViewer.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/SignIn.h"
#include "localization/CurrentLanguage.h"
#include "transport/Files/IFileChannel.h"
#include "transport/IScreenPeer.h"

#include "support/TestSupport.h"

#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ViewerTest {

using namespace Ostrel;
using Ostrel::App::Core::Realtime::IScreenSession;
using Ostrel::App::Core::Realtime::ScreenViewer;
using Ostrel::App::Core::Realtime::ScreenViewerParts;
using Ostrel::Transport::PeerState;

const QString Email = QStringLiteral("ada@ostrel.test");
// Stands in both the request and the attach message; the match is what joins the agent to the
// request.
const QString AgentCode = QStringLiteral("24682468");

// The "files" channel of the fake peer: keeps what the engine sends.
class FakeFileChannel : public Transport::IFileChannel {
public:
    // The view does not own its bytes, so they are copied. The channel accepts whatever it is
    // given and reports nothing buffered, so a sender sees no back-pressure.
    bool TrySend(QByteArrayView frame) override
    {
        std::lock_guard lock(mutex);
        frames.push_back(frame.toByteArray());
        return true;
    }
    int32_t BufferedAmount() const override { return 0; }

    std::mutex mutex;
    std::vector<QByteArray> frames;
};

// A peer whose traffic the test scripts: what the viewer sends is kept by
// channel, and the native side's calls come from a thread of their own.
class FakePeer : public Transport::IScreenPeer {
public:
    explicit FakePeer(std::optional<QStringList> iceServers)
        : IceServers(std::move(iceServers))
    {
    }

    void Subscribe(Transport::ScreenPeerHandlers h) override
    {
        ++subscriptions;
        handlers = std::move(h);
    }
    // Completes without suspending. The token is kept so that a test can see whether disposal
    // cancelled it.
    QCoro::Task<QString> CreateOfferAsync(CancellationToken cancellation) override
    {
        offerToken = cancellation;
        co_return QStringLiteral("v=0\r\no=fake-offer\r\n");
    }
    void ApplyAnswer(const QString& sdp) override { answer = sdp; }
    // Fails once disposed or when the label is listed in closedChannels, and then records nothing.
    // That list is read outside the mutex, so change it only while nothing is being sent.
    bool SendOnChannel(const QString& label, const QString& message) override
    {
        if (disposed || closedChannels.contains(label))
            return false;
        std::lock_guard lock(mutex);
        sent.emplace_back(label, message);
        return true;
    }
    bool Send(int, const QString&) override { return !disposed; }
    int InputReliableChannel() const override { return 1; }
    int InputMotionChannel() const override { return 2; }
    std::int32_t MotionBuffered() const override { return 0; }
    void RequestKeyFrame(int screen) override
    {
        std::lock_guard lock(mutex);
        keyFrames.push_back(screen);
    }
    bool RequestPointerRefresh() override
    {
        ++pointerRefreshes;
        return !disposed;
    }
    bool HasScreenTracks() const override { return true; }
    bool IsRelayed() const override { return relayed; }
    std::int64_t ReceivedBytes() const override { return 0; }
    std::int64_t ReceivedFrames() const override { return 0; }
    std::shared_ptr<Transport::IFileChannel> FileChannel() override { return files; }
    void Dispose() override { disposed = true; }
    bool IsDisposed() const override { return disposed; }

    // The native side, from another thread, as the library calls it.
    template <typename Call> void FromNative(Call call)
    {
        // The join makes the call synchronous, so the captured references outlive the thread and
        // calls follow one another. A handler that waits for the calling thread would block
        // forever, as that thread is waiting here.
        std::thread([&] { call(handlers); }).join();
    }
    void Message(const QString& label, const QByteArray& bytes)
    {
        // Bytes of their own, as a library's would be: the threads under test
        // never let go of a block the test shares, which the sanitizer once
        // took for a race between the file engine's release and the test's.
        const QByteArray own(bytes.constData(), bytes.size());
        FromNative([&](auto& h) { h.Message(Transport::DataChannelMessage { label, own }); });
    }
    void State(PeerState state)
    {
        FromNative([&](auto& h) { h.State(state); });
    }

    // What went out on a channel, in order.
    QStringList Sent(const QString& label) const
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const auto& [l, m] : sent)
            if (l == label)
                out.append(m);
        return out;
    }
    std::vector<int> KeyFrames() const
    {
        std::lock_guard lock(mutex);
        return keyFrames;
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        sent.clear();
        keyFrames.clear();
    }

    std::optional<QStringList> IceServers;
    Transport::ScreenPeerHandlers handlers;
    std::atomic<int> subscriptions { 0 };
    std::atomic<int> pointerRefreshes { 0 };
    std::atomic<bool> disposed { false };
    bool relayed = false;
    QStringList closedChannels;
    std::optional<QString> answer;
    CancellationToken offerToken;
    std::shared_ptr<FakeFileChannel> files = std::make_shared<FakeFileChannel>();

    // Guards sent and keyFrames; mutable because the const readers lock it too.
    mutable std::mutex mutex;
    std::vector<std::pair<QString, QString>> sent;
    std::vector<int> keyFrames;
};

// The customer's side on the server's agent socket: answers, refuses or
// keeps silent about the offers of its request.
class FakeAgent : public QObject {
public:
    // Silent still counts the offer but leaves the viewer waiting, which lets a test act in the
    // middle of a start.
    enum class Mode { Answer, Refuse, Silent };

    explicit FakeAgent(quint16 port)
    {
        // The handlers are connected before the socket is opened, so that neither the connection
        // nor an early message is missed.
        connect(&socket, &QWebSocket::textMessageReceived, this, &FakeAgent::OnText);
        connect(&socket, &QWebSocket::connected, this, [this] {
            DevServer::Json attach;
            attach["type"] = "attach";
            attach["code"] = AgentCode.toStdString();
            attach["agent"] = { { "machineName", "PC-FAKE" }, { "windowsUser", "fake" },
                                { "operatingSystem", "Windows 11 Pro" }, { "version", "1.0.0" },
                                { "platform", "windows" }, { "country", "CH" } };
            socket.sendTextMessage(QString::fromStdString(attach.dump()));
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/_agent/socket").arg(port)));
    }

    // A message without a type falls through. An offer is counted and its SDP kept in every mode,
    // before the mode decides on a reply.
    void OnText(const QString& text)
    {
        const auto message = DevServer::Json::parse(text.toStdString());
        const std::string type = message.value("type", "");
        if (type == "attached")
            attached = true;
        if (type == "stop")
            stops.append(QString::fromStdString(message.value("sessionId", "")));
        if (type != "offer")
            return;
        ++offers;
        offerSdp = QString::fromStdString(message.value("sdp", ""));
        DevServer::Json reply;
        // The id is echoed so that the server can match the reply to its offer.
        reply["offerId"] = message["offerId"];
        if (mode == Mode::Silent)
            return;
        if (mode == Mode::Refuse) {
            reply["type"] = "refuse";
            reply["code"] = "screen_unavailable";
        } else {
            reply["type"] = "answer";
            reply["sdp"] = "v=0\r\no=fake-answer\r\n";
        }
        socket.sendTextMessage(QString::fromStdString(reply.dump()));
    }

    QWebSocket socket;
    Mode mode = Mode::Answer;
    bool attached = false;
    int offers = 0;
    QString offerSdp;
    QStringList stops;
};

class ViewerFixture : public ::testing::Test {
public:
    // The order counts: the port is known only after Listen, and the account and the request must
    // be there before the sign-in and the viewer use them. A fatal failure in SignIn returns only
    // from that function; the macro around it ends SetUp as well.
    void SetUp() override
    {
        Localization::CurrentLanguage::Apply(&Localization::AppLanguage::English);
        ASSERT_NE(server.Listen(), 0);
        DevServer::Json account;
        account["email"] = Email.toStdString();
        account["password"] = "password";
        server.AddAccount(account);
        DevServer::Json request;
        request["technician"] = Email.toStdString();
        request["code"] = AgentCode.toStdString();
        requestId = QUuid::fromString(QString::fromStdString(server.AddRequest(request)["id"].get<std::string>()));

        ASSERT_NO_FATAL_FAILURE(ClientTest::SignIn(server.Port(), Email, endpoint, plain, tokens, api));
    }

    void AttachAgent()
    {
        agent = std::make_unique<FakeAgent>(server.Port());
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return agent->attached; }));
    }

    // The peer is made when the viewer asks for it, at its start, so the peer member keeps its old
    // value until then. The viewer holds pointers to api and, through the factory, to this
    // fixture, and must be gone before them.
    std::unique_ptr<ScreenViewer> MakeViewer()
    {
        ScreenViewerParts parts;
        parts.CreatePeer = [this](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
            auto made = std::make_unique<FakePeer>(ice);
            peer = made.get();
            return made;
        };
        return std::make_unique<ScreenViewer>(&*api, requestId, std::move(parts));
    }

    // A viewer started against the scripted agent, its answer applied.
    std::unique_ptr<ScreenViewer> StartedViewer()
    {
        // An agent attached earlier is kept, with the mode the test gave it.
        if (!agent)
            AttachAgent();
        auto viewer = MakeViewer();
        OstrelTest::Run(viewer->StartAsync());
        return viewer;
    }

    void Dispose(ScreenViewer& viewer) { OstrelTest::Run(viewer.DisposeAsync()); }

    // The rule names a method, a path, a status and a count; a reply other than 200 means that the
    // server did not take it.
    void Failure(const DevServer::Json& rule)
    {
        auto answer
            = OstrelTest::Run(plain->SendAsync("POST", "/_test/failures", {}, QByteArray::fromStdString(rule.dump())));
        ASSERT_EQ(answer.StatusCode, 200) << answer.Body.toStdString();
    }

    void TearDown() override
    {
        // A viewer the test left running must not outlive the server.
        if (viewerToDispose)
            Dispose(*viewerToDispose);
    }

    // Declared first and so destroyed last, after the agent and the client objects that talk to
    // it.
    DevServer::Server server;
    std::optional<Client::ServerEndpoint> endpoint;
    std::shared_ptr<Client::Http::HttpClient> plain;
    std::shared_ptr<App::Core::Auth::TokenManager> tokens;
    std::optional<Client::ApiClient> api;
    QUuid requestId;
    std::unique_ptr<FakeAgent> agent;
    // Not owned: valid as long as the viewer keeps the peer, which it still does after disposal.
    FakePeer* peer = nullptr;
    // TearDown runs after the locals of the test body are gone, so this must not point to one of
    // them.
    ScreenViewer* viewerToDispose = nullptr;
};

} // namespace ViewerTest
