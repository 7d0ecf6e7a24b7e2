// The annotation bar: what Show checks and enables, the events of its
// parts, and its pictures over strokes of every tool and colour at both
// annotation levels, in the light and the dark variant.
#include "App/Ostrel.App/Views/Viewer/AnnotationBar.h"
#include "App/Ostrel.App/Views/Viewer/AnnotationView.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "AnnotationSession.h"
#include "Frames.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using Ostrel::App::Views::AnnotationBar;
using Ostrel::App::Views::ScreenAnnotations;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::Contracts::Screen::AnnotationColor;
using Ostrel::Contracts::Screen::AnnotationTool;
using Ostrel::Contracts::Screen::ScreenInfo;
using namespace SurfaceTest;

namespace {

// The bar's parent, compiled from this string in SetUp. Its colour is bound to the palette of the
// variant, so the background changes along with the bar between light and dark.
const char* HostQml = R"(
import QtQuick
import Ostrel.App.Themes
Rectangle {
    property QtObject page
    color: VariantScope.palette.VideoBrush
}
)";

// A desktop with a window, away from the bar.
QImage Desktop()
{
    // Full monitor size; the surface shows it at 960 x 540, half the scale, so the window at
    // 200,120 appears at 100,60.
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(QRect(200, 120, 900, 560), QColor(245, 245, 245));
    painter.fillRect(QRect(200, 120, 900, 44), QColor(90, 90, 110));
    painter.fillRect(QRect(0, 1030, 1920, 50), QColor(30, 30, 40));
    return image;
}

class AnnotationBarView : public ViewTest::PageViewTest<::testing::Test> {
protected:
    void SetUp() override
    {
        ViewTest::PageViewTest<::testing::Test>::SetUp();
        QQmlComponent host(&engine);
        host.setData(HostQml, QUrl(QStringLiteral("qrc:/AnnotationBarHost.qml")));
        view.reset(qobject_cast<QQuickItem*>(host.create()));
        ASSERT_TRUE(view) << host.errorString().toStdString();
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(960, 560));
        window.resize(960, 560);

        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Ostrel/App/Views/Viewer/AnnotationBar.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        // beginCreate builds the bar without finishing it, so its parent can be set before
        // completeCreate evaluates the bindings. A plain create() would finish it with no parent.
        QObject* made = component.beginCreate(engine.rootContext());
        bar.reset(qobject_cast<AnnotationBar*>(made));
        ASSERT_TRUE(bar);
        bar->setParentItem(view.get());
        component.completeCreate();
        window.show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // Left to the member declarations, the order would be bar, surface, layerOwner. Here
        // layerOwner goes before the surface it was attached to, and all three go before the
        // inherited window and engine.
        bar.reset();
        layerOwner.reset();
        surface.reset();
    }

    bool Checked(const char* name) const { return bar->Part(name)->property("checked").toBool(); }

    void Click(const char* name)
    {
        QQuickItem* part = bar->Part(name);
        // The click goes to the middle of the part in window coordinates and through the window's
        // own delivery, not straight to the part, so a disabled part gets nothing.
        const QPointF centre = part->mapToScene(QPointF(part->width() / 2, part->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }

    // The desktop under the bar with strokes of every tool in every colour.
    void DrawStrokes()
    {
        screen.Index = 0;
        screen.Width = 1920;
        screen.Height = 1080;
        // Both lambdas read members of the fixture when they are called, so later changes to
        // session and screen reach the layers.
        layerOwner = std::make_unique<ScreenAnnotations>([this] { return &session; },
            [this](int) -> std::optional<ScreenInfo> { return screen; });
        surface = std::make_unique<ScreenSurface>(0);
        surface->setParentItem(view.get());
        surface->setSize(QSizeF(960, 540));
        surface->Present(FromImage(Desktop()));
        layerOwner->Attach(surface.get());
        // The surface became a child of the view after the bar and would be painted over it; this
        // puts the bar back on top.
        bar->stackAfter(surface.get());
        auto& board = layerOwner->Board();
        const AnnotationColor colors[] = { AnnotationColor::Red, AnnotationColor::Yellow, AnnotationColor::Green,
            AnnotationColor::Blue };
        for (int c = 0; c < 4; ++c) {
            board.SetColor(colors[c]);
            // One row for each colour, at 0.08, 0.28, 0.48 and 0.68 of the height. The lowest
            // rectangle ends at 0.80, so the strokes stay inside the picture.
            const double top = 0.08 + 0.2 * c;
            board.SetTool(AnnotationTool::Pen);
            ASSERT_TRUE(board.Begin(0, 1920, 1080, 0.62, top));
            // Forty steps of 0.003 lead from 0.62 to 0.74 across, a little more than one sine
            // period, and stop short of the arrow's column at 0.76.
            for (int i = 1; i <= 40; ++i)
                board.Extend(0.62 + 0.003 * i, top + 0.05 * std::sin(i / 6.0));
            board.End();
            board.SetTool(AnnotationTool::Arrow);
            ASSERT_TRUE(board.Begin(0, 1920, 1080, 0.76, top));
            board.Extend(0.84, top + 0.1);
            board.End();
            board.SetTool(AnnotationTool::Rectangle);
            ASSERT_TRUE(board.Begin(0, 1920, 1080, 0.87, top - 0.02));
            board.Extend(0.97, top + 0.12);
            board.End();
        }
        // Three tools in four colours. A failed assertion ends this helper only, not the test that
        // called it.
        ASSERT_EQ(board.Strokes().size(), 12);
    }

    AnnotationSession session;
    ScreenInfo screen;
    std::unique_ptr<ScreenAnnotations> layerOwner;
    std::unique_ptr<ScreenSurface> surface;
    std::unique_ptr<AnnotationBar> bar;
};

TEST_F(AnnotationBarView, ShowChecksOnlyTheGivenToolAndColourAndEnablesUndoAndClearWithDrawings)
{
    bar->Show(AnnotationTool::Arrow, AnnotationColor::Green, true);
    // Walks the bar's own table, so a tool added there is checked too, and a second checked button
    // in the row fails.
    for (const auto& row : AnnotationBar::Tools())
        EXPECT_EQ(Checked(row.Name), row.Tool == AnnotationTool::Arrow) << row.Name;
    for (const auto& row : AnnotationBar::Colors())
        EXPECT_EQ(Checked(row.Name), row.Color == AnnotationColor::Green) << row.Name;
    EXPECT_TRUE(bar->Part("UndoButton")->isEnabled());
    EXPECT_TRUE(bar->Part("ClearButton")->isEnabled());

    // The second call must also take back what the first one set: the arrow's check and the two
    // enabled buttons. Stop does not depend on drawings.
    bar->Show(AnnotationTool::Pen, AnnotationColor::Red, false);
    EXPECT_FALSE(bar->Part("UndoButton")->isEnabled());
    EXPECT_FALSE(bar->Part("ClearButton")->isEnabled());
    EXPECT_TRUE(bar->Part("StopButton")->isEnabled());
    EXPECT_TRUE(Checked("PenTool"));
    EXPECT_FALSE(Checked("ArrowTool"));
}

TEST_F(AnnotationBarView, EachPartRaisesItsEventAndTheChosenToolRaisesItAgain)
{
    bar->Show(AnnotationTool::Pen, AnnotationColor::Red, true);
    QSignalSpy tools(bar.get(), &AnnotationBar::ToolChosen);
    QSignalSpy colors(bar.get(), &AnnotationBar::ColorChosen);
    QSignalSpy undo(bar.get(), &AnnotationBar::UndoClicked);
    QSignalSpy clear(bar.get(), &AnnotationBar::ClearClicked);
    QSignalSpy stop(bar.get(), &AnnotationBar::StopClicked);
    // Show has already checked the pen; choosing it still has to raise the signal each time, hence
    // two entries before the rectangle is clicked.
    Click("PenTool");
    bar->Show(AnnotationTool::Pen, AnnotationColor::Red, true);
    Click("PenTool");
    ASSERT_EQ(tools.size(), 2);
    // at(1) is the second signal, at(0) its first argument.
    EXPECT_EQ(tools.at(1).at(0).value<AnnotationTool>(), AnnotationTool::Pen);
    Click("RectangleTool");
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools.at(2).at(0).value<AnnotationTool>(), AnnotationTool::Rectangle);
    Click("BlueColor");
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors.at(0).at(0).value<AnnotationColor>(), AnnotationColor::Blue);
    Click("UndoButton");
    Click("ClearButton");
    Click("StopButton");
    EXPECT_EQ(undo.size(), 1);
    EXPECT_EQ(clear.size(), 1);
    EXPECT_EQ(stop.size(), 1);

    // With no drawings the click on undo meets a disabled button, so its count stays at 1, while
    // stop goes on to 2.
    bar->Show(AnnotationTool::Pen, AnnotationColor::Red, false);
    Click("UndoButton");
    Click("StopButton");
    EXPECT_EQ(undo.size(), 1);
    EXPECT_EQ(stop.size(), 2);
}

