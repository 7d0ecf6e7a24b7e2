// The viewer's resolution menu, its screen captures and the customer's
// camera over the screen, on scripted sessions; the camera on a real voice
// link over the transport tests' stand-in for the library.
#include "viewerwindows/ViewerWindows.h"

#include "chat/VoiceRig.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

namespace ViewerWindowsTests {

namespace {

using Ostrel::App::Views::ResolutionEntry;
using Ostrel::App::Views::SaveFileRequest;
using Ostrel::Contracts::Screen::ResolutionResult;
using Ostrel::Contracts::Screen::ScreenResolutions;
using Ostrel::Contracts::Screen::ScreenSize;
using Kind = ResolutionEntry::EntryKind;

// The first entry is the current mode in the cases that use this list, and 1280 × 720 is the one
// the fit item is expected to choose for the test window.
const QList<ScreenSize> Common { { 1920, 1080 }, { 1280, 720 }, { 1024, 768 }, { 800, 600 } };

// Reads the text from the item on screen, so a check covers what the technician sees and not just
// what was passed to SetStatus.
QString Status(ScreenViewerView& view)
{
    return Item(view, "StatusText")->property("text").toString();
}

// Flattens one level of the menu for a single list comparison. A separator becomes a dash, so its
// position is checked along with the texts; nested Items are not followed and need a call of their
// own.
QStringList Texts(const QList<ResolutionEntry>& entries)
{
    QStringList texts;
    for (const ResolutionEntry& entry : entries)
        texts.append(entry.Kind == Kind::Separator ? QStringLiteral("—") : entry.Text);
    return texts;
}

} // namespace

// Fixture for the scripted sessions. OpenWith and AllScreens set the scene, Report and Present
// play the customer's side, and Choose and Save stand in for the technician and the file dialog.
class FeaturesTest : public ScreensTest {
protected:
    void TearDown() override
    {
        // The chooser is static and would outlive the test, and the one set by Choose holds a
        // pointer to this fixture. It has to be replaced before the fixture is gone.
        ScreenViewerView::SetSaveFileChooser(ScreenViewerView::QuickSaveFileChooser());
        ScreensTest::TearDown();
    }

    // Opens a view whose session already knows the given resolutions, stored under their screen
    // number. An empty list gives a session that knows none.
    ScreenViewerView& OpenWith(std::vector<ScreenResolutions> known)
    {
        // The list is captured by copy, so it stays valid if the factory runs after this function
        // has returned.
        ScreenViewerView& view = Make(Factory([known](ViewerViewTests::SessionLog& log) {
            for (const ScreenResolutions& resolutions : known)
                log.resolutions[resolutions.Screen] = resolutions;
        }));
        Open(view);
        return view;
    }

    void AllScreens(ScreenViewerView& view, int count)
    {
        Layout(Monitors(count, 0));
        // The picker lists the single screens first, from index 0, and then the view of all of
        // them. With two screens, 0 and 1 are the screens and 2 is the all-screens view, so the
        // index equals the count.
        Item(view, "ScreenPicker")->setProperty("currentIndex", count);
        Settle();
    }

    // The current session reports the outcome of a change.
    void Report(const ResolutionResult& result)
    {
        // The newest session is the one the view is using, so a view must have been opened first;
        // back() on an empty list is undefined.
        IScreenSession* session = live.back();
        emit session->ResolutionChanged(session, result);
        Settle();
    }

    // Every surface of the main area shows a picture.
    void Present(ScreenViewerView& view, int screen, QColor colour, int width = 1920, int height = 1080)
    {
        // A screen may have several surfaces or none. With none the loop does nothing, and a later
        // capture simply lacks that screen.
        for (Ostrel::App::Views::ScreenSurface* surface : view.SurfacesOf(screen))
            surface->Present(SurfaceTest::Solid(width, height, colour));
    }

    // The chooser answers `answer` and counts its calls.
    void Choose(std::optional<QString> answer)
    {
        // An empty answer plays a cancelled dialog. The coroutine awaits nothing, so the answer is
        // there as soon as it is called, which lets Save expect a finished task after one Settle.
        ScreenViewerView::SetSaveFileChooser(
            [this, answer](QWindow*, SaveFileRequest request) -> QCoro::Task<std::optional<QString>> {
                asked.push_back(request);
                co_return answer;
            });
    }

