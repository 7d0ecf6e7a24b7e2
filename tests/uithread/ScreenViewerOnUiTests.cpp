// The screen viewer's events through its UI-thread adapter: raised on other
// threads by the real viewer (on a scripted peer against the development
// server in this process), received on the UI thread in order, pointer
// positions and images ahead; the newest image of each screen.
#include "Received.h"

#include "screenviewer/ViewerFixture.h"

#include "App/Ostrel.App.Core/UiThread/ScreenViewerOnUi.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

using namespace ViewerTest;
using namespace Ostrel::Contracts::Screen;
using Ostrel::App::Core::ScreenViewerOnUi;
using Ostrel::App::Core::Realtime::ScreenImage;
using UiThreadTest::OnAnotherThread;
using UiThreadTest::Received;

namespace {

// Each test wraps a viewer in the adapter, raises signals or delivers images, and then turns the
// event loop of the test's own thread, which plays the UI thread. What comes out is written as
// text lines into a Received and compared with the lines expected. Queued deliveries need that
// turn of the loop, so the place of WaitUntil and processEvents decides what can have arrived at
// each check. An image takes a second step: ImageReady names the screen, and the receiver fetches
// the picture with TakeImage. The pool tests follow buffers by their addresses.
class ScreenViewerOnUiTest : public ViewerFixture {
public:
    // Every signal of the adapter, one line each; the viewer argument is
    // checked against the wrapped one.
    void WatchAll(ScreenViewerOnUi& adapter, Received& received)
    {
        // A signal that names another viewer gets a prefix, so it fails the comparison of lines
        // instead of passing unnoticed. The adapter is held by reference and asked for its viewer
        // at each delivery.
        const auto of = [this, &adapter](IScreenSession* viewer, const QString& line) {
            return viewer == adapter.Viewer() ? line : QStringLiteral("other viewer: ") + line;
        };
        // The state goes in as its number: Connected gives "state 2" and Closed "state 5".
        received.Watch(&adapter, &ScreenViewerOnUi::StateChanged, [of](IScreenSession* v, PeerState state) {
            return of(v, QStringLiteral("state %1").arg(int(state)));
        });
        // Index and size make up the line, so two screens read "layout 0:1920x1080 1:1280x1024";
        // position and the last flag are left out.
        received.Watch(&adapter, &ScreenViewerOnUi::LayoutChanged, [of](IScreenSession* v, const QList<ScreenInfo>& screens) {
            QStringList sizes;
            for (const auto& screen : screens)
                sizes.append(QStringLiteral("%1:%2x%3").arg(screen.Index).arg(screen.Width).arg(screen.Height));
            return of(v, QStringLiteral("layout ") + sizes.join(u' '));
        });
        received.Watch(&adapter, &ScreenViewerOnUi::PointerMoved, [of](IScreenSession* v, const PointerPosition& p) {
            return of(v, QStringLiteral("pointer %1,%2 #%3").arg(p.X).arg(p.Y).arg(p.Sequence));
        });
        // The pixel bytes are written in hex because they need not be printable: 01 02 03 ff
        // becomes "010203ff".
        received.Watch(&adapter, &ScreenViewerOnUi::PointerShapeChanged, [of](IScreenSession* v, const PointerShape& s) {
            return of(v, QStringLiteral("shape %1x%2 %3").arg(s.Width).arg(s.Height).arg(QString::fromLatin1(s.Bgra.toHex())));
        });
        received.Watch(&adapter, &ScreenViewerOnUi::ClipboardReceived, [of](IScreenSession* v, const QString& text) {
            return of(v, QStringLiteral("clipboard ") + text);
        });
        received.Watch(&adapter, &ScreenViewerOnUi::ClipboardImageReceived, [of](IScreenSession* v, const QByteArray& png) {
            return of(v, QStringLiteral("clipboard image ") + QString::fromLatin1(png));
        });
        received.Watch(&adapter, &ScreenViewerOnUi::ClipboardFilesAnnounced, [of](IScreenSession* v, const QList<QUuid>& ids) {
            return of(v, QStringLiteral("files %1").arg(ids.size()));
        });
        // Without an error the code is empty and the line ends after the screen number and a
        // space.
        received.Watch(&adapter, &ScreenViewerOnUi::ResolutionChanged, [of](IScreenSession* v, const ResolutionResult& r) {
            return of(v, QStringLiteral("resolution %1 %2").arg(r.Screen).arg(r.Error ? r.Error->Code : QString()));
        });
        // The signal carries a screen number and no picture, so the line can be written only by
        // taking the image here. An empty result gets a line of its own, which makes a second
        // ImageReady for one image visible in the comparison.
        received.Watch(&adapter, &ScreenViewerOnUi::ImageReady, [of, &adapter](IScreenSession* v, int screen) {
            const std::optional<ScreenImage> image = adapter.TakeImage(screen);
            if (!image)
                return of(v, QStringLiteral("image %1 taken before").arg(screen));
            return of(v, QStringLiteral("image %1 %2x%3 %4").arg(image->Screen).arg(image->Image.Width).arg(image->Image.Height)
                             .arg(QString::fromLatin1(image->Image.Bgra)));
        });
        received.Watch(&adapter, &ScreenViewerOnUi::RecordingInterrupted, [of](IScreenSession* v) {
            return of(v, QStringLiteral("recording interrupted"));
        });
    }

