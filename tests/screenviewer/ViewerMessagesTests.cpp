// What a started screen viewer does with the agent's messages, and what its
// commands send, on a scripted peer.
#include "ViewerFixture.h"

#include "contracts/Screen/ClipboardFilesProtocol.h"
#include "contracts/Screen/ClipboardImageProtocol.h"
#include "contracts/Screen/ClipboardProtocol.h"
#include "contracts/Files/FileControlTypes.h"
#include "contracts/Files/FileTransferProtocol.h"
#include "transport/Files/FileTransferEngine.h"

#include <QBuffer>
#include <QImage>

#include <set>

using namespace ViewerTest;
using namespace Ostrel::Contracts::Screen;
using Ostrel::App::Core::Realtime::ScreenImage;

namespace {

// These are the labels of the two channels the tests name most; the pointer and file channels are
// written out where they are used.
const QString Feedback = QStringLiteral("screen-feedback");
const QString Input = QStringLiteral("input-reliable");

// Takes the screens as comma-joined objects without brackets. Extra keys go in after the list, so
// extra has to start with its own comma: ,"res":1 gives ..."screens":[{...}],"res":1}.
QByteArray Layout(const QByteArray& screens, const QByteArray& extra = {})
{
    return R"({"v":1,"t":"layout","screens":[)" + screens + "]" + extra + "}";
}
const QByteArray Screen0 = R"({"i":0,"x":0,"y":0,"w":1920,"h":1080,"p":1})";
// Sits right of Screen0: its x of 1920 is where the width of the first ends. Tests take it out of
// a layout to make a screen go away.
const QByteArray Screen1 = R"({"i":1,"x":1920,"y":0,"w":1280,"h":1024,"p":0})";

// Builds a pointer message in which the screen (i), the sequence (s) and x vary. The
// stale-position tests depend on i and s alone.
QByteArray Position(int screen, qint64 sequence, int x = 10)
{
    return R"({"v":1,"t":"pos","x":)" + QByteArray::number(x) + R"(,"y":20,"w":1920,"h":1080,"vis":1,"s":)"
        + QByteArray::number(sequence) + R"(,"i":)" + QByteArray::number(screen) + "}";
}

// Gives the smallest shape that can be sent: 1 by 1, hot spot at 0,0, and four bytes of pixel
// data, packed and then put in Base64 so that they fit in JSON.
QByteArray Shape()
{
    // One pixel, zlib-packed: qCompress puts four bytes of length first.
    const QByteArray packed = qCompress(QByteArray("\x01\x02\x03\xff", 4)).mid(4).toBase64();
    return R"({"v":1,"t":"shape","w":1,"h":1,"hx":0,"hy":0,"px":")" + packed + "\"}";
}

// Encodes a real image, so the bytes that come out of the viewer can be compared whole with those
// that went in. The buffer writes straight into bytes and must be open before save.
QByteArray Png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every event of a viewer, counted by name.
struct Events {
    // Direct connections run each handler on the thread that raises the event, so a test can read
    // the counts as soon as the delivering call returns. The handlers capture this, so the object
    // must stay where it was built; the fixture therefore constructs it in place.
    explicit Events(ScreenViewer& viewer)
    {
        QObject::connect(&viewer, &ScreenViewer::LayoutChanged, &viewer,
                         [this](IScreenSession*, const QList<ScreenInfo>& s) { Note("layout"); screens = s; },
                         Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::PointerMoved, &viewer,
                         [this](IScreenSession*, const PointerPosition& p) {
                             // Note takes the mutex and lets it go before the lock below takes it
                             // again. The mutex is not recursive, so calling Note with it held
                             // would deadlock.
                             Note("pointer");
                             std::lock_guard lock(mutex);
                             positions.push_back(p);
                         },
                         Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::PointerShapeChanged, &viewer,
                         [this](IScreenSession*, const PointerShape&) { Note("shape"); }, Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::ClipboardReceived, &viewer,
                         [this](IScreenSession*, const QString& t) { Note("clipboard"); text = t; }, Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::ClipboardImageReceived, &viewer,
                         [this](IScreenSession*, const QByteArray& p) { Note("clipboard-image"); png = p; },
                         Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::ClipboardFilesAnnounced, &viewer,
                         [this](IScreenSession*, const QList<QUuid>& i) { Note("clipboard-files"); ids = i; },
                         Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::ResolutionChanged, &viewer,
                         [this](IScreenSession*, const ResolutionResult&) { Note("resolution"); }, Qt::DirectConnection);
        QObject::connect(&viewer, &ScreenViewer::StateChanged, &viewer,
                         [this](IScreenSession* sender, Transport::PeerState) {
                             Note("state");
                             // Reads the route from inside the event, which shows whether the
                             // viewer had already updated it when it told its listeners. A later
                             // state overwrites the value.
                             routeAtState = static_cast<ScreenViewer*>(sender)->Route();
                         },
                         Qt::DirectConnection);
    }
    void Note(const char* name)
    {
        std::lock_guard lock(mutex);
        names.append(QString::fromLatin1(name));
    }
    // Returns a copy made under the lock, so a caller can keep and slice it while more events
    // arrive.
    QStringList Names()
    {
        std::lock_guard lock(mutex);
        return names;
    }

