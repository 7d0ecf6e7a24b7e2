/*
 * Drives an annotation board the way a pointer would, with Begin, Extend, Flush and End, and
 * compares what it sends with messages built by AnnotationProtocol. The fixture collects outgoing
 * messages in a list and counts the Changed signals, so a test can tell apart what reaches the
 * other side and what alters the local drawing. Take empties the list, and the tests call it
 * between steps so that each comparison covers one step. The later tests cover the limits on
 * points and strokes, shapes, odd coordinates, and the ways a drawing is removed.
 */
#include "App/Ostrel.App.Core/Viewer/AnnotationBoard.h"

#include <gtest/gtest.h>

using namespace Ostrel::App::Core::Realtime;
using Ostrel::Contracts::Screen::AnnotationColor;
using Ostrel::Contracts::Screen::AnnotationPoint;
using Ostrel::Contracts::Screen::AnnotationProtocol;
using Ostrel::Contracts::Screen::AnnotationTool;

namespace {

// A board on a 1024 × 1024 picture, so that 1/1024 is one pixel exactly.
class Board : public ::testing::Test {
protected:
    // A power of two keeps sums such as 0.25 + 3 * Pixel exact in a double, so points can be
    // compared with == and a move of exactly two pixels lands on the threshold.
    static constexpr int Size = 1024;
    static constexpr double Pixel = 1.0 / Size;

    Board()
        : board([this](const QString& message) { sent.append(message); })
    {
        // Connected in the constructor's body, when changes is already initialised. The connection
        // ends with the board, its sender.
        QObject::connect(&board, &AnnotationBoard::Changed, [this] { ++changes; });
    }

    bool Begin(double x = 0.5, double y = 0.5, int screen = 0) { return board.Begin(screen, Size, Size, x, y); }

    // The messages sent since the last call.
    QStringList Take() { return std::exchange(sent, {}); }

    // The defaults mirror those of Begin and the board's starting state, a red pen, so a test that
    // picks no tool or colour can expect Begun(id).
    static QString Begun(int id, double x = 0.5, double y = 0.5, AnnotationTool tool = AnnotationTool::Pen,
        AnnotationColor color = AnnotationColor::Red, int screen = 0)
    {
        return AnnotationProtocol::BeginMessage(id, screen, tool, color, x, y);
    }
    static QString Ended(int id) { return AnnotationProtocol::Identified(u"annot-end", id); }
    static QString Undone(int id) { return AnnotationProtocol::Identified(u"annot-undo", id); }
    static QString Points(int id, const QList<AnnotationPoint>& points)
    {
        return AnnotationProtocol::PointsMessage(id, points);
    }

    // Declared before the board, whose callback appends to it: it is built first and destroyed
    // last.
    QStringList sent;
    AnnotationBoard board;
    int changes = 0;
};

} // namespace

TEST_F(Board, PenStrokeBeginsGrowsFlushesAndEnds)
{
    board.SetColor(AnnotationColor::Blue);
    ASSERT_TRUE(board.Begin(2, Size, Size, 0.25, 0.75));
    EXPECT_EQ(Take(), QStringList { Begun(1, 0.25, 0.75, AnnotationTool::Pen, AnnotationColor::Blue, 2) });
    EXPECT_EQ(changes, 1);

    // Moves of three pixels, above the pen's two-pixel threshold, so each one is kept.
    board.Extend(0.25 + 3 * Pixel, 0.75);
    board.Extend(0.25 + 6 * Pixel, 0.75);
    EXPECT_TRUE(Take().isEmpty()) << "points wait for the flush";
    board.Flush();
    EXPECT_EQ(Take(), QStringList { Points(1, { { 0.25 + 3 * Pixel, 0.75 }, { 0.25 + 6 * Pixel, 0.75 } }) });
    board.Flush();
    EXPECT_TRUE(Take().isEmpty()) << "nothing pending, nothing sent";

    // End sends the waiting points before the end message; in the other order they would arrive
    // for a finished stroke.
    board.Extend(0.25 + 9 * Pixel, 0.75);
    board.End();
    EXPECT_EQ(Take(), (QStringList { Points(1, { { 0.25 + 9 * Pixel, 0.75 } }), Ended(1) }));
    EXPECT_EQ(board.Current(), nullptr);

    ASSERT_EQ(board.Strokes().size(), 1);
    const AnnotationStroke& stroke = board.Strokes().first();
    EXPECT_EQ(stroke.Id, 1);
    EXPECT_EQ(stroke.Screen, 2);
    EXPECT_EQ(stroke.Color, AnnotationColor::Blue);
    // The start plus three moves. Version counts the moves alone, and changes adds one for Begin:
    // choosing the colour, flushing and ending a pen stroke raise no signal.
    EXPECT_EQ(stroke.Points.size(), 4);
    EXPECT_EQ(stroke.Version, 3);
    EXPECT_EQ(changes, 4);

    board.Extend(0.9, 0.9);
    board.Flush();
    board.End();
    EXPECT_TRUE(Take().isEmpty()) << "no stroke is being drawn";
}