    // Raises every signal of the viewer once, as its other threads do; what
    // arrives, the pointer and the image at render priority first.
    static QStringList RaiseAll(ScreenViewer* viewer)
    {
        // The order here is not the order of the list returned: the pointer is raised third and
        // the image ninth, yet they are expected first and second. The other lines keep the order
        // of their emits.
        emit viewer->StateChanged(viewer, PeerState::Connected);
        emit viewer->LayoutChanged(viewer, { ScreenInfo { 0, 0, 0, 1920, 1080, true }, ScreenInfo { 1, 1920, 0, 1280, 1024, false } });
        emit viewer->PointerMoved(viewer, PointerPosition { 10, 20, 1920, 1080, true, 7, 0 });
        emit viewer->PointerShapeChanged(viewer, PointerShape { 1, 1, 0, 0, QByteArray("\x01\x02\x03\xff", 4) });
        emit viewer->ClipboardReceived(viewer, QStringLiteral("copied <b>text</b>"));
        emit viewer->ClipboardImageReceived(viewer, QByteArray("png"));
        emit viewer->ClipboardFilesAnnounced(viewer, { QUuid::createUuid(), QUuid::createUuid() });
        ResolutionResult resolution;
        resolution.Screen = 1;
        resolution.Error = Ostrel::Contracts::Texts::CodedText { QStringLiteral("resolution_refused"), QStringLiteral("No") };
        emit viewer->ResolutionChanged(viewer, resolution);
        // Raised directly and not through DeliverImage, with a buffer that was not rented from the
        // viewer. Its six bytes are text for the line to show; a real 2x1 BGRA picture would take
        // eight.
        ScreenImage image;
        image.Screen = 1;
        image.Image.Width = 2;
        image.Image.Height = 1;
        image.Image.Bgra = QByteArray("pixels");
        emit viewer->ImageReady(viewer, image);
        emit viewer->RecordingInterrupted(viewer);
        // A second StateChanged at the very end shows that two signals of one kind stay apart and
        // keep their places around the others.
        emit viewer->StateChanged(viewer, PeerState::Closed);
        return {
            QStringLiteral("pointer 10,20 #7"), QStringLiteral("image 1 2x1 pixels"),
            QStringLiteral("state 2"), QStringLiteral("layout 0:1920x1080 1:1280x1024"),
            QStringLiteral("shape 1x1 010203ff"), QStringLiteral("clipboard copied <b>text</b>"),
            QStringLiteral("clipboard image png"), QStringLiteral("files 2"),
            QStringLiteral("resolution 1 resolution_refused"),
            QStringLiteral("recording interrupted"), QStringLiteral("state 5"),
        };
    }
};

TEST_F(ScreenViewerOnUiTest, RequiresAViewer)
{
    // A null viewer must be refused in the constructor, with an argument error that names the
    // parameter.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { ScreenViewerOnUi adapter(nullptr); }), QStringLiteral("viewer"));
}

TEST_F(ScreenViewerOnUiTest, EverySignalFromAnotherThreadArrivesOnTheUiThreadWithItsArguments)
{
    // Declared in this order so that they are destroyed in reverse: the receiver, then the
    // adapter, then the viewer that the adapter points to.
    auto viewer = MakeViewer();
    ScreenViewerOnUi adapter(viewer.get());
    Received received;
    WatchAll(adapter, received);

    QStringList expected;
    // The helper joins its thread, so all the signals are raised before the event loop turns. The
    // exact order depends on that: a pointer position can overtake only what is still waiting.
    OnAnotherThread([&] { expected = RaiseAll(viewer.get()); });
    EXPECT_EQ(received.Count(), 0); // nothing ran on the raising thread
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= expected.size(); }));
    EXPECT_EQ(received.Lines(), expected);
    EXPECT_EQ(received.OffThread(), 0);
    // Compared with a literal, because an empty or shortened list from RaiseAll would satisfy the
    // checks above. Ten signals and the second StateChanged make 11.
    ASSERT_EQ(expected.size(), 11); // every signal of the viewer, StateChanged twice
}