    void Save(ScreenViewerView& view)
    {
        auto task = view.SaveCaptureAsync();
        Settle();
        // Stops a test from reading the status or the file while the save is still running. The
        // assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(task.isReady());
    }

    // The requests in the order they came. It stays empty as long as no save has got as far as
    // asking for a file.
    std::vector<SaveFileRequest> asked;
};

TEST_F(FeaturesTest, TheResolutionMenuListsEachScreensModesWithTheWindowAndOriginalItems)
{
    {
        SCOPED_TRACE("nothing known");
        // Without any reported mode the whole submenu is hidden, rather than shown empty.
        ScreenViewerView& view = OpenWith({});
        view.RebuildResolutionMenu();
        EXPECT_FALSE(view.Control(QStringLiteral("MenuResolution"))->property("entryVisible").toBool());
        EXPECT_TRUE(view.ResolutionMenu().isEmpty());
        Finish(view);
    }
    {
        SCOPED_TRACE("one screen");
        // With one screen the items sit directly in the menu: modes at 0 to 3, the separator at 4,
        // the window item at 5 and the original at 6. Other tests pick by these positions.
        ScreenViewerView& view = OpenWith({ Resolutions(0, { 1920, 1080 }, Common, ScreenSize { 2560, 1440 }) });
        view.RebuildResolutionMenu();
        QObject* menu = view.Control(QStringLiteral("MenuResolution"));
        EXPECT_TRUE(menu->property("entryVisible").toBool());
        const QList<ResolutionEntry>& entries = view.ResolutionMenu();
        EXPECT_EQ(Texts(entries),
            (QStringList { QStringLiteral("1920 × 1080"), QStringLiteral("1280 × 720"), QStringLiteral("1024 × 768"),
                QStringLiteral("800 × 600"), QStringLiteral("—"), QStringLiteral("Match my window (1280 × 720)"),
                QStringLiteral("Original resolution (2560 × 1440)") }));
        ASSERT_EQ(entries.size(), 7);
        EXPECT_TRUE(entries[0].Checked);
        EXPECT_FALSE(entries[1].Checked);
        // The group carries the screen's number, so the check mark of one screen's modes is
        // independent of another's; the second screen below has its own group.
        EXPECT_EQ(entries[0].Group, QStringLiteral("resolution0"));
        // Both are enabled because they would change something: the current mode is 1920 × 1080,
        // the fitting one 1280 × 720 and the original 2560 × 1440.
        EXPECT_TRUE(entries[5].Enabled);
        EXPECT_TRUE(entries[6].Enabled);
        // The kit's menu holds what the view built.
        EXPECT_EQ(menu->property("count").toInt(), 7);
        // Built again at the next opening, not twice over.
        view.RebuildResolutionMenu();
        EXPECT_EQ(menu->property("count").toInt(), 7);
        Finish(view);
    }
    {
        SCOPED_TRACE("two screens in the all-screens view");
        // No original size is given here, so the last item of each submenu has no size to name and
        // reads as unchanged.
        ScreenViewerView& view
            = OpenWith({ Resolutions(0, { 1920, 1080 }, Common), Resolutions(1, { 1280, 720 }, { { 1280, 720 }, { 800, 600 } }) });
        AllScreens(view, 2);
        view.RebuildResolutionMenu();
        const QList<ResolutionEntry>& entries = view.ResolutionMenu();
        // With two screens shown, the top level holds one entry per screen, and the modes move
        // down into that entry's Items.
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].Kind, Kind::Screen);
        EXPECT_EQ(entries[0].Text, QStringLiteral("Écran 1 (principal)"));
        EXPECT_EQ(entries[1].Text, QStringLiteral("Écran 2"));
        EXPECT_EQ(entries[1].Items[0].Group, QStringLiteral("resolution1"));
        EXPECT_EQ(Texts(entries[1].Items),
            (QStringList { QStringLiteral("1280 × 720"), QStringLiteral("800 × 600"), QStringLiteral("—"),
                QStringLiteral("Match my window (1280 × 720)"), QStringLiteral("Original resolution (unchanged)") }));
        // The fitting mode is the current one: nothing to do.
        EXPECT_FALSE(entries[1].Items[3].Enabled);
        // Nothing to go back to, so the original item is disabled as well.
        EXPECT_FALSE(entries[1].Items[4].Enabled);
        EXPECT_EQ(view.Control(QStringLiteral("MenuResolution"))->property("count").toInt(), 2);
        Finish(view);
    }
    {
        SCOPED_TRACE("no mode small enough, an empty mode among them");
        // Neither real mode fits the window. The 0 × 0 mode would fit any window by its numbers,
        // so this shows that an empty size is not taken as a match.
        ScreenViewerView& view = OpenWith({ Resolutions(0, { 2560, 1440 }, { { 2560, 1440 }, { 0, 0 }, { 3840, 2160 } }) });
        view.RebuildResolutionMenu();
        // The position is 4 because three modes, the empty one included, and the separator come
        // before it.
        const ResolutionEntry& fit = view.ResolutionMenu()[4];
        EXPECT_EQ(fit.Kind, Kind::FitWindow);
        EXPECT_EQ(fit.Text, QStringLiteral("Match my window (no resolution small enough)"));
        EXPECT_FALSE(fit.Enabled);
        // The pick is made by position, past the disabled state of the menu item, so
        // PickResolution has to refuse it by itself.
        view.PickResolution(4);
        EXPECT_TRUE(logs.back()->resolutionRequests.isEmpty());
        Finish(view);
    }
}