    // Guards names and positions, the two lists that the concurrent test appends to from four
    // threads.
    std::mutex mutex;
    QStringList names;
    QList<ScreenInfo> screens;
    std::vector<PointerPosition> positions;
    QString text;
    QByteArray png;
    QList<QUuid> ids;
    // Stays empty until a first state event; after that it holds what Route() gave during the
    // latest one.
    std::optional<QString> routeAtState;
};

class ViewerMessages : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // A fatal assertion in the base SetUp leaves that function only, so without this check the
        // viewer would be started on a half-built fixture.
        if (HasFatalFailure())
            return;
        viewer = StartedViewer();
        viewerToDispose = viewer.get();
        // Attached after the start, so events raised while starting are not counted.
        events.emplace(*viewer);
        // Drops what the start itself sent, so each test sees just the traffic it causes.
        peer->Clear();
    }

    std::unique_ptr<ScreenViewer> viewer;
    std::optional<Events> events;
};

} // namespace

// One viewer takes every row in order and its state builds up. The resolutions row needs the
// layout row before it, whose "res":1 is what lets ResolutionsOf answer. Moving rows can therefore
// break later ones.
TEST_F(ViewerMessages, DispatchGoesByLabelThenKind)
{
    // Used twice: once on its own channel, where it is raised, and once on the pointer channel,
    // where it is not. The bytes are the same, so the label alone makes the difference.
    const QByteArray clipboard = R"({"v":1,"t":"clipboard","text":"copied <b>text</b>"})";
    const QByteArray files = ClipboardFilesProtocol::Format({ QUuid::createUuid() })->toUtf8();
    struct Case {
        const char* label;
        QByteArray bytes;
        const char* event; // the event raised, or "" for none
        std::function<bool(ScreenViewer&)> effect; // what else changed
    };
    // The misplaced positions carry sequences 2 and 3, both newer than the 1 accepted earlier, so
    // they cannot be missing merely because they were stale.
    const std::vector<Case> cases = {
        { "screen-feedback", R"({"v":1,"t":"unavailable","code":"screen_locked","reason":"Locked"})", "",
          [](ScreenViewer& v) { return v.Unavailable() && v.Unavailable()->Code == QStringLiteral("screen_locked"); } },
        { "screen-feedback", R"({"v":1,"t":"rate","bps":2500000,"fps":30})", "",
          [](ScreenViewer& v) { return v.Rate() == std::optional<SenderRate>(SenderRate { 2500000, 30 }); } },
        { "screen-feedback", R"({"v":1,"t":"pong","id":1,"clocks":[]})", "", nullptr },
        { "screen-feedback", Layout(Screen0, R"(,"res":1)"), "layout",
          [](ScreenViewer& v) { return v.Screens().size() == 1 && v.SupportsResolution(); } },
        { "screen-feedback", R"({"v":1,"t":"resolutions","s":0,"w":1920,"h":1080,"m":[[1280,720]]})", "",
          [](ScreenViewer& v) { return v.ResolutionsOf(0) && v.ResolutionsOf(0)->Modes.size() == 1; } },
        { "screen-feedback", R"({"v":1,"t":"resolution-done","s":0,"w":1280,"h":720})", "resolution", nullptr },
        { "screen-feedback", R"({"v":1,"t":"resolution-failed","s":0,"code":"resolution_refused","reason":"No"})",
          "resolution", nullptr },
        { "pointer-motion", Position(0, 1), "pointer", nullptr },
        { "pointer-shape", Shape(), "shape", [](ScreenViewer& v) { return v.PointerShapeReceived(); } },
        { "input-reliable", clipboard, "clipboard", nullptr },
        { "input-reliable", files, "clipboard-files", nullptr },
        // A kind on another channel than its own, or on a channel nobody reads.
        { "pointer-motion", clipboard, "", nullptr },
        { "screen-feedback", Position(0, 2), "", nullptr },
        { "input-motion", Layout(Screen1), "", nullptr },
        { "pointer-shape", Position(0, 3), "", nullptr },
        { "input-reliable", R"({"v":2,"t":"clipboard","text":"a"})", "", nullptr },
        { "screen-feedback", "not json", "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.bytes.left(60).toStdString());
        const qsizetype before = events->Names().size();
        peer->Message(QString::fromLatin1(c.label), c.bytes);
        // Cuts off the events of earlier rows. Comparing the whole remainder also catches a
        // message that raises a second, unexpected event.
        const QStringList raised = events->Names().mid(before);
        // An empty event name starts with the terminating zero, so the condition is false and an
        // empty list is expected.
        EXPECT_EQ(raised, *c.event ? QStringList { QString::fromLatin1(c.event) } : QStringList {});
        // A row with nullptr makes an empty function, which tests as false, and has no further
        // effect to check.
        if (c.effect)
            EXPECT_TRUE(c.effect(*viewer));
    }
    // The text arrives with its tags untouched. It also shows that the later version 2 message,
    // with the text "a", did not replace it.
    EXPECT_EQ(events->text, QStringLiteral("copied <b>text</b>"));
    EXPECT_EQ(events->ids.size(), 1);
}

TEST_F(ViewerMessages, AClipboardImageIsRaisedOnceComplete)
{
    const QByteArray png = Png();
    const auto messages = ClipboardImageProtocol::Format(png);
    ASSERT_TRUE(messages);
    for (const QString& message : *messages)
        peer->Message(Input, message.toUtf8());
    // One event for the whole image, however many messages Format split it into, and none for the
    // parts before the last.
    EXPECT_EQ(events->Names(), QStringList { QStringLiteral("clipboard-image") });
    EXPECT_EQ(events->png, png);
}

TEST_F(ViewerMessages, ClipboardMessagesAreIgnoredWhileControlIsOff)
{
    // Control gates the incoming direction too: text, file and image messages are each sent here
    // and none may raise an event.
    viewer->SetControl(false);
    peer->Message(Input, R"({"v":1,"t":"clipboard","text":"x"})");
    peer->Message(Input, ClipboardFilesProtocol::Format({ QUuid::createUuid() })->toUtf8());
    const auto image = ClipboardImageProtocol::Format(Png());
    ASSERT_TRUE(image);
    for (const QString& message : *image)
        peer->Message(Input, message.toUtf8());
    EXPECT_TRUE(events->Names().isEmpty());
    viewer->SetControl(true);
    peer->Message(Input, R"({"v":1,"t":"clipboard","text":"x"})");
    // Exactly one event, from the message just sent. What arrived while control was off was
    // dropped, not held back for later.
    EXPECT_EQ(events->Names(), QStringList { QStringLiteral("clipboard") });
}

TEST_F(ViewerMessages, EveryLayoutResendsTheTechniciansChoicesInOrder)
{
    // The choices are made before any layout has arrived in this test. The viewer has to remember
    // them, as each layout below must bring out all five again.
    viewer->SetQuality(2);
    viewer->SetPlainBackground(false);
    viewer->SetAudio(false);
    viewer->SetControl(false);
    // The duplicate and the order are normalised: 1, 0, 1 is sent as [0,1].
    viewer->Show({ 1, 0, 1 });
    const QStringList expected {
        QStringLiteral(R"({"v":1,"t":"show","screens":[0,1]})"),
        QStringLiteral(R"({"v":1,"t":"audio","on":0})"),
        QStringLiteral(R"({"v":1,"t":"control","on":0})"),
        QStringLiteral(R"({"v":1,"t":"background","plain":0})"),
        QStringLiteral(R"({"v":1,"t":"quality","mode":"quality"})"),
    };
    struct Step {
        QByteArray layout;
        // Whether this layout raises LayoutChanged. The five messages are expected either way.
        bool changed;
    };
    // Each step builds on the one before, since a change is judged against the last layout. Step 1
    // repeats step 0 and is silent; step 5 only loses Screen1 and is raised.
    const Step steps[] = {
        { Layout(Screen0 + "," + Screen1), true },
        { Layout(Screen0 + "," + Screen1), false },
        // Clipboard files, clipboard images and resolutions alone change nothing visible.
        { Layout(Screen0 + "," + Screen1, R"(,"clipfiles":1,"clipimages":0,"res":1)"), false },
        { Layout(Screen0 + "," + Screen1, R"(,"clipfiles":1,"clipimages":0,"res":1,"guide":1)"), true },
        { Layout(Screen0 + "," + Screen1, R"(,"clipfiles":1,"clipimages":0,"res":1,"guide":1,"annot":2)"), true },
        { Layout(Screen0, R"(,"clipfiles":1,"clipimages":0,"res":1,"guide":1,"annot":2)"), true },
        { Layout(Screen0, R"(,"clipfiles":1,"clipimages":0,"res":1,"guide":1,"annot":2,"plain":1)"), true },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Removes what the previous step sent, and on the first round what the setters above sent,
        // so the count of five belongs to this layout alone.
        peer->Clear();
        const qsizetype before = events->Names().size();
        peer->Message(Feedback, steps[i].layout);
        ASSERT_EQ(peer->Sent(Feedback).size(), 5);
        // Walking both lists by position is what pins the order of the kinds.
        for (int m = 0; m < 5; ++m) {
            // The protocol's own formatting, compared by kind and value.
            const auto sent = DevServer::Json::parse(peer->Sent(Feedback)[m].toStdString());
            const auto want = DevServer::Json::parse(expected[m].toStdString());
            EXPECT_EQ(sent["t"], want["t"]) << sent.dump();
        }
        EXPECT_EQ(events->Names().size() - before, steps[i].changed ? 1 : 0);
    }
    // The last two layouts hold screen 0 alone, yet the message still names 0 and 1: the
    // technician's selection is not trimmed to the screens announced.
    EXPECT_EQ(peer->Sent(Feedback)[0], expected[0]);
    EXPECT_TRUE(viewer->SupportsClipboardFiles());
    // The key is present in the last layout with the value 0, so it is the value and not the
    // presence of the key that counts.
    EXPECT_FALSE(viewer->SupportsClipboardImages());
    EXPECT_TRUE(viewer->SupportsGuide());
    EXPECT_TRUE(viewer->SupportsPlainBackground());
    EXPECT_EQ(viewer->AnnotationLevel(), 2);
    EXPECT_EQ(events->screens.size(), 1);
}

TEST_F(ViewerMessages, StalePointerPositionsAreDroppedPerScreen)
{
    // A position passes if its sequence is above the last one passed for the same screen. On
    // screen 0, 5 passes, 3 is older, the second 5 is equal and dropped, and 6 passes. Screen 1
    // starts afresh at 1. Screen 3 accepts -7 as its first, so there is no floor at zero, and then
    // drops -9.
    const std::pair<int, qint64> arrivals[] = { { 0, 5 }, { 0, 3 }, { 0, 5 }, { 1, 1 }, { 0, 6 }, { 1, 0 }, { 1, 2 },
                                                { 3, -7 }, { 3, -9 } };
    for (const auto& [screen, sequence] : arrivals)
        peer->Message(QStringLiteral("pointer-motion"), Position(screen, sequence));
    std::vector<std::pair<int, qint64>> raised;
    for (const PointerPosition& p : events->positions)
        raised.emplace_back(p.Screen, p.Sequence);
    const std::vector<std::pair<int, qint64>> expected = { { 0, 5 }, { 1, 1 }, { 0, 6 }, { 1, 2 }, { 3, -7 } };
    EXPECT_EQ(raised, expected);
}

TEST_F(ViewerMessages, ConcurrentPositionsRaiseEachSequenceAtMostOnceAndTheNewestLast)
{
    std::vector<std::thread> threads;
    std::atomic<qint64> newest { 0 };
    // A second listener beside Events. It runs on the sending threads, hence the atomic.
    QObject::connect(viewer.get(), &ScreenViewer::PointerMoved, viewer.get(),
                     [&](IScreenSession*, const PointerPosition& p) {
                         qint64 seen = newest.load();
                         // Keeps the maximum without a lock. A failed exchange reloads seen, so
                         // the loop ends once this sequence is stored or another thread has stored
                         // one at least as high.
                         while (p.Sequence > seen && !newest.compare_exchange_weak(seen, p.Sequence)) {
                         }
                     },
                     Qt::DirectConnection);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The threads share out 1 to 400 without overlap: thread 0 sends 1, 5, ... 397 and
            // thread 3 sends 4, 8, ... 400. Each sequence is sent once, so a repeat in the events
            // could come only from the viewer.
            for (qint64 s = 1 + t; s <= 400; s += 4)
                peer->handlers.Message(Transport::DataChannelMessage { QStringLiteral("pointer-motion"), Position(0, s) });
        });
    // Once all threads are joined, nobody appends any more and positions can be read without the
    // mutex.
    for (auto& thread : threads)
        thread.join();
    // How many positions get through depends on the timing, because one overtaken by a newer one
    // is dropped. The count is therefore not checked, only that none is repeated.
    std::set<qint64> seen;
    for (const PointerPosition& p : events->positions)
        EXPECT_TRUE(seen.insert(p.Sequence).second) << p.Sequence;
    // Nothing newer than 400 exists, so it can never be stale and must be raised in every
    // interleaving.
    EXPECT_EQ(newest.load(), 400);
}