TEST_F(ScreenViewerOnUiTest, TheUiThreadsOwnSignalsRunAtOnceUnlessOthersAreOnTheirWay)
{
    auto viewer = MakeViewer();
    ScreenViewerOnUi adapter(viewer.get());
    Received received;
    WatchAll(adapter, received);
    ScreenViewer* v = viewer.get();

    // With nothing waiting, the slot runs inside the emit; the line is there before any turn of
    // the event loop.
    emit v->ClipboardReceived(v, QStringLiteral("at once"));
    EXPECT_EQ(received.Lines(), QStringList { QStringLiteral("clipboard at once") });

    // The thread has ended by the next line but its delivery still waits for the event loop.
    // Running the next signal at once would put "after it" ahead of "from the peer".
    OnAnotherThread([&] { emit v->ClipboardReceived(v, QStringLiteral("from the peer")); });
    emit v->ClipboardReceived(v, QStringLiteral("after it"));
    EXPECT_EQ(received.Count(), 1); // queued behind the other thread's
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 3; }));
    EXPECT_EQ(received.Lines(), (QStringList { QStringLiteral("clipboard at once"), QStringLiteral("clipboard from the peer"),
                                    QStringLiteral("clipboard after it") }));
}

TEST_F(ScreenViewerOnUiTest, TheStartedViewersPeerEventsArriveOnTheUiThread)
{
    auto viewer = StartedViewer();
    // Attached after the viewer's start but before the scripted peer says anything, so none of the
    // events below can be missed.
    ScreenViewerOnUi adapter(viewer.get());
    Received received;
    WatchAll(adapter, received);

    peer->State(PeerState::Connected);
    peer->Message(QStringLiteral("screen-feedback"),
        R"({"v":1,"t":"layout","screens":[{"i":0,"x":0,"y":0,"w":1920,"h":1080,"p":1},{"i":1,"x":1920,"y":0,"w":1280,"h":1024,"p":0}]})");
    // Sequence number 3 in the message comes back as the "#3" of the line.
    peer->Message(QStringLiteral("pointer-motion"),
        R"({"v":1,"t":"pos","x":30,"y":40,"w":1920,"h":1080,"vis":1,"s":3,"i":0})");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 3; })) << received.Lines().join(u'|').toStdString();
    // The position may overtake the others.
    QStringList lines = received.Lines();
    // Exactly one pointer line must be taken out, wherever it stands; the two that remain must
    // then be in order.
    EXPECT_EQ(lines.removeAll(QStringLiteral("pointer 30,40 #3")), 1);
    EXPECT_EQ(lines, (QStringList { QStringLiteral("state 2"), QStringLiteral("layout 0:1920x1080 1:1280x1024") }));
    EXPECT_EQ(received.OffThread(), 0);
    // Comes after the last look at the lines, so nothing that disposal raises can get into them.
    Dispose(*viewer);
}