TEST_F(FeaturesTest, PickingAModeSendsItOnlyWithTheInputOnAndNeverForTheCurrentOne)
{
    ScreenViewerView& view = OpenWith({ Resolutions(0, { 1920, 1080 }, Common, ScreenSize { 2560, 1440 }) });
    view.RebuildResolutionMenu();
    // A reference to the session's own log, so the checks below see requests that are added later.
    auto& requests = logs.back()->resolutionRequests;

    // With the technician's input off, a change is refused with a hint in the status line and no
    // request goes out.
    Item(view, "InputBox")->setProperty("checked", false);
    view.PickResolution(1);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(Status(view),
        QStringLiteral("Turn on “Keyboard and mouse” (Actions menu) to change the resolution of the customer's screen."));
    // Clears the hint, so that the next check cannot pass or fail on an old message. Position 0 is
    // the current mode and must not announce a change.
    view.SetStatus({});
    view.PickResolution(0);
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_NE(Status(view), QStringLiteral("Changing the resolution of the customer's screen…"));

    Item(view, "InputBox")->setProperty("checked", true);
    view.PickResolution(0);
    EXPECT_TRUE(requests.isEmpty());
    // Three picks, three requests: the mode itself, the window item, which resolves to the same
    // 1280 × 720, and the original, which is sent as no size at all. No outcome is reported in
    // between, and the repeated size is still sent.
    view.PickResolution(1);
    view.PickResolution(5);
    view.PickResolution(6);
    using Request = std::pair<std::int32_t, std::optional<ScreenSize>>;
    EXPECT_EQ(requests, (QList<Request> { { 0, ScreenSize { 1280, 720 } }, { 0, ScreenSize { 1280, 720 } }, { 0, std::nullopt } }));
    EXPECT_EQ(Status(view), QStringLiteral("Changing the resolution of the customer's screen…"));
    // A click in the kit's menu does the same.
    QQuickItem* item = nullptr;
    // The menu is a QML object, so its item is fetched by name through the meta-object. A failed
    // call leaves the pointer null, which the assertion catches. Position 3 is 800 × 600.
    QMetaObject::invokeMethod(view.Control(QStringLiteral("MenuResolution")), "itemAt",
        Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 3));
    ASSERT_TRUE(item);
    QMetaObject::invokeMethod(item, "triggered");
    EXPECT_EQ(requests.size(), 4);
    EXPECT_EQ(requests.back(), (Request { 0, ScreenSize { 800, 600 } }));
    Finish(view);
}