TEST_F(ViewerMessages, CommandsSendBehindTheControlGate)
{
    struct Command {
        const char* name;
        std::function<bool(ScreenViewer&)> call; // whether it reports success
        const char* label;
        // Gated commands are refused while control is off. The others must still go out then,
        // restoring the resolution among them.
        bool gated;
    };
    // SendButton and HideGuide report nothing, so their entries return true; for those two the
    // real check is whether their channel stays empty.
    const Command commands[] = {
        { "wake", [](ScreenViewer& v) { return v.WakeDisplay(); }, "input-reliable", true },
        { "clipboard", [](ScreenViewer& v) { return v.SendClipboard(QStringLiteral(R"({"v":1,"t":"clipboard","text":"a"})")); },
          "input-reliable", true },
        { "clipboard list",
          [](ScreenViewer& v) { return v.SendClipboard(QStringList { QStringLiteral("a"), QStringLiteral("b") }); },
          "input-reliable", true },
        { "resolution", [](ScreenViewer& v) { return v.SetResolution(0, ScreenSize { 1280, 720 }); }, "screen-feedback", true },
        { "restore", [](ScreenViewer& v) { return v.RestoreResolution(0); }, "screen-feedback", false },
        { "button", [](ScreenViewer& v) { v.SendButton(1, 0.5, 0.25, 2, true); return true; }, "input-reliable", false },
        { "guide", [](ScreenViewer& v) { v.HideGuide(); return true; }, "input-reliable", false },
    };
    for (bool control : { true, false }) {
        viewer->SetControl(control);
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (control ? " on" : " off"));
            peer->Clear();
            const bool sent = c.call(*viewer);
            // With control on everything is sent; with it off only ungated commands are. For
            // restore with control off this is false || true, so a message is expected.
            const bool expected = control || !c.gated;
            EXPECT_EQ(sent, expected);
            EXPECT_EQ(peer->Sent(QString::fromLatin1(c.label)).isEmpty(), !expected);
        }
    }
    peer->Clear();
    // The loop ended with control off, so it is switched back on before the button's messages are
    // looked at.
    viewer->SetControl(true);
    viewer->SendButton(1, 0.5, 0.25, 2, false);
    const QStringList input = peer->Sent(Input);
    // One button call makes two messages, the move first, so that the agent has the pointer in
    // place before the button changes. The last argument, false, makes the second one an "up".
    ASSERT_EQ(input.size(), 2);
    EXPECT_TRUE(input[0].contains(QStringLiteral("\"t\":\"move\""))) << input[0].toStdString();
    EXPECT_TRUE(input[1].contains(QStringLiteral("\"t\":\"up\""))) << input[1].toStdString();

    // The list form stops at the first message that is not sent.
    peer->Clear();
    // Control is still on here, so the closed channel is the one reason left for the calls to
    // report failure.
    peer->closedChannels = QStringList { Input };
    EXPECT_FALSE(viewer->SendClipboard(QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_FALSE(viewer->WakeDisplay());
}

TEST_F(ViewerMessages, NothingIsSentWithoutAPeer)
{
    // Built but never started, so it has no peer. Each command must report false instead of
    // failing on the absent peer.
    auto unstarted = MakeViewer();
    EXPECT_FALSE(unstarted->WakeDisplay());
    EXPECT_FALSE(unstarted->SendClipboard(QStringLiteral("a")));
    EXPECT_FALSE(unstarted->SetResolution(0, ScreenSize { 800, 600 }));
    EXPECT_FALSE(unstarted->RestoreResolution(0));
    // The setters have nobody to tell either, but still keep their values, as the getters below
    // show.
    unstarted->SetControl(false);
    unstarted->SetQuality(1);
    unstarted->Show({ 2 });
    EXPECT_FALSE(unstarted->ControlEnabled());
    EXPECT_EQ(unstarted->Quality(), 1);
    EXPECT_EQ(unstarted->ShownScreens(), QList<std::int32_t> { 2 });
    // Disposed here because the fixture's own viewer is the one registered in viewerToDispose. It
    // also shows that disposal works without a start.
    OstrelTest::Run(unstarted->DisposeAsync());
}

TEST_F(ViewerMessages, ShowAsksForKeyFramesOfTheShownScreens)
{
    // An empty list before any layout sends nothing.
    viewer->Show({});
    EXPECT_TRUE(peer->Sent(Feedback).isEmpty());
    EXPECT_TRUE(viewer->ShownScreens().isEmpty());

    // Sorted and without the duplicate, 3, 1, 3 becomes 1, 3: one message for the whole selection,
    // then one key frame for each screen in it.
    viewer->Show({ 3, 1, 3 });
    EXPECT_EQ(viewer->ShownScreens(), (QList<std::int32_t> { 1, 3 }));
    EXPECT_EQ(peer->Sent(Feedback), QStringList { QStringLiteral(R"({"v":1,"t":"show","screens":[1,3]})") });
    EXPECT_EQ(peer->KeyFrames(), (std::vector<int> { 1, 3 }));

    peer->Clear();
    // Asks again for every shown screen, without needing a new selection.
    viewer->RequestFullImage();
    EXPECT_EQ(peer->KeyFrames(), (std::vector<int> { 1, 3 }));

    // With a layout known, an empty list still tells the agent.
    peer->Message(Feedback, Layout(Screen0));
    peer->Clear();
    viewer->Show({});
    EXPECT_EQ(peer->Sent(Feedback), QStringList { QStringLiteral(R"({"v":1,"t":"show","screens":[]})") });
}

TEST_F(ViewerMessages, ResolutionsAreKnownOnlyForAnnouncedScreensWithModes)
{
    // Both lists arrive before any layout. The first must be kept, because the layout further down
    // makes it visible without its being sent again.
    peer->Message(Feedback, R"({"v":1,"t":"resolutions","s":0,"w":1920,"h":1080,"m":[[1280,720]]})");
    peer->Message(Feedback, R"({"v":1,"t":"resolutions","s":1,"w":1280,"h":1024,"m":[]})");
    EXPECT_FALSE(viewer->ResolutionsOf(0)); // the agent has not said it can
    peer->Message(Feedback, Layout(Screen0 + "," + Screen1, R"(,"res":1)"));
    EXPECT_TRUE(viewer->ResolutionsOf(0));
    EXPECT_FALSE(viewer->ResolutionsOf(1)); // no mode
    EXPECT_FALSE(viewer->ResolutionsOf(2)); // no such screen
    peer->Message(Feedback, Layout(Screen0, R"(,"res":1)"));
    // Screen 1 now has a mode, unlike before, so its absence from the latest layout is the only
    // reason left for having no answer.
    peer->Message(Feedback, R"({"v":1,"t":"resolutions","s":1,"w":1280,"h":1024,"m":[[800,600]]})");
    EXPECT_FALSE(viewer->ResolutionsOf(1)); // the screen went away
}

TEST_F(ViewerMessages, PeerStatesSetTheRouteAndEndTheFileEngine)
{
    peer->relayed = true;
    peer->State(PeerState::Connected);
    // Route is the fixed internal value and RouteText the wording for display, so the two are
    // checked apart.
    EXPECT_EQ(viewer->Route(), std::optional<QString>(QStringLiteral("relais")));
    EXPECT_EQ(viewer->RouteText(), std::optional<QString>(QStringLiteral("Relayed")));
    EXPECT_EQ(events->routeAtState, viewer->Route()); // handled before the event
    // Connecting asks for a key frame by itself, here of screen 0, although the test has chosen no
    // screen.
    EXPECT_EQ(peer->KeyFrames(), std::vector<int> { 0 });

    peer->relayed = false;
    // The same state again, with the peer no longer relayed: the route is read anew on each
    // connection and not kept from the first.
    peer->State(PeerState::Connected);
    EXPECT_EQ(viewer->Route(), std::optional<QString>(QStringLiteral("direct")));
    EXPECT_EQ(viewer->RouteText(), std::optional<QString>(QStringLiteral("Direct")));

    // A disconnected peer may still recover, so the file engine stays open; only the failure that
    // follows closes it.
    peer->State(PeerState::Disconnected);
    EXPECT_FALSE(viewer->Files()->IsClosed());
    peer->State(PeerState::Failed);
    EXPECT_TRUE(viewer->Files()->IsClosed());
    // Four states, four events. The repeated Connected counts as well, so equal states are not
    // merged.
    EXPECT_EQ(events->Names().count(QStringLiteral("state")), 4);
}

TEST_F(ViewerMessages, ThePointerShapeIsAskedForUntilOneArrives)
{
    // No test step triggers this request; the viewer makes it by itself while it has no shape.
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return peer->pointerRefreshes.load() >= 1; }, std::chrono::seconds(3)));
    peer->Message(QStringLiteral("pointer-shape"), Shape());
    // Counted after the shape was delivered, so requests made before it do not matter.
    const int asked = peer->pointerRefreshes.load();
    // The predicate is never true, which turns WaitUntil into a plain pause. A repeat that was
    // still running would show up as a higher count.
    OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(1300));
    EXPECT_EQ(peer->pointerRefreshes.load(), asked);
}

