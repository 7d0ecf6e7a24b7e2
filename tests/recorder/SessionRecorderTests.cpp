/*
 * Runs a SessionRecorder against a local development server and checks what ends up stored there.
 * Frames go in through Add, the recorder writes them into parts and uploads those in appends, and
 * the tests compare the server's bytes with what a separate writer makes of the same frames. The
 * server can be told to take less, refuse or fail, and a manual clock decides when the recorder's
 * waits end. The work runs on the event loop, so tests must keep it turning between steps.
 * Disposing the recorder finishes the upload, so final contents are checked after it.
 */
#include "DevServer.h"

#include "media/H264Fixtures.h"

#include "App/Ostrel.App.Core/Recording/SessionRecorder.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/TokenManager.h"
#include "client/ServerEndpoint.h"
#include "client/SignIn.h"
#include "localization/CurrentLanguage.h"
#include "media/Recording/FragmentedMp4Writer.h"

#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;
using namespace std::chrono_literals;
using Ostrel::App::Core::Auth::AuthClient;
using Ostrel::App::Core::Auth::TokenManager;
using Ostrel::App::Core::Realtime::SessionRecorder;
using Ostrel::Media::Recording::FragmentedMp4Writer;
using Ostrel::Transport::ReceivedFrame;
using namespace OstrelTest::Media;

namespace {

const QString Email = QStringLiteral("ada@ostrel.test");

const QByteArray Pps = QByteArray::fromHex("68ce3880");

// The width is given in macroblocks of 16 pixels, and the field holds one less: 4 gives 64 pixels,
// 8 gives 128.
QByteArray SpsOf(int widthMbs)
{
    SpsFields fields;
    fields.WidthMbsMinus1 = widthMbs - 1;
    return MakeSps(fields);
}

// Carries its own parameter sets, so a recording can start at this frame. A different width gives
// different parameters, which is how tests provoke a new part.
QByteArray KeyFrame(int widthMbs = 4)
{
    return AnnexB({ SpsOf(widthMbs), Pps, QByteArray::fromHex("65888421") });
}

// A frame without parameter sets, which cannot open a recording. The payload size steers how much
// there is to upload, and the fill character makes frames distinguishable.
QByteArray DeltaFrame(qsizetype payload = 16, char fill = 'p')
{
    return AnnexB({ QByteArray::fromHex("419a") + QByteArray(payload, fill) });
}

class SessionRecorderTest : public ::testing::Test {
protected:
    // The recorder needs an existing support request and a signed-in client, so both are prepared
    // here, with the request assigned to the account that signs in.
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
        requestId = QUuid::fromString(QString::fromStdString(server.AddRequest(request)["id"].get<std::string>()));

        // A failed ASSERT inside the helper only leaves the helper; this wrapper makes it end the
        // set-up as well.
        ASSERT_NO_FATAL_FAILURE(ClientTest::SignIn(server.Port(), Email, endpoint, plain, tokens, api));
    }

    // The callbacks write into the fixture, so the recorder must not outlive it; tests keep it in
    // a local variable.
    std::unique_ptr<SessionRecorder> MakeRecorder()
    {
        auto recorder = std::make_unique<SessionRecorder>(*api, requestId, sessionId,
                                                          [this](int screen) { keyFrameRequests.push_back(screen); },
                                                          &clock);
        QObject::connect(recorder.get(), &SessionRecorder::Interrupted, [this] { ++interrupted; });
        return recorder;
    }

    void Add(SessionRecorder& recorder, const QByteArray& data, std::uint32_t timestamp, int screen = 0)
    {
        recorder.Add(ReceivedFrame{ data, timestamp, screen });
        // Lets the recorder act on this frame before the next one comes, as it would between
        // frames of a live stream.
        QCoreApplication::processEvents();
    }

    // Asks the server to answer matching requests with the given status. The tests here fail the
    // POST that creates a recording.
    void Failure(const DevServer::Json& rule)
    {
        auto answer = OstrelTest::Run(plain->SendAsync("POST", "/_test/failures", {}, QByteArray::fromStdString(rule.dump())));
        ASSERT_EQ(answer.StatusCode, 200) << answer.Body.toStdString();
    }

