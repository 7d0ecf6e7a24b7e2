// The kit's RepaintArea on the software scene graph, in a real window: a key
// change repaints its area in one piece where the renderer would cut it into
// one piece for each box, other frames still repaint only what changed, and
// the area itself draws nothing.
#include "App/Ostrel.App/Themes/RepaintArea.h"
#include "ThemeTestSupport.h"
#include "views/FrameRegions.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace Ostrel::App::Themes;
using ViewTest::FrameRegion;
using ViewTest::FrameRegionLog;

namespace {

// 450 rounded boxes shown and hidden at once, a box of its own, and over
// them an area keyed on the boxes' flag.
constexpr const char* Scene = R"(
    import QtQuick
    import Ostrel.App.Themes
    Rectangle {
        id: root
        property bool shown: false
        property bool withArea: false
        width: 640; height: 400; color: "#FFFFFFFF"
        // not beside the area: a sibling's visibility change would add its node again
        Item {
            anchors.fill: parent
            Grid {
                visible: root.shown
                x: 20; y: 20; columns: 30; spacing: 10
                Repeater { model: 450; Rectangle { width: 10; height: 10; radius: 3; color: "#FF3060A0" } }
            }
            Rectangle { objectName: "single"; x: 600; y: 360; width: 20; height: 20; color: "#FF00A000" }
        }
        RepaintArea { anchors.fill: parent; anchors.margins: 10; key: parent.shown; visible: parent.withArea }
    })";

TEST(RepaintArea, AKeyChangeRepaintsTheAreaInOnePieceAndOtherFramesOnlyWhatChanged)
{
    QImage pictures[2];
    for (const bool withArea : { false, true }) {
        SCOPED_TRACE(withArea ? "with the area" : "without it");
        Testing::KitScene scene;
        std::unique_ptr<QObject> root = scene.Create(Scene, QStringLiteral("Repaint.qml"));
        ASSERT_TRUE(root) << scene.error;
        root->setProperty("withArea", withArea);
        QQuickWindow window;
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        window.resize(640, 400);
        FrameRegionLog log;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
            GTEST_SKIP() << "not on the software scene graph";
        QTest::qWait(50);

        const FrameRegion shown = log.After(window, [&] { root->setProperty("shown", true); });
        if (withArea) {
            EXPECT_EQ(shown.Pieces, 1);
            EXPECT_EQ(shown.Bounds, QRect(10, 10, 620, 380));
        } else {
            EXPECT_GE(shown.Pieces, 450) << "the fault the area is for";
        }
        const FrameRegion one = log.After(window,
            [&] { root->findChild<QObject*>(QStringLiteral("single"))->setProperty("color", QColor(0xFF0000A0)); });
        EXPECT_EQ(one.Pieces, 1);
        EXPECT_EQ(one.Bounds, QRect(600, 360, 20, 20));
        pictures[withArea] = window.grabWindow();
        if (withArea) {
            // a smaller area, still over the boxes: the next key change repaints it at its new size
            qobject_cast<QQuickItem*>(root.get())->setSize(QSizeF(630, 390));
            QTest::qWait(50);
            // the first also repaints what the area covered before, once
            log.After(window, [&] { root->setProperty("shown", false); });
            const FrameRegion smaller = log.After(window, [&] { root->setProperty("shown", true); });
            EXPECT_EQ(smaller.Pieces, 1);
            EXPECT_EQ(smaller.Bounds, QRect(10, 10, 610, 370));
        }
    }
    EXPECT_EQ(pictures[0], pictures[1]) << "the area draws nothing";
}

} // namespace