TEST_F(FeaturesTest, TheOutcomeOfAChangeShowsItsSizeItsScreenOrItsRenderedReason)
{
    ScreenViewerView& view = OpenWith({ Resolutions(0, { 1920, 1080 }, Common), Resolutions(1, { 1920, 1080 }, Common) });
    // Before the all-screens view is chosen, the message names no screen, even though two screens
    // have known modes.
    Report({ 0, ScreenSize { 1280, 720 }, std::nullopt });
    EXPECT_EQ(Status(view), QStringLiteral("Customer's screen resolution: 1280 × 720"));
    // The reason contains markup on purpose. It must appear letter for letter, tags included, and
    // the plain text format checked below is what stops the status line from rendering it as bold.
    Report({ 0, std::nullopt,
        Ostrel::Contracts::Texts::CodedText(QStringLiteral("resolution.unknown"), QStringLiteral("<b>mode refused</b>")) });
    EXPECT_EQ(Status(view), QStringLiteral("Resolution not changed: <b>mode refused</b>"));
    EXPECT_EQ(Item(view, "StatusText")->property("textFormat").toInt(), int(Qt::PlainText));
    AllScreens(view, 2);
    // Screens count from 0 in the data and from 1 in the text, so screen 1 is shown as screen 2.
    Report({ 1, ScreenSize { 800, 600 }, std::nullopt });
    EXPECT_EQ(Status(view), QStringLiteral("Resolution of the customer's screen 2: 800 × 600"));
    // Neither size nor error: nothing.
    view.SetStatus(QStringLiteral("before"));
    // Called directly with a result that holds nothing and with no result; both must leave the
    // earlier status in place.
    view.ShowResolutionResult(ResolutionResult { 1, std::nullopt, std::nullopt });
    view.ShowResolutionResult(std::nullopt);
    EXPECT_EQ(Status(view), QStringLiteral("before"));
    Finish(view);
}

// Checks the conversion of a window length and its scale to whole pixels. Casting a double that is
// NaN or too large to an integer is undefined in C++, so these cases need their own handling.
TEST(ViewerDevicePixels, FloorsSaturatesAndGivesZeroForNaN)
{
    struct Case {
        double Length, Scale;
        std::int32_t Pixels;
    };
    // 1280.7 at scale 1 is cut to 1280, not rounded to 1281, so the result never exceeds the
    // window. 1000 at 1.25 gives 1250. 2147483648 is one more than a 32-bit integer holds and
    // stops at 2147483647.
    for (const Case& row : std::vector<Case> { { 1280.7, 1.0, 1280 }, { 1000, 1.25, 1250 }, { 1e12, 2.0, 2147483647 },
             { 2147483648.0, 1.0, 2147483647 }, { std::nan(""), 1.0, 0 }, { 0, 1.5, 0 } }) {
        SCOPED_TRACE(row.Length);
        EXPECT_EQ(ScreenViewerView::DevicePixels(row.Length, row.Scale), row.Pixels);
    }
}