    QString RecordingsPath() const
    {
        return QStringLiteral("/api/app/v1/support-requests/") + requestId.toString(QUuid::WithoutBraces)
            + QStringLiteral("/recordings");
    }

    DevServer::Json Recordings() const { return server.Recordings(); }
    // The delays the recorder asked for other than its 1-s idle waits, so a
    // test sees exactly how long it meant to wait.
    std::vector<std::chrono::milliseconds> Waits() const
    {
        std::vector<std::chrono::milliseconds> out;
        // Waits of exactly 1 s are filtered out whatever their cause, so only backoff steps,
        // Retry-After delays and the disposal limit are seen here.
        for (auto d : clock.Delays())
            if (d != 1s)
                out.push_back(d);
        return out;
    }
    // Moves the clock on and lets what it woke run.
    void Advance(std::chrono::milliseconds by)
    {
        clock.Advance(by);
        QCoreApplication::processEvents();
    }
    // Counts append requests received, including those of which the server took nothing. Gives 0
    // while the recording does not exist yet.
    int Appends(int recording = 0) const
    {
        const DevServer::Json list = server.Recordings();
        return int(list.size()) > recording ? list[recording]["appends"].get<int>() : 0;
    }

    // What a writer of its own makes of the same frames: the bytes the server must hold.
    static QByteArray Expected(const QList<std::pair<QByteArray, std::uint32_t>>& frames)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        FragmentedMp4Writer writer(buffer);
        for (const auto& [data, timestamp] : frames)
            writer.Write(data, timestamp);
        writer.Finish();
        return bytes;
    }

    DevServer::Server server;
    std::optional<ServerEndpoint> endpoint;
    std::shared_ptr<Http::HttpClient> plain;
    std::shared_ptr<TokenManager> tokens;
    std::optional<ApiClient> api;
    OstrelTest::ManualClock clock;
    QUuid requestId;
    QUuid sessionId = QUuid::createUuid();
    std::vector<int> keyFrameRequests;
    int interrupted = 0;
};

} // namespace

// The queue holds separate arrays but has to read as one run of bytes, whatever the boundaries.
// Peek leaves the content in place; Drop removes it from the front.
TEST(SessionRecorderParts, PendingBytesPeekAndDropAcrossArrays)
{
    SessionRecorder::PendingBytes pending;
    pending.Append("abc");
    // An empty array must neither add to the count nor stop a Peek that runs across it.
    pending.Append({});
    pending.Append("defgh");
    pending.Append("ij");
    EXPECT_EQ(pending.Count(), 10);
    EXPECT_EQ(pending.Peek(4), "abcd");
    EXPECT_EQ(pending.Peek(100), "abcdefghij");
    // Takes all of "abc" and the "d" of the next array, which leaves "efgh" and "ij".
    pending.Drop(4); // one array and a part of the next
    EXPECT_EQ(pending.Count(), 6);
    EXPECT_EQ(pending.Peek(3), "efg");
    EXPECT_EQ(pending.Peek(6), "efghij");
    pending.Drop(4);
    EXPECT_EQ(pending.Peek(10), "ij");
    // Dropping more than there is empties the queue, and the append below shows it can still be
    // used.
    pending.Drop(50);
    EXPECT_EQ(pending.Count(), 0);
    EXPECT_EQ(pending.Peek(10), "");
    pending.Append("k");
    EXPECT_EQ(pending.Peek(10), "k");
    pending.Clear();
    EXPECT_EQ(pending.Count(), 0);
}

// The wait is 2 to the power n seconds, capped: n = 5 would give 32 and is held at 30. The value
// 40 shows the cap also holds where plain doubling would no longer fit a 32-bit int.
TEST(SessionRecorderParts, BackoffDoublesUpToThirtySeconds)
{
    const std::pair<int, int> cases[] = { { 1, 2 }, { 2, 4 }, { 3, 8 }, { 4, 16 }, { 5, 30 }, { 6, 30 }, { 40, 30 } };
    for (const auto& [n, seconds] : cases)
        EXPECT_EQ(SessionRecorder::Backoff(n), std::chrono::seconds(seconds)) << n;
}