TEST_F(Board, PenIgnoresMovesUnderTwoPixels)
{
    Begin();
    Take();
    // The distances from the start are 1 and about 1.8 pixels, both dropped without a signal.
    // Exactly 2 is kept.
    board.Extend(0.5 + Pixel, 0.5);
    board.Extend(0.5 + 1.5 * Pixel, 0.5 + Pixel);
    EXPECT_EQ(board.Strokes().first().Points.size(), 1);
    EXPECT_EQ(changes, 1);
    board.Extend(0.5 + 2 * Pixel, 0.5);
    EXPECT_EQ(board.Strokes().first().Points.size(), 2);
    // Measured from the last kept point, in pixels of both axes.
    board.Extend(0.5 + 3 * Pixel, 0.5 + Pixel);
    EXPECT_EQ(board.Strokes().first().Points.size(), 2);
    // From the point kept at 2 pixels, the previous move was (1, 1), about 1.41 pixels, and this
    // one is (1.5, 1.5), about 2.12. Measured from the start, both would have passed.
    board.Extend(0.5 + 3.5 * Pixel, 0.5 + 1.5 * Pixel);
    EXPECT_EQ(board.Strokes().first().Points.size(), 3);
}

TEST_F(Board, SixtyFourPenPointsFlushWithoutTheTimer)
{
    Begin(0, 0);
    Take();
    QList<AnnotationPoint> points;
    // The starting point travels in the begin message and does not count towards the 64, so the
    // 64th Extend is the one that sends the batch.
    for (int i = 1; i <= 64; ++i) {
        points.append({ i * 2 * Pixel, 0 });
        board.Extend(i * 2 * Pixel, 0);
        if (i < 64) {
            EXPECT_TRUE(sent.isEmpty());
        }
    }
    EXPECT_EQ(Take(), QStringList { Points(1, points) });
    board.Flush();
    EXPECT_TRUE(Take().isEmpty());
}

TEST_F(Board, LongPenLineContinuesAsANewStroke)
{
    Begin(0, 0);
    // A colour chosen during a stroke applies from the next Begin.
    board.SetColor(AnnotationColor::Green);
    // Rows of points two pixels apart, 2,000 points in all.
    auto point = [](int i) { return AnnotationPoint { (i % 500) * 2 * Pixel, (i / 500) * 2 * Pixel }; };
    // Starts at 1 because Begin has already placed point 0.
    for (int i = 1; i < 2000; ++i)
        board.Extend(point(i).X, point(i).Y);
    ASSERT_EQ(board.Strokes().last().Points.size(), 2000);
    // 1,999 moves make 31 batches of 64 and leave 15 points waiting. Sending them here leaves just
    // the change of stroke to check below.
    board.Flush();
    Take();

    // The new stroke starts at the old one's last point, (998, 6) in pixels, so the line shows no
    // gap. The point that did not fit is its second and waits for a flush.
    board.Extend(0.9, 0.9);
    EXPECT_EQ(Take(), (QStringList { Ended(1), Begun(2, point(1999).X, point(1999).Y) }))
        << "the old colour goes on, not the board's new one";
    ASSERT_EQ(board.Strokes().size(), 2);
    const AnnotationStroke& next = board.Strokes().last();
    EXPECT_EQ(next.Id, 2);
    EXPECT_EQ(next.Color, AnnotationColor::Red);
    EXPECT_EQ(next.Points, (QList<AnnotationPoint> { point(1999), { 0.9, 0.9 } }));
    // Current points into the list of strokes, not at a copy.
    EXPECT_EQ(board.Current(), &next);
    board.End();
    EXPECT_EQ(Take(), (QStringList { Points(2, { { 0.9, 0.9 } }), Ended(2) }));
}