TEST_F(ViewerMessages, ThePoolKeepsAtMostEightBuffersAndSkipsShortOnes)
{
    std::vector<QByteArray> rented;
    // All ten are held at once, so they are ten different buffers and more than the pool can take
    // back.
    for (int i = 0; i < 10; ++i)
        rented.push_back(viewer->Rent(64));
    for (auto& buffer : rented)
        viewer->ReturnBuffer(buffer);
    // Eight come back from the pool, the ninth is new.
    std::set<const char*> pooled;
    for (int i = 0; i < 8; ++i)
        pooled.insert(viewer->Rent(64).constData());
    for (const auto& buffer : rented)
        pooled.erase(buffer.constData());
    // Each address rented again was found among the returned ones, so all eight came from the pool
    // and none was newly allocated.
    EXPECT_TRUE(pooled.empty());

    viewer->ReturnBuffer(QByteArray(16, 'x'));
    viewer->ReturnBuffer(QByteArray(128, 'y'));
    const QByteArray big = viewer->Rent(100);
    // A pooled buffer keeps its full size, so a caller gets at least what it asked for, not
    // exactly that: 128 bytes for a request of 100.
    EXPECT_EQ(big.size(), 128);
    const QByteArray fresh = viewer->Rent(100); // the short one was dropped
    EXPECT_EQ(fresh.size(), 100);
}