// Delta frames alone open no recording; they make the recorder ask for a key frame, once per
// screen however many arrive.
TEST_F(SessionRecorderTest, WaitsForAKeyFrameAndUploadsTheWholeStream)
{
    auto recorder = MakeRecorder();
    for (int i = 0; i < 3; ++i) {
        Add(*recorder, DeltaFrame(), std::uint32_t(i * 3000), 0);
        Add(*recorder, DeltaFrame(), std::uint32_t(i * 3000), 1);
    }
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return keyFrameRequests.size() == 2; }));
    EXPECT_EQ(keyFrameRequests, (std::vector<int>{ 0, 1 }));
    EXPECT_TRUE(Recordings().empty());

    QList<std::pair<QByteArray, std::uint32_t>> frames{ { KeyFrame(), 9000 } };
    // Key frames fall at 0, 30 and 60. The changing fill letter makes a lost or swapped frame show
    // up in the byte comparison.
    for (int i = 1; i < 75; ++i)
        frames.append({ i % 30 == 0 ? KeyFrame() : DeltaFrame(200, char('a' + i % 26)), std::uint32_t(9000 + i * 3000) });
    for (const auto& [data, timestamp] : frames)
        Add(*recorder, data, timestamp, 0);
    OstrelTest::Run(recorder->DisposeAsync());
    OstrelTest::Run(recorder->DisposeAsync()); // a second disposal does nothing

    const DevServer::Json list = Recordings();
    // Screen 1 never got its key frame, so it has no recording.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["screen"], 0);
    EXPECT_EQ(list[0]["width"], 64);
    EXPECT_EQ(list[0]["height"], 48);
    EXPECT_EQ(list[0]["sessionId"], sessionId.toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(list[0]["completed"], true);
    // 75 * 3000 = 225000 ticks, which at 90000 a second is 2.5 s. The last frame has no successor
    // and is given the 3000 ticks of the one before.
    EXPECT_EQ(list[0]["durationMilliseconds"], 2500); // 75 frames of 3000 ticks
    EXPECT_EQ(server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[0]["recordingId"].get<std::string>()))),
              Expected(frames));
    EXPECT_EQ(keyFrameRequests.size(), 2u);
    EXPECT_EQ(interrupted, 0);
}

// Near the size limit the recorder asks for a key frame and goes on writing to the current part
// until it comes, because a new part cannot start with a delta frame.
TEST_F(SessionRecorderTest, APartEndsAtTheFirstKeyFrameNearTheServersLimit)
{
    DevServer::Json settings;
    settings["maxBytes"] = 100LL * 1024 * 1024;
    server.SetRecordingSettings(settings);
    auto recorder = MakeRecorder();
    // Frames 2 s apart: each one closes the fragment of the one before.
    std::uint32_t t = 0;
    Add(*recorder, KeyFrame(), t);
    Add(*recorder, DeltaFrame(1024 * 1024), t += 180000);
    Add(*recorder, DeltaFrame(1024 * 1024), t += 180000);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Appends() > 0; })); // the limit is known
    // With the two above this makes 85 frames of 1 MiB, the last of them still in an open
    // fragment; no key frame has been asked for yet.
    for (int i = 0; i < 83; ++i)
        Add(*recorder, DeltaFrame(1024 * 1024), t += 180000);
    EXPECT_TRUE(keyFrameRequests.empty());
    // Past 84 MiB written: the next frames ask for a key frame, once.
    for (int i = 0; i < 3; ++i)
        Add(*recorder, DeltaFrame(1024 * 1024), t += 180000);
    EXPECT_EQ(keyFrameRequests, std::vector<int>{ 0 });
    // Below 32 MiB left to send, a new part may open.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Recordings()[0]["size"].get<qint64>() > 70LL * 1024 * 1024; }));
    Add(*recorder, KeyFrame(), t += 3000);
    Add(*recorder, DeltaFrame(), t += 3000);
    OstrelTest::Run(recorder->DisposeAsync());

    EXPECT_EQ(keyFrameRequests, std::vector<int>{ 0 });
    const DevServer::Json list = Recordings();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["completed"], true);
    // The part goes past the point where the request was made, but must stay under what the server
    // accepts.
    EXPECT_GT(list[0]["size"].get<qint64>(), 84LL * 1024 * 1024);
    EXPECT_LT(list[0]["size"].get<qint64>(), 100LL * 1024 * 1024);
    EXPECT_EQ(list[1]["completed"], true);
    const QByteArray second =
        server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[1]["recordingId"].get<std::string>())));
    // The variable t holds the delta frame's time, so the key frame that opened the part was 3000
    // ticks earlier.
    EXPECT_EQ(second, Expected({ { KeyFrame(), t - 3000 }, { DeltaFrame(), t } }));
    EXPECT_EQ(interrupted, 0);
}