TEST_F(FeaturesTest, CapturesTakeTheMainAreasPicturesSavedAsPngOrCopied)
{
    QTemporaryDir folder;
    ScreenViewerView& view = Make();
    // The slash cannot be part of a file name; the suggested name further down is expected to have
    // dropped it, giving PCLEA.
    view.SetMachineName(QStringLiteral("PC/LEA"));
    Open(view);
    AllScreens(view, 2);

    // A chooser is ready, yet it must not be called: the view finds out that there is no picture
    // before it asks for a file.
    Choose(folder.filePath(QStringLiteral("shot.png")));
    Save(view);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Status(view), QStringLiteral("No image of the customer's screen to capture yet."));
    EXPECT_FALSE(view.CaptureScreens());

    // Only screen 1 has a picture.
    Present(view, 1, QColor(10, 120, 200), 320, 200);
    // The screen without a picture adds no area, so the capture is exactly the 320 × 200 of the
    // other one.
    const std::optional<QImage> captured = view.CaptureScreens();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->size(), QSize(320, 200));
    EXPECT_EQ(captured->pixel(5, 5), QColor(10, 120, 200).rgb());
    // This equals 96 dots per inch: 96 / 0.0254 is 3779.5, rounded up. It is fixed so that the
    // image keeps a predictable size when pasted.
    EXPECT_EQ(captured->dotsPerMeterX(), 3780);

    Save(view);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, QStringLiteral("Save the screenshot of the customer's screen"));
    EXPECT_TRUE(asked[0].SuggestedName.startsWith(QStringLiteral("Screenshot PCLEA ")));
    EXPECT_TRUE(asked[0].SuggestedName.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(asked[0].DefaultExtension, QStringLiteral("png"));
    EXPECT_EQ(asked[0].TypeName, QStringLiteral("PNG image"));
    EXPECT_EQ(asked[0].Patterns, QStringList { QStringLiteral("*.png") });
    EXPECT_TRUE(asked[0].ConfirmOverwrite);
    EXPECT_EQ(Status(view), QStringLiteral("Screenshot saved: shot.png"));
    QImage read(folder.filePath(QStringLiteral("shot.png")));
    ASSERT_FALSE(read.isNull());
    // PNG is lossless, so the pixels must match exactly. The conversion is needed because QImage's
    // comparison also fails on a different pixel format, and the reader picks its own.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), *captured);

    {
        SCOPED_TRACE("cancelled");
        // A marker text: a cancel must neither report success nor an error, so the marker has to
        // survive.
        view.SetStatus(QStringLiteral("before"));
        Choose(std::nullopt);
        Save(view);
        EXPECT_EQ(Status(view), QStringLiteral("before"));
    }
    {
        SCOPED_TRACE("copied");
        // Emptied first, so that an image left from earlier cannot make the check pass.
        QGuiApplication::clipboard()->clear();
        auto copy = view.CopyCaptureAsync();
        Settle();
        ASSERT_TRUE(copy.isReady());
        EXPECT_EQ(Status(view),
            QStringLiteral("Screenshot copied: paste it into a document, a ticket or an email (Ctrl+V)."));
        EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), *captured);
    }
    {
        SCOPED_TRACE("a read-only target");
        // Root writes read-only files, but not the kernel's read-only settings.
        QString target = folder.filePath(QStringLiteral("locked.png"));
        QFile locked(target);
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
        locked.close();
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner));
        QFile probe(target);
        // If the file opens despite its permissions, they do not bind this user, and the target is
        // switched to one that refuses writing anyway.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            target = QStringLiteral("/proc/sys/kernel/ostype");
            probe.setFileName(target);
        }
        // Proves that the target really refuses before the view tries it. The failed opening also
        // leaves the system's error text in the probe, which is the reason the status line is
        // expected to show.
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Choose(target);
        Save(view);
        EXPECT_EQ(Status(view), QStringLiteral("Screenshot not saved: ") + probe.errorString());
        EXPECT_FALSE(probe.errorString().isEmpty());
    }
    Finish(view);
}

TEST_F(FeaturesTest, CapturesComposeBothScreensAtTheirPlaces)
{
    ScreenViewerView& view = Make();
    Open(view);
    // Screen 0 covers x 0 to 200 at height 100, and screen 1 follows from x 200 to 300 at height
    // 50. The capture is their bounding box, 300 × 100.
    Layout({ Monitor(0, true, 0, 200, 100), Monitor(1, false, 200, 100, 50) });
    Item(view, "ScreenPicker")->setProperty("currentIndex", 2);
    Settle();
    Present(view, 0, Qt::red, 200, 100);
    Present(view, 1, Qt::green, 100, 50);
    const std::optional<QImage> captured = view.CaptureScreens();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->size(), QSize(300, 100));
    EXPECT_EQ(captured->pixel(10, 10), QColor(Qt::red).rgb());
    EXPECT_EQ(captured->pixel(250, 10), QColor(Qt::green).rgb());
    // Below the shorter second screen, whose height ends at 50, no picture covers the box, and the
    // gap is black.
    EXPECT_EQ(captured->pixel(250, 80), QColor(Qt::black).rgb());
    // A detached screen is left out.
    Item(view, "ScreenPicker")->setProperty("currentIndex", 1);
    Settle();
    view.DetachSelected();
    Item(view, "ScreenPicker")->setProperty("currentIndex", 2);
    Settle();
    Present(view, 0, Qt::red, 200, 100);
    const std::optional<QImage> alone = view.CaptureScreens();
    ASSERT_TRUE(alone);
    // The width drops from 300 to 200: the box is computed from the remaining screens, so a
    // detached one leaves no black area behind.
    EXPECT_EQ(alone->size(), QSize(200, 100));
    Finish(view);
}

