// The annotation layers over the surfaces: where a press starts a stroke,
// the stroke limit, what is drawn and how wide, the keys, leaving the mode,
// and the pending points flushed on the fake and on the real clock.
#include "App/Ostrel.App/Views/Viewer/AnnotationView.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "AnnotationSession.h"
#include "Frames.h"
#include "support/ManualClock.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using Ostrel::App::Views::AnnotationView;
using Ostrel::App::Views::ScreenAnnotations;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::AnnotationColor;
using Ostrel::Contracts::Screen::AnnotationTool;
using Ostrel::Contracts::Screen::ScreenInfo;
using namespace SurfaceTest;

namespace {

// Grey, so neither the red strokes nor the black borders can be taken for it; RedWidth also
// measures against it.
const QColor Background(0x80, 0x80, 0x80);

// A 1920 x 1080 monitor shown at its own size, or letterboxed in a square.
class AnnotationLayer : public ::testing::Test {
protected:
    void Make(QSize surfaceSize, bool realTimer = false)
    {
        // An empty timer factory leaves ScreenAnnotations on the real clock; otherwise its timers
        // come from uiClock and fire only when a test advances it.
        annotations = std::make_unique<ScreenAnnotations>([this] { return &session; },
            [this](int index) -> std::optional<ScreenInfo> {
                // No entry is different from an entry of size zero: without one the picture's size
                // is used, with a zero size no stroke can start.
                if (index != screen.Index)
                    return std::nullopt;
                return screen;
            },
            realTimer ? ScreenAnnotations::TimerFactory {}
                      : ScreenAnnotations::TimerFactory([this] { return uiClock.CreateUiTimer(); }));
        window.resize(surfaceSize);
        surface = std::make_unique<ScreenSurface>(1);
        surface->setParentItem(window.contentItem());
        surface->setSize(QSizeF(surfaceSize));
        surface->Present(Solid(1920, 1080, Background));
        layer = annotations->Attach(surface.get());
        window.show();
        QCoreApplication::processEvents();
    }

    void SetUp() override
    {
        screen.Index = 1;
        screen.Width = 1920;
        screen.Height = 1080;
    }

    void Click(QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(&window, Qt::LeftButton, modifiers, at);
        QCoreApplication::processEvents();
    }

    // How many pixels wide the red of the column crosses, antialiasing counted.
    double RedWidth(const QImage& image, int column, int from, int to)
    {
        const QColor red(0xE8, 0x1E, 0x2C);
        double sum = 0;
        for (int y = from; y < to; ++y) {
            const int green = QColor(image.pixel(column, y)).green();
            // Green falls from 128 in the background to 30 in the red, so a fully red pixel adds
            // 98/98 = 1 and one half covered, with green 79, adds 0.5. A black border pixel would
            // add about 1.3, so the range must stay on the picture.
            sum += double(Background.green() - green) / (Background.green() - red.green());
        }
        return sum;
    }

    bool HasStrokeColour(const QImage& image)
    {
        // Every second row and column is enough to meet a line at least two pixels wide. Blended
        // edge pixels count as well.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (QColor(image.pixel(x, y)) != Background && QColor(image.pixel(x, y)) != Qt::black)
                    return true;
        return false;
    }

    // Declared before annotations, so the clock, the session and the screen outlive the object
    // whose timers and lambdas use them.
    OstrelTest::ManualClock uiClock;
    AnnotationSession session;
    ScreenInfo screen;
    QQuickWindow window;
    std::unique_ptr<ScreenAnnotations> annotations;
    std::unique_ptr<ScreenSurface> surface;
    AnnotationView* layer = nullptr;
};

TEST_F(AnnotationLayer, SitsBetweenThePictureAndThePointerAndTakesThePointerOnlyInAnnotationMode)
{
    Make(QSize(960, 540));
    // Siblings of equal z are painted in list order, so index 1 lies over the first child and
    // under the third.
    ASSERT_EQ(surface->childItems().size(), 3);
    EXPECT_EQ(surface->childItems().at(1), layer);
    EXPECT_EQ(annotations->Layers().size(), 1);
    // A disabled item gets no mouse events, which is how the layer lets presses through outside
    // annotation mode.
    EXPECT_FALSE(layer->isEnabled());
    EXPECT_EQ(layer->cursor().shape(), Qt::CrossCursor);
    Click(QPoint(480, 270));
    EXPECT_TRUE(annotations->Board().Strokes().isEmpty());

    annotations->SetActive(true);
    EXPECT_TRUE(layer->isEnabled());
    Click(QPoint(480, 270));
    EXPECT_EQ(annotations->Board().Strokes().size(), 1);
    EXPECT_THROW(annotations->Attach(nullptr), Ostrel::ArgumentError);
}

TEST_F(AnnotationLayer, APressOnTheBlackBorderStartsNoStroke)
{
    // In a square of 1000 the picture is 1000 x 562.5, leaving borders of 218.75 above and below:
    // y = 100 is on the border, y = 500 in the picture.
    Make(QSize(1000, 1000));
    annotations->SetActive(true);
    Click(QPoint(500, 100));
    EXPECT_TRUE(annotations->Board().Strokes().isEmpty());
    EXPECT_TRUE(session.Texts().isEmpty());
    Click(QPoint(500, 500));
    EXPECT_EQ(annotations->Board().Strokes().size(), 1);
}

TEST_F(AnnotationLayer, TheHundredAndFirstStrokeIsRefusedWithoutSendingOrCapturing)
{
    Make(QSize(960, 540));
    annotations->SetActive(true);
    for (int i = 0; i < 100; ++i) {
        // Each stroke is ended before the next begins, at x from 0 to 0.099; the hundredth still
        // has to be accepted.
        ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.001 * i, 0.5));
        annotations->EndStroke();
    }
    int limits = 0;
    QObject::connect(annotations.get(), &ScreenAnnotations::LimitReached, [&] { ++limits; });
    // Taken after the hundred strokes, so that only what the refused press sends could change it.
    const qsizetype sent = session.peer.sent.size();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(480, 270));
    EXPECT_EQ(limits, 1);
    EXPECT_FALSE(layer->Capturing());
    EXPECT_EQ(session.peer.sent.size(), sent);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(480, 270));
    EXPECT_EQ(annotations->Board().Strokes().size(), 100);
}