// An append that is accepted but stores nothing counts as a failed attempt and lengthens the wait;
// one that stores bytes resets it.
TEST_F(SessionRecorderTest, NothingTakenBacksOffUntilProgressResetsTheStep)
{
    DevServer::Json settings;
    // The server answers appends normally but keeps none of the bytes; a null value, set further
    // down, lifts the restriction.
    settings["take"] = 0;
    server.SetRecordingSettings(settings);
    auto recorder = MakeRecorder();
    Add(*recorder, KeyFrame(), 0);
    Add(*recorder, DeltaFrame(), 3000);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Appends() == 1; }));
    const std::vector<std::chrono::milliseconds> steps{ 2s, 4s, 8s, 16s, 30s, 30s };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == i + 1; })) << i;
        EXPECT_EQ(Waits().back(), steps[i]) << i;
        // Stopping 1 ms short shows that the recorder waits the full step, and the last
        // millisecond then triggers exactly one more append.
        Advance(steps[i] - 1ms);
        EXPECT_EQ(Appends(), int(i + 1)) << "retried early: " << i;
        Advance(1ms);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Appends() == int(i + 2); })) << i;
    }

    // Progress, then nothing taken again: the wait starts over at 2 s.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == steps.size() + 1; }));
    settings["take"] = nullptr;
    server.SetRecordingSettings(settings);
    Advance(30s);
    // The progress must have happened before the server goes back to taking nothing, or the step
    // would not have been reset.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Recordings()[0]["size"].get<qint64>() > 0; }));
    settings["take"] = 0;
    server.SetRecordingSettings(settings);
    Add(*recorder, KeyFrame(), 6000); // closes a fragment: new bytes to send
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == steps.size() + 2; }));
    EXPECT_EQ(Waits().back(), 2s);

    settings["take"] = nullptr;
    server.SetRecordingSettings(settings);
    Advance(2s);
    OstrelTest::Run(recorder->DisposeAsync());
    const DevServer::Json list = Recordings();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["completed"], true);
    EXPECT_EQ(server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[0]["recordingId"].get<std::string>()))),
              Expected({ { KeyFrame(), 0 }, { DeltaFrame(), 3000 }, { KeyFrame(), 6000 } }));
}

// The server keeps only the first 100 bytes of one append. The recorder must go on from byte 100,
// neither repeating nor losing any, which the byte comparison at the end proves.
TEST_F(SessionRecorderTest, APartialTakeResumesAtTheServersSize)
{
    DevServer::Json settings;
    settings["take"] = 100;
    settings["takeCount"] = 1;
    server.SetRecordingSettings(settings);
    auto recorder = MakeRecorder();
    const QList<std::pair<QByteArray, std::uint32_t>> frames{ { KeyFrame(), 0 }, { DeltaFrame(5000), 3000 } };
    for (const auto& [data, timestamp] : frames)
        Add(*recorder, data, timestamp);
    OstrelTest::Run(recorder->DisposeAsync());

    const DevServer::Json list = Recordings();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["completed"], true);
    EXPECT_GE(list[0]["appends"].get<int>(), 2);
    EXPECT_EQ(server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[0]["recordingId"].get<std::string>()))),
              Expected(frames));
    // No backoff appears because a partial take is progress. The clock never moves, so the 10 s
    // cannot run out: disposal ends because the upload is done.
    EXPECT_EQ(Waits(), std::vector<std::chrono::milliseconds>{ 10s }); // disposal's limit only
}