// The same valid frame goes over three channels, so the label alone decides whether the engine
// sees it.
TEST_F(ViewerMessages, FileFramesReachTheEngineOnlyOnTheFilesChannel)
{
    Contracts::Files::FileControl list;
    list.Type = Contracts::Files::FileControlTypes::List.toString();
    list.Id = QUuid::createUuid();
    const QByteArray frame = Contracts::Files::FileTransferProtocol::Format(list);
    // Counts the frames the engine has sent back, under the lock of the list that holds them.
    const auto answered = [&] {
        std::lock_guard lock(peer->files->mutex);
        return peer->files->frames.size();
    };
    peer->Message(Input, frame);
    peer->Message(Feedback, frame);
    // The absence of an answer cannot be waited for, so the engine gets a fixed time in which a
    // wrongly routed frame would show.
    OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(answered(), 0u);
    // The engine answers a listing request, whatever it makes of it.
    peer->Message(QStringLiteral("files"), frame);
    EXPECT_TRUE(OstrelTest::WaitUntil([&] { return answered() > 0; }));
}

namespace {

// Takes every unit as clean and shows nothing.
class SilentDecoder : public Media::IH264Decoder {
public:
    int Decode(QByteArrayView, qint64, bool, const RentFunction&, const ImageHandler&) override { return Clean; }
    void Dispose() override { }
};

} // namespace