// The offset is measured from the thumbnail's resting place, and each axis is limited on its own.
TEST(ViewerCameraClamp, TheThumbnailStaysInsideTheHostUnlessLarger)
{
    struct Case {
        const char* Name;
        QPointF Wanted;
        QRectF Bounds;
        QSizeF Host;
        QPointF Offset;
    };
    // The thumbnail rests at 1000, 600 and ends at 1224, 768. In a host of 1240 × 784 it can thus
    // move from -1000 to 16 across and from -600 to 16 down. A 400 × 300 thumbnail in a 200 × 100
    // host has no valid range, and its offset becomes 0.
    const QRectF corner(1000, 600, 224, 168);
    for (const Case& row : std::vector<Case> {
             { "inside", { -100, -50 }, corner, { 1240, 784 }, { -100, -50 } },
             { "past the left edge", { -5000, 0 }, corner, { 1240, 784 }, { -1000, 0 } },
             { "past the right edge", { 500, 0 }, corner, { 1240, 784 }, { 16, 0 } },
             { "past the top and bottom", { 0, -900 }, corner, { 1240, 784 }, { 0, -600 } },
             { "below the bottom", { 0, 900 }, corner, { 1240, 784 }, { 0, 16 } },
             { "larger than the host", { 300, 300 }, QRectF(0, 0, 400, 300), { 200, 100 }, { 0, 0 } },
         }) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ScreenViewerView::ClampCameraOffset(row.Wanted, row.Bounds, row.Host), row.Offset);
    }
}

class CameraTest : public FeaturesTest {
protected:
    // The message travels over the voice link and takes effect later, so the helper waits for the
    // chat to report the new state and then lets the window catch up.
    void CameraOn(bool on)
    {
        rig.FromAgent(on ? ChatTests::CamOn : ChatTests::CamOff);
        ASSERT_TRUE(OstrelTest::WaitUntil([&] { return chat.IsClientCameraOn() == on; }));
        Settle();
    }

    QQuickItem* Thumbnail(ScreenViewerView& view) { return Item(view, "ClientCameraThumbnail"); }