// A delay named by the server is followed to the millisecond and does not count as a backoff
// attempt.
TEST_F(SessionRecorderTest, RetryAfterIsWaitedExactlyAndLeavesTheBackoffStep)
{
    DevServer::Json rule;
    rule["method"] = "POST";
    rule["path"] = RecordingsPath().toStdString();
    rule["status"] = 503;
    rule["retryAfter"] = 5;
    Failure(rule);
    auto recorder = MakeRecorder();
    Add(*recorder, KeyFrame(), 0);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == 1; }));
    EXPECT_EQ(Waits().back(), 5s);
    Advance(4999ms);
    // One millisecond early, the POST has not been repeated and no recording exists.
    EXPECT_TRUE(Recordings().empty());

    DevServer::Json settings;
    // Prepared before the last millisecond passes, so that the first append after the creation is
    // the one that stores nothing.
    settings["take"] = 0;
    settings["takeCount"] = 1;
    server.SetRecordingSettings(settings);
    Advance(1ms);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == 2; }));
    // Had the 503 counted as an attempt, this wait would be the second step, 4 s.
    EXPECT_EQ(Waits().back(), 2s); // the first step still
    Advance(2s);
    OstrelTest::Run(recorder->DisposeAsync());
    ASSERT_EQ(Recordings().size(), 1u);
    EXPECT_EQ(Recordings()[0]["completed"], true);
}

// Several screens can be refused at about the same time, but the user of the recorder is told
// once, and the refusal holds for the whole recorder.
TEST_F(SessionRecorderTest, ARefusalInterruptsOnceAndStopsRecording)
{
    DevServer::Json settings;
    settings["refuse"] = true;
    server.SetRecordingSettings(settings);
    auto recorder = MakeRecorder();
    Add(*recorder, KeyFrame(), 0, 0);
    Add(*recorder, KeyFrame(), 0, 1);
    Add(*recorder, KeyFrame(), 0, 2);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return interrupted > 0; }));
    // Let every refused part come back.
    OstrelTest::WaitUntil([] { return false; }, 300ms);
    EXPECT_EQ(interrupted, 1);

    settings["refuse"] = false;
    server.SetRecordingSettings(settings);
    // A screen not seen before, with a server that would now accept it: still nothing is recorded.
    Add(*recorder, KeyFrame(), 3000, 3);
    Add(*recorder, DeltaFrame(), 6000, 3);
    OstrelTest::Run(recorder->DisposeAsync());
    EXPECT_EQ(interrupted, 1);
    EXPECT_TRUE(Recordings().empty());
}

TEST_F(SessionRecorderTest, DisposalGivesAnUnreachableServerTenSeconds)
{
    DevServer::Json rule;
    rule["method"] = "POST";
    rule["path"] = RecordingsPath().toStdString();
    rule["status"] = 503;
    // High enough to cover every retry, so the server stays unavailable for the whole test.
    rule["count"] = 1000;
    Failure(rule);
    auto recorder = MakeRecorder();
    Add(*recorder, KeyFrame(), 0);
    Add(*recorder, DeltaFrame(), 3000);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return Waits().size() == 1; }));

    bool disposed = false;
    // Started without waiting for it, because the clock must be moved while the disposal is
    // pending. The pointers are parameters and not captures: the coroutine keeps its own copy of
    // parameters, while captures would go with the temporary lambda at the end of this statement.
    auto disposal = [](SessionRecorder* r, bool* done) -> QCoro::Task<void> {
        co_await r->DisposeAsync();
        *done = true;
    }(recorder.get(), &disposed);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] {
        const auto waits = Waits();
        // No backoff step is 10 s long (2, 4, 8, 16, 30), so this value can only be the disposal's
        // limit.
        return std::find(waits.begin(), waits.end(), 10s) != waits.end();
    }));
    // A retry also falls due in this span and fails again; the disposal has to stay pending
    // regardless.
    Advance(9999ms);
    OstrelTest::WaitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(disposed);
    Advance(1ms);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return disposed; }));
    EXPECT_TRUE(Recordings().empty());
    // A server that cannot be reached is not a refusal, so no interruption is signalled even
    // though the recording is lost.
    EXPECT_EQ(interrupted, 0);
}