// Uses the plain fixture because the viewer here needs its own decoder and so has to be built by
// the test.
TEST_F(ViewerFixture, KeyFrameRequestsGoThroughTheScreensStreamOnceItHasOne)
{
    AttachAgent();
    ScreenViewerParts parts;
    parts.CreatePeer = [this](const std::optional<QStringList>& ice) -> std::unique_ptr<Transport::IScreenPeer> {
        auto made = std::make_unique<FakePeer>(ice);
        // The viewer owns the peer; the test keeps a plain pointer to script it and read what was
        // asked.
        peer = made.get();
        return made;
    };
    parts.CreateDecoder = [] { return std::make_unique<SilentDecoder>(); };
    ScreenViewer viewer(&*api, requestId, std::move(parts));
    OstrelTest::Run(viewer.StartAsync());
    viewerToDispose = &viewer;

    // No stream yet: every request goes straight to the peer.
    viewer.Show({ 2 });
    viewer.RequestKeyFrame(2);
    EXPECT_EQ(peer->KeyFrames(), (std::vector<int> { 2, 2 }));

    peer->Clear();
    const QByteArray idr = QByteArray::fromHex("0000000165888421");
    // This frame gives screen 2 its stream, and from here on its key-frame requests take the other
    // path.
    peer->FromNative([&](auto& h) { h.Frame(Transport::ReceivedFrame { idr, 9000, 2 }); });
    // The loop takes the unit as a clean key frame and asks for nothing.
    OstrelTest::WaitUntil([] { return false; }, std::chrono::milliseconds(150));
    // The counts below are exact, so it is first made sure that the frame caused no failure, no
    // skip and no request of its own.
    ASSERT_EQ(viewer.DecodeFailures() + viewer.SkippedFrames(), 0);
    ASSERT_TRUE(peer->KeyFrames().empty());
    // Throttled to one a second through the stream ...
    viewer.RequestKeyFrame(2);
    viewer.RequestKeyFrame(2);
    // Show asks through the stream as well, so it falls under the same throttle: three requests in
    // a row leave one entry.
    viewer.Show({ 2 });
    EXPECT_EQ(peer->KeyFrames(), std::vector<int> { 2 });
    // ... while a full image is asked for at once.
    viewer.RequestFullImage();
    EXPECT_EQ(peer->KeyFrames(), (std::vector<int> { 2, 2 }));
    // The request for a full image does not reset the throttle: this one is still held back, and
    // the count stays at two.
    viewer.RequestKeyFrame(2);
    EXPECT_EQ(peer->KeyFrames().size(), 2u);

    Dispose(viewer);
    // The viewer is a local that ends with this function, so the fixture must not be left with a
    // pointer to it.
    viewerToDispose = nullptr;
    // After disposal the peer is gone for key-frame requests.
    peer->Clear();
    viewer.RequestFullImage();
    EXPECT_TRUE(peer->KeyFrames().empty());
}