    void Mouse(QEvent::Type type, QPointF scene, Qt::MouseButtons buttons)
    {
        // Qt's convention for mouse events: a move names no button of its own, while the buttons
        // argument holds those still down after the event. A release therefore passes none, and a
        // drag move passes the left one.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, scene, window.mapToGlobal(scene), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    // The thumbnail's place in the host, its offset applied.
    static QRectF Placed(ScreenViewerView& view)
    {
        // Mapping to the host includes the current offset, so the result can be compared directly
        // with the host's edges at 0 and at its width and height.
        QQuickItem* thumbnail = Item(view, "ClientCameraThumbnail");
        return thumbnail->mapRectToItem(Item(view, "VideoHost"), QRectF(QPointF(), thumbnail->size()));
    }

    ChatTests::VoiceRig rig { true };
    // Declared after the rig because members are destroyed in reverse order: this one goes first,
    // while the link it concerns still exists.
    DetachAtEnd detach { &chat };
};

TEST_F(CameraTest, TheThumbnailFollowsTheCustomersCameraAndTheTechniciansChoice)
{
    chat.AttachVoice(rig.link.get());
    ScreenViewerView& view = Make();
    Open(view);
    QQuickItem* menuClient = Item(view, "MenuClientCamera");
    // The menu's state is brought up to date by this call, so it is repeated before each group of
    // checks on the menu item.
    view.UpdateCameraMenu(&chat);
    EXPECT_FALSE(Thumbnail(view)->isVisible());
    EXPECT_FALSE(menuClient->isEnabled());

    CameraOn(true);
    EXPECT_TRUE(Thumbnail(view)->isVisible());
    view.UpdateCameraMenu(&chat);
    EXPECT_TRUE(menuClient->isEnabled());
    EXPECT_TRUE(menuClient->property("checked").toBool());
    EXPECT_EQ(Item(view, "ClientCameraView")->property("picture").value<QObject*>(), chat.ClientCamera());

    // A press on the hide button hides it without a drag.
    QQuickItem* hide = Item(view, "HideClientCameraButton");
    const QPointF on = hide->mapToScene(QPointF(hide->width() / 2, hide->height() / 2));
    Mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
    // The button lies on the thumbnail, where a press would otherwise begin a drag. The press must
    // belong to the button alone, and the offset stays zero.
    EXPECT_FALSE(view.IsCameraDragging());
    Mouse(QEvent::MouseButtonRelease, on, Qt::NoButton);
    Settle();
    EXPECT_FALSE(Thumbnail(view)->isVisible());
    EXPECT_EQ(view.CameraOffset(), QPointF());

    // Hidden stays hidden while the customer's camera goes off and on.
    CameraOn(false);
    view.UpdateCameraMenu(&chat);
    EXPECT_FALSE(menuClient->isEnabled());
    CameraOn(true);
    EXPECT_FALSE(Thumbnail(view)->isVisible());
    view.UpdateCameraMenu(&chat);
    EXPECT_FALSE(menuClient->property("checked").toBool());
    QMetaObject::invokeMethod(menuClient, "triggered");
    EXPECT_TRUE(Thumbnail(view)->isVisible());
    Finish(view);
    // Once finished, the view no longer refers to the chat's camera object.
    EXPECT_EQ(Item(view, "ClientCameraView")->property("picture").value<QObject*>(), nullptr);
}

TEST_F(CameraTest, DraggingKeepsTheThumbnailInsideTheHostAlsoAfterItShrinks)
{
    chat.AttachVoice(rig.link.get());
    ScreenViewerView& view = Make();
    Open(view);
    CameraOn(true);
    QQuickItem* host = Item(view, "VideoHost");
    // The resting place before any drag, against which the vertical movement is measured.
    const QRectF start = Placed(view);

    // A drag far to the left stops at the left edge, then far right at the right one.
    const QPointF grab = Thumbnail(view)->mapToScene(QPointF(20, Thumbnail(view)->height() / 2));
    Mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    EXPECT_TRUE(view.IsCameraDragging());
    // Far past the left edge but only 40 up: the horizontal part is stopped at 0 while the
    // vertical part is applied in full.
    Mouse(QEvent::MouseMove, grab + QPointF(-5000, -40), Qt::LeftButton);
    Settle();
    EXPECT_DOUBLE_EQ(Placed(view).left(), 0.0);
    EXPECT_DOUBLE_EQ(Placed(view).top(), start.top() - 40);
    // Positions count from the point of the press, not from the previous move, so this goes 5000
    // right of the start and stops at the right edge.
    Mouse(QEvent::MouseMove, grab + QPointF(5000, 0), Qt::LeftButton);
    Settle();
    EXPECT_DOUBLE_EQ(Placed(view).right(), host->width());
    Mouse(QEvent::MouseButtonRelease, grab + QPointF(5000, 0), Qt::NoButton);
    EXPECT_FALSE(view.IsCameraDragging());

    // Top left, then a smaller window.
    view.MoveClientCamera(QPointF(-10000, -10000));
    Settle();
    EXPECT_EQ(Placed(view).topLeft(), QPointF(0, 0));
    // An offset that was valid in the larger host can put the thumbnail outside a smaller one, so
    // it must be limited again on a resize, without any mouse event.
    view.setSize(QSizeF(700, 420));
    window.resize(700, 420);
    Settle();
    const QRectF placed = Placed(view);
    EXPECT_GE(placed.left(), 0.0);
    EXPECT_GE(placed.top(), 0.0);
    EXPECT_LE(placed.right(), host->width());
    EXPECT_LE(placed.bottom(), host->height());
    Finish(view);
}

} // namespace ViewerWindowsTests