// Changed parameter sets cannot go on in the same file, so the part is completed. The frame that
// brings them is a key frame and opens the next part itself, with no request to the peer.
TEST_F(SessionRecorderTest, NewParametersCompleteThePartAndOpenTheNextWithThatFrame)
{
    auto recorder = MakeRecorder();
    const QList<std::pair<QByteArray, std::uint32_t>> first{ { KeyFrame(4), 0 }, { DeltaFrame(), 3000 }, { DeltaFrame(), 6000 } };
    const QList<std::pair<QByteArray, std::uint32_t>> second{ { KeyFrame(8), 9000 }, { DeltaFrame(), 12000 } };
    for (const auto& [data, timestamp] : first + second)
        Add(*recorder, data, timestamp);
    OstrelTest::Run(recorder->DisposeAsync());

    const DevServer::Json list = Recordings();
    ASSERT_EQ(list.size(), 2u);
    // The server lists the parts in the order they were opened, so the index is that of the part.
    const auto bytesOf = [&](int i) {
        return server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[i]["recordingId"].get<std::string>())));
    };
    EXPECT_EQ(list[0]["width"], 64);
    EXPECT_EQ(list[0]["completed"], true);
    EXPECT_EQ(list[0]["durationMilliseconds"], 100); // 9000 ticks: the last one closed with 3000
    EXPECT_EQ(bytesOf(0), Expected(first));
    EXPECT_EQ(list[1]["width"], 128);
    EXPECT_EQ(list[1]["completed"], true);
    EXPECT_EQ(bytesOf(1), Expected(second));
    EXPECT_TRUE(keyFrameRequests.empty());
}

// A key frame whose parameters cannot be stored ends the current part like any other change, but
// the recorder must then wait for a usable one.
TEST_F(SessionRecorderTest, AParameterSetTooLongForTheFileEndsThePartAndStartsNone)
{
    auto recorder = MakeRecorder();
    // 65,536 bytes: one past what the file's 16-bit length can give.
    const QByteArray sps = SpsOf(4);
    // The valid parameter set is padded to exactly 65536 bytes, where 16 bits reach only 65535.
    const QByteArray hostile = AnnexB({ sps + QByteArray(65536 - sps.size(), '\x55'), Pps, QByteArray::fromHex("65888421") });
    const QList<std::pair<QByteArray, std::uint32_t>> first{ { KeyFrame(4), 0 }, { DeltaFrame(), 3000 } };
    const QList<std::pair<QByteArray, std::uint32_t>> second{ { KeyFrame(8), 12000 }, { DeltaFrame(), 15000 } };
    for (const auto& [data, timestamp] : first)
        Add(*recorder, data, timestamp);
    Add(*recorder, hostile, 6000);
    // With no part open, this delta frame has nowhere to go and must not appear in either
    // recording.
    Add(*recorder, DeltaFrame(), 9000);
    for (const auto& [data, timestamp] : second)
        Add(*recorder, data, timestamp);
    OstrelTest::Run(recorder->DisposeAsync());

    // The hostile frame closed the first part; the next holds only the stream
    // that a usable key frame started.
    const DevServer::Json list = Recordings();
    ASSERT_EQ(list.size(), 2u);
    const auto bytesOf = [&](int i) {
        return server.RecordingBytes(QUuid::fromString(QString::fromStdString(list[i]["recordingId"].get<std::string>())));
    };
    EXPECT_EQ(list[0]["completed"], true);
    EXPECT_EQ(bytesOf(0), Expected(first));
    EXPECT_EQ(list[1]["width"], 128);
    EXPECT_EQ(list[1]["completed"], true);
    // The second part starts at 12000: neither the oversized frame at 6000 nor the delta at 9000
    // is in it.
    EXPECT_EQ(bytesOf(1), Expected(second));
}