TEST_F(AnnotationLayer, AMonitorOfNoSizeDrawsNothingAndStartsNoStroke)
{
    screen.Width = 0;
    screen.Height = 0;
    Make(QSize(960, 540));
    annotations->SetActive(true);
    EXPECT_FALSE(annotations->SizeOf(surface.get()));
    Click(QPoint(480, 270));
    EXPECT_TRUE(annotations->Board().Strokes().isEmpty());
}

TEST_F(AnnotationLayer, WithoutALayoutEntryThePictureGivesTheSize)
{
    // The surface has index 1, so the lookup finds nothing for it and SizeOf falls back to the
    // presented image.
    screen.Index = 7;
    Make(QSize(960, 540));
    EXPECT_EQ(annotations->SizeOf(surface.get()), QSize(1920, 1080));
}

TEST_F(AnnotationLayer, APenClickDrawsADotOfThePensWidth)
{
    // Shown one to one, so positions and widths in the window are picture pixels, given a device
    // pixel ratio of 1.
    Make(QSize(1920, 1080));
    annotations->SetActive(true);
    Click(QPoint(960, 540));
    ASSERT_EQ(annotations->Board().Strokes().size(), 1);
    const QImage image = window.grabWindow();
    EXPECT_EQ(QColor(image.pixel(960, 540)), QColor(0xE8, 0x1E, 0x2C));
    // 4.5 pixels across.
    EXPECT_NEAR(RedWidth(image, 960, 530, 550), 4.5, 0.6);
    EXPECT_EQ(QColor(image.pixel(960, 545)), Background);
}

TEST_F(AnnotationLayer, AnArrowEndingWhereItBeganDrawsNothing)
{
    Make(QSize(960, 540));
    annotations->SetActive(true);
    annotations->Board().SetTool(AnnotationTool::Arrow);
    // No Extend follows, so start and end are the same point and the arrow has no direction.
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.5, 0.5));
    layer->update();
    QCoreApplication::processEvents();
    EXPECT_FALSE(HasStrokeColour(window.grabWindow()));
    // Ending it also takes it off the board, while a pen click of a single point stays as a
    // stroke.
    annotations->EndStroke();
    EXPECT_TRUE(annotations->Board().Strokes().isEmpty());
}

// A level and the line width in pixels it has to give on a monitor 1080 pixels high.
struct LineCase {
    int level;
    double width;
};

class AnnotationLineWidth : public AnnotationLayer, public ::testing::WithParamInterface<LineCase> { };

TEST_P(AnnotationLineWidth, AThousandAndEightyPixelMonitorDrawsLinesOfTheLevelsWidth)
{
    session.level = GetParam().level;
    Make(QSize(1920, 1080));
    annotations->SetActive(true);
    annotations->Board().SetTool(AnnotationTool::Rectangle);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(&window, QPoint(1400, 800));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(1400, 800));
    QCoreApplication::processEvents();
    ASSERT_EQ(annotations->Board().Strokes().size(), 1);
    const QImage image = window.grabWindow();
    // Column 900 crosses the top edge at y = 300, and rows 290 to 309 leave out the lower edge at
    // 800. A width of 4.5 covers about 297.75 to 302.25.
    EXPECT_NEAR(RedWidth(image, 900, 290, 310), GetParam().width, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Levels, AnnotationLineWidth, ::testing::Values(LineCase { 1, 4.5 }, LineCase { 2, 6.5 }));