TEST_F(ScreenViewerOnUiTest, AnImageNobodyTakesGoesBackToTheViewersPoolWithTheAdapter)
{
    auto viewer = MakeViewer();
    auto adapter = std::make_unique<ScreenViewerOnUi>(viewer.get());
    ScreenImage image;
    image.Image.Bgra = viewer->Rent(64);
    // The address alone is kept, for comparing and not for reading. constData is used because
    // data() could detach a shared array and give the address of a copy.
    const char* const pixels = image.Image.Bgra.constData();
    OnAnotherThread([&] { EXPECT_TRUE(viewer->DeliverImage(image)); });
    // Drops the test's own share of the buffer, so that it does not keep the pixels in use when
    // the adapter gives them back.
    image = {};
    // ImageReady has no receiver here, so the image stays untaken in the adapter until the adapter
    // goes.
    QCoreApplication::processEvents();
    adapter.reset();
    // The same address again means that the buffer came back through the pool.
    EXPECT_EQ(viewer->Rent(64).constData(), pixels);

    // A taken image is the taker's to give back.
    adapter = std::make_unique<ScreenViewerOnUi>(viewer.get());
    QObject view;
    std::optional<ScreenImage> shown;
    QObject::connect(adapter.get(), &ScreenViewerOnUi::ImageReady, &view,
        [&](IScreenSession*, int screen) { shown = adapter->TakeImage(screen); });
    image.Image.Bgra = viewer->Rent(64);
    // This time the test keeps its share in the variable. The buffer therefore stays allocated,
    // and a new one cannot land on its address and confuse the last check.
    OnAnotherThread([&] { EXPECT_TRUE(viewer->DeliverImage(image)); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown);
    // Equal addresses show that the pixels were handed over without a copy.
    EXPECT_EQ(shown->Image.Bgra.constData(), image.Image.Bgra.constData());
    adapter.reset();
    // The adapter no longer had this image when it went, so the pool must offer some other buffer.
    EXPECT_NE(viewer->Rent(64).constData(), image.Image.Bgra.constData());
}

TEST_F(ScreenViewerOnUiTest, TenImagesBeforeTheUiThreadTurnsGiveOneImageReadyOfTheTenthAndNineBuffersBack)
{
    auto viewer = MakeViewer();
    ScreenViewerOnUi adapter(viewer.get());
    QObject view;
    QList<int> shown;
    // The width serves as the image's number, so the list shows which images were taken and in
    // what order.
    QObject::connect(&adapter, &ScreenViewerOnUi::ImageReady, &view, [&](IScreenSession*, int screen) {
        if (auto image = adapter.TakeImage(screen))
            shown.append(image->Image.Width);
    });
    // Copies that keep every raised buffer alive, so that no new one takes
    // a freed one's place.
    std::vector<QByteArray> buffers;
    // Delivers images numbered from `from` upwards on another thread and joins it. The whole burst
    // is in before the event loop turns, and the vector can be read afterwards without a lock.
    const auto raise = [&](int screen, int from, int count) {
        OnAnotherThread([&] {
            for (int i = from; i < from + count; ++i) {
                ScreenImage image;
                image.Screen = screen;
                image.Image.Width = i;
                image.Image.Bgra = QByteArray(16, char(i));
                buffers.push_back(image.Image.Bgra);
                viewer->DeliverImage(image);
            }
        });
    };

    raise(0, 1, 10);
    raise(2, 50, 1);
    QCoreApplication::processEvents();
    // Each screen on its own: a burst on one does not hold the other back.
    EXPECT_EQ(shown, (QList<int> { 10, 50 }));
    // Ten deliveries on screen 0 less the one shown leave nine skipped; the single image of screen
    // 2 adds none.
    EXPECT_EQ(viewer->SkippedFrames(), 9);
    // Of the nine given back the pool keeps eight.
    std::vector<QByteArray> rented;
    int pooled = 0;
    // The rented buffers are all held, so the pool cannot hand out one of them twice. The search
    // covers the first nine raised, since the tenth was shown. With eight in the pool, the ninth
    // rental matches none of them.
    for (int i = 0; i < 9; ++i) {
        rented.push_back(viewer->Rent(16));
        const char* data = rented.back().constData();
        if (std::any_of(buffers.begin(), buffers.begin() + 9, [data](const QByteArray& b) { return b.constData() == data; }))
            ++pooled;
    }
    EXPECT_EQ(pooled, ScreenViewer::PoolLimit);

    // Once taken, the next image posts again; one of a fifth screen goes back.
    raise(0, 100, 1);
    // Screen index 4 gives no line, and its image counts as skipped: 9 before, 10 now.
    raise(4, 200, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (QList<int> { 10, 50, 100 }));
    EXPECT_EQ(viewer->SkippedFrames(), 10);
}

TEST_F(ScreenViewerOnUiTest, NothingArrivesAfterTheAdapterIsDestroyed)
{
    auto viewer = MakeViewer();
    ScreenViewer* v = viewer.get();
    Received received;

    // Deliveries on their way when the adapter goes are dropped.
    auto adapter = std::make_unique<ScreenViewerOnUi>(v);
    WatchAll(*adapter, received);
    // Everything is queued and nothing delivered when this returns, because the event loop has not
    // turned yet.
    OnAnotherThread([&] { RaiseAll(v); });
    adapter.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), 0);

    // A peer thread that keeps raising while the adapter goes.
    adapter = std::make_unique<ScreenViewerOnUi>(v);
    WatchAll(*adapter, received);
    std::atomic<bool> stop { false };
    // Counts the emits and also supplies the sequence number of each position.
    std::atomic<int> raised { 0 };
    std::thread peerThread([&] {
        while (!stop) {
            emit v->PointerMoved(v, PointerPosition { 1, 2, 3, 4, true, raised.fetch_add(1), 0 });
            std::this_thread::yield();
        }
    });
    // Fifty arrivals prove that deliveries are flowing when the adapter goes. EXPECT and not
    // ASSERT: leaving the test here would destroy a running std::thread, which ends the program.
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return received.Count() >= 50; }));
    adapter.reset();
    // Lines are added on this thread, so none can slip in between the adapter's end and this
    // count.
    const qsizetype atDestruction = received.Count();
    const int raisedAtDestruction = raised.load();
    // Turns the event loop while a thousand more positions are raised. The result is ignored
    // because a slow machine that reaches the two seconds has merely raised fewer.
    OstrelTest::WaitUntil([&] { return raised.load() > raisedAtDestruction + 1000; }, std::chrono::seconds(2));
    // Must be set before the join, which would otherwise wait forever; the join in turn must come
    // before the viewer is destroyed.
    stop = true;
    peerThread.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.Count(), atDestruction);
    EXPECT_EQ(received.OffThread(), 0);
}

} // namespace