TEST_F(AnnotationBarView, TheSwatchesHaveTheStrokeColours)
{
    // The annotation layer tests look for this same red in a drawn stroke, so a change of the
    // colour touches both places.
    EXPECT_EQ(bar->Part("RedSwatch")->property("color").value<QColor>(), QColor(0xE8, 0x1E, 0x2C));
    EXPECT_EQ(bar->Part("YellowSwatch")->property("color").value<QColor>(), QColor(0xFF, 0xC4, 0x00));
    EXPECT_EQ(bar->Part("GreenSwatch")->property("color").value<QColor>(), QColor(0x16, 0xA3, 0x4A));
    EXPECT_EQ(bar->Part("BlueSwatch")->property("color").value<QColor>(), QColor(0x00, 0x66, 0xFF));
}

TEST_F(AnnotationBarView, Pictures)
{
    bar->Show(AnnotationTool::Pen, AnnotationColor::Red, false);
    ViewTest::Pictures(window, QStringLiteral("annotationbar"), QStringLiteral("no-strokes"));
    DrawStrokes();
    bar->Show(AnnotationTool::Arrow, AnnotationColor::Green, true);
    session.level = 1;
    ViewTest::Pictures(window, QStringLiteral("annotationbar"), QStringLiteral("strokes-level-1"));
    // The same twelve strokes are shown again; update() schedules a repaint in which the layers
    // can take up the new level.
    session.level = 2;
    for (const auto& layer : layerOwner->Layers())
        layer->update();
    ViewTest::Pictures(window, QStringLiteral("annotationbar"), QStringLiteral("strokes-level-2"));
}

} // namespace