TEST_F(Board, HundredStrokesAtMost)
{
    // None is ended by hand: each Begin ends the stroke before it, which leaves the 100th still
    // being drawn.
    for (int i = 1; i <= 100; ++i)
        ASSERT_TRUE(Begin());
    Take();
    const int before = changes;
    // A refused Begin still ends the current stroke, but it adds nothing, raises no signal and
    // uses up no id: the next one accepted is 101.
    EXPECT_FALSE(Begin());
    EXPECT_EQ(Take(), QStringList { Ended(100) }) << "the 101st sends no begin";
    EXPECT_EQ(changes, before);
    EXPECT_EQ(board.Strokes().size(), 100);

    ASSERT_TRUE(board.Undo());
    EXPECT_TRUE(Begin());
    EXPECT_EQ(Take(), (QStringList { Undone(100), Begun(101) }));
}

TEST_F(Board, FullLineAtTheStrokeLimitStops)
{
    // Stops at 99, so the long line below takes the last free place.
    for (int i = 1; i < 100; ++i) {
        Begin();
        board.End();
    }
    Begin(0, 0);
    for (int i = 1; i < 2000; ++i)
        board.Extend((i % 500) * 2 * Pixel, (i / 500) * 2 * Pixel);
    board.Flush();
    Take();
    // With no place for a continuation, the line ends at its 2,000 points and this one is dropped.
    board.Extend(0.9, 0.9);
    EXPECT_EQ(Take(), QStringList { Ended(100) });
    EXPECT_EQ(board.Current(), nullptr);
    EXPECT_EQ(board.Strokes().size(), 100);
    EXPECT_EQ(board.Strokes().last().Points.size(), 2000);
}

TEST_F(Board, ShapesKeepOnlyTheirLatestEnd)
{
    for (AnnotationTool tool : { AnnotationTool::Arrow, AnnotationTool::Rectangle }) {
        board.SetTool(tool);
        ASSERT_TRUE(Begin(0.25, 0.25));
        const int id = board.Strokes().last().Id;
        EXPECT_EQ(Take(), QStringList { Begun(id, 0.25, 0.25, tool) });
        // A shape holds two points from the start, and Extend replaces the second.
        EXPECT_EQ(board.Strokes().last().Points, (QList<AnnotationPoint> { { 0.25, 0.25 }, { 0.25, 0.25 } }));

        // About 0.35 pixel away. Shapes use a finer threshold than the pen's two pixels.
        board.Extend(0.25 + 0.25 * Pixel, 0.25 + 0.25 * Pixel);
        EXPECT_EQ(board.Strokes().last().Version, 0) << "under half a pixel";
        board.Extend(0.5, 0.5);
        board.Extend(0.75, 0.5);
        EXPECT_EQ(board.Strokes().last().Points, (QList<AnnotationPoint> { { 0.25, 0.25 }, { 0.75, 0.5 } }));
        EXPECT_EQ(board.Strokes().last().Version, 2);
        board.Flush();
        EXPECT_EQ(Take(), QStringList { Points(id, { { 0.75, 0.5 } }) });
        board.End();
        EXPECT_EQ(Take(), QStringList { Ended(id) });
    }
    EXPECT_EQ(board.Strokes().size(), 2);
}