TEST_F(AnnotationLayer, KeysAreUsedOnlyInAnnotationModeAndZOnlyWithExactlyControl)
{
    Make(QSize(960, 540));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(annotations->HandleKey(&escape));
    EXPECT_THROW(annotations->HandleKey(nullptr), Ostrel::ArgumentError);
    // Left unhandled by the surface's handler too.
    surface->forceActiveFocus();
    QKeyEvent sentEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // HandleKey was called directly above; here the key goes through the surface, which must leave
    // it unaccepted so that others can use it.
    QCoreApplication::sendEvent(surface.get(), &sentEscape);
    EXPECT_FALSE(sentEscape.isAccepted());

    annotations->SetActive(true);
    int stops = 0;
    QObject::connect(annotations.get(), &ScreenAnnotations::StopRequested, [&] { ++stops; });
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.2, 0.2));
    annotations->EndStroke();
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.4, 0.4));
    // Control with another modifier is not undo: the open stroke stays open, and it is already
    // counted among the two.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(annotations->HandleKey(&shifted));
    EXPECT_NE(annotations->Board().Current(), nullptr);
    EXPECT_EQ(annotations->Board().Strokes().size(), 2);

    session.peer.sent.clear();
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // Undo during a stroke first ends it and then removes it, so the end goes out before the undo
    // and one stroke is left.
    EXPECT_TRUE(annotations->HandleKey(&undo));
    EXPECT_EQ(annotations->Board().Current(), nullptr);
    EXPECT_EQ(annotations->Board().Strokes().size(), 1);
    const QStringList texts = session.Texts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts.at(texts.size() - 2).contains(u"annot-end"));
    EXPECT_TRUE(texts.last().contains(u"annot-undo"));

    EXPECT_TRUE(annotations->HandleKey(&escape));
    EXPECT_EQ(stops, 1);
}

TEST_F(AnnotationLayer, SwitchingOffMidStrokeEndsItThenClears)
{
    Make(QSize(960, 540));
    annotations->SetActive(true);
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&window, QPoint(500, 300));
    ASSERT_NE(annotations->Board().Current(), nullptr);
    session.peer.sent.clear();
    // Leaving the mode ends the open stroke first. With annot-clear as the last text, an annot-end
    // found anywhere in the list must have gone before it.
    annotations->SetActive(false);
    const QStringList texts = session.Texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().contains(u"annot-clear"));
    const auto end = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.contains(u"annot-end"); });
    EXPECT_NE(end, texts.end());
    EXPECT_TRUE(annotations->Board().Strokes().isEmpty());
    EXPECT_FALSE(layer->isEnabled());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(500, 300));
}

TEST_F(AnnotationLayer, PendingPointsLeaveEveryFortyMilliseconds)
{
    Make(QSize(960, 540));
    annotations->SetActive(true);
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.1, 0.1));
    annotations->Board().Extend(0.3, 0.3);
    const auto points = [&] {
        return std::count_if(session.peer.sent.begin(), session.peer.sent.end(),
            [](const auto& s) { return s.first == u"input-reliable" && s.second.contains(u"annot-points"); });
    };
    EXPECT_EQ(points(), 0);
    // 39 ms is one short of the interval; the next millisecond completes 40 and sends the pending
    // point.
    uiClock.Advance(std::chrono::milliseconds(39));
    EXPECT_EQ(points(), 0);
    uiClock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(points(), 1);
    annotations->EndStroke();
}

TEST_F(AnnotationLayer, PendingPointsLeaveOnTheRealClock)
{
    Make(QSize(960, 540), true);
    annotations->SetActive(true);
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.1, 0.1));
    annotations->Board().Extend(0.3, 0.3);
    QElapsedTimer waited;
    waited.start();
    const auto sentPoints = [&] {
        return std::any_of(session.peer.sent.begin(), session.peer.sent.end(),
            [](const auto& s) { return s.second.contains(u"annot-points"); });
    };
    // qWait runs the event loop, which the real timer needs to fire; after five seconds the loop
    // gives up and the check below fails.
    while (!sentPoints() && waited.elapsed() < 5000)
        QTest::qWait(5);
    EXPECT_TRUE(sentPoints());
    // The bound is below 40 because waited starts after the stroke began and a coarse timer may
    // fire slightly early.
    EXPECT_GE(waited.elapsed(), 30);
    annotations->EndStroke();
}

} // namespace

namespace {

TEST_F(AnnotationLayer, PenGeometryIsKeptByStrokeAndDroppedWithIt)
{
    Make(QSize(960, 540));
    annotations->SetActive(true);
    auto& board = annotations->Board();
    ASSERT_TRUE(annotations->BeginStroke(surface.get(), 0.1, 0.1));
    board.Extend(0.3, 0.2);
    board.Extend(0.5, 0.1);
    annotations->EndStroke();
    QImage target(960, 540, QImage::Format_ARGB32_Premultiplied);
    const auto pass = [&] {
        // Cleared each time, as painting blends with what is there and soft edges would grow
        // stronger on a second pass.
        target.fill(Qt::transparent);
        QPainter painter(&target);
        layer->Render(&painter);
        return target.copy();
    };
    const QImage first = pass();
    EXPECT_EQ(layer->CachedGeometries(), 1);
    // The kept geometry draws the same as a new one.
    EXPECT_EQ(pass(), first);
    target.fill(Qt::transparent);
    {
        QPainter painter(&target);
        layer->Render(&painter, true);
    }
    EXPECT_EQ(target, first);
    board.Undo();
    // The count is read after another render pass, not straight after the undo.
    pass();
    EXPECT_EQ(layer->CachedGeometries(), 0);
}

} // namespace