TEST_F(Board, ShapeClickedWithoutADragIsUndone)
{
    board.SetTool(AnnotationTool::Rectangle);
    Begin(0.3, 0.3);
    // A move of 0.2 pixel is ignored, so both corners are still equal at End, which then removes
    // the shape and sends an undo in place of the end message.
    board.Extend(0.3 + 0.2 * Pixel, 0.3);
    board.End();
    EXPECT_EQ(Take(), (QStringList { Begun(1, 0.3, 0.3, AnnotationTool::Rectangle), Undone(1) }));
    EXPECT_TRUE(board.Strokes().isEmpty());
    EXPECT_EQ(changes, 2);

    // Dragged away and back to the start counts as a click too.
    board.SetTool(AnnotationTool::Arrow);
    Begin(0.3, 0.3);
    // Both moves count, so the end that returned to the start is waiting and goes out before the
    // undo.
    board.Extend(0.6, 0.6);
    board.Extend(0.3, 0.3);
    board.End();
    EXPECT_EQ(
        Take(), (QStringList { Begun(2, 0.3, 0.3, AnnotationTool::Arrow), Points(2, { { 0.3, 0.3 } }), Undone(2) }));
    EXPECT_TRUE(board.Strokes().isEmpty());
}

TEST_F(Board, CoordinatesAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Finite values stop at the nearest edge, but NaN and both infinities become 0: the third
    // point is (1, 0), not (1, 1).
    Begin(-0.5, 1.7);
    board.Extend(nan, 0.5);
    board.Extend(1.7, infinity);
    board.Extend(0.5, -infinity);
    EXPECT_EQ(board.Strokes().first().Points, (QList<AnnotationPoint> { { 0, 1 }, { 0, 0.5 }, { 1, 0 }, { 0.5, 0 } }));
    EXPECT_EQ(Take().first(), Begun(1, 0, 1));
}

TEST_F(Board, BeginWhileDrawingEndsThePreviousStroke)
{
    Begin();
    board.Extend(0.6, 0.6);
    Begin(0.1, 0.1, 1);
    EXPECT_EQ(Take(),
        (QStringList { Begun(1), Points(1, { { 0.6, 0.6 } }), Ended(1),
            Begun(2, 0.1, 0.1, AnnotationTool::Pen, AnnotationColor::Red, 1) }));
    EXPECT_EQ(board.Strokes().size(), 2);
}

TEST_F(Board, UndoClearAndReset)
{
    // On an empty board these calls send nothing and raise no signal.
    EXPECT_FALSE(board.Undo());
    board.Clear();
    board.Reset();
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_EQ(changes, 0);

    Begin();
    board.End();
    Begin();
    board.Extend(0.6, 0.6);
    Take();
    // Undoing the stroke being drawn drops its unsent points too.
    EXPECT_TRUE(board.Undo());
    EXPECT_EQ(board.Current(), nullptr);
    board.Extend(0.7, 0.7);
    board.Flush();
    board.End();
    EXPECT_EQ(Take(), QStringList { Undone(2) });
    // Undo takes the latest stroke; the first, already ended, stays.
    EXPECT_EQ(board.Strokes().size(), 1);

    Begin();
    board.Extend(0.6, 0.6);
    Take();
    const int before = changes;
    board.Clear();
    EXPECT_EQ(Take(), QStringList { AnnotationProtocol::ClearMessage() });
    EXPECT_TRUE(board.Strokes().isEmpty());
    EXPECT_EQ(board.Current(), nullptr);
    EXPECT_EQ(changes, before + 1);
    // Clear also drops the waiting points, which would otherwise follow the clear message for a
    // stroke that is gone.
    board.Flush();
    EXPECT_TRUE(Take().isEmpty());

    // The agent dropped its drawings by itself: nothing to tell it.
    Begin();
    board.End();
    Take();
    board.Reset();
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_TRUE(board.Strokes().isEmpty());
    // One each for Clear, Begin and Reset; End adds none.
    EXPECT_EQ(changes, before + 3);
    // Ids stay unique in the board.
    Begin();
    // Two strokes came before the third Begin, then one was cleared and one reset. The counter
    // survives undo, Clear and Reset alike.
    EXPECT_EQ(board.Strokes().first().Id, 5);
}
