// A detached screen's window coming to the front is the technician coming
// back to the viewer: a changed clipboard goes to the customer, once.
#include "ViewerView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace ViewerViewTests;

namespace {

// Two Full HD screens side by side: index 1 starts at x = 1920, where index 0 ends. Only index 0
// is primary.
QList<Ostrel::Contracts::Screen::ScreenInfo> TwoMonitors()
{
    QList<Ostrel::Contracts::Screen::ScreenInfo> screens;
    for (int index = 0; index < 2; ++index) {
        Ostrel::Contracts::Screen::ScreenInfo screen;
        screen.Index = index;
        screen.X = index * 1920;
        screen.Width = 1920;
        screen.Height = 1080;
        screen.IsPrimary = index == 0;
        screens.append(screen);
    }
    return screens;
}

// Keeps the clipboard messages of the reliable input channel. The quotes belong to the search
// text, so a message that only names "clipboard-files" does not match.
QStringList ClipboardSent(const SessionLog& log)
{
    QStringList sent;
    for (const auto& [channel, text] : log.peer.sent)
        if (channel == QStringLiteral("input-reliable") && text.contains(QStringLiteral("\"clipboard\"")))
            sent.append(text);
    return sent;
}

} // namespace

class ViewerClipboardDetachedTest : public ViewerClipboardBase {
};

TEST_F(ViewerClipboardDetachedTest, ActivatingADetachedScreenSendsAChangedClipboardOnce)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ScreenViewerView& view = Make();
    Place(view);
    Start(view);
    view.SetShown(true);
    Settle();
    // The layout is emitted by the session, so it takes the connected path into the view.
    emit live.back()->LayoutChanged(live.back(), TwoMonitors());
    Settle();
    view.DetachSelected();
    QWindow* detached = view.DetachedWindow(0);
    ASSERT_TRUE(detached);
    // The first activation has to be over before the baseline below is read; otherwise it could be
    // mistaken for a return.
    ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
    Settle();
    // What the clipboard held before the viewer stays here.
    EXPECT_TRUE(ClipboardSent(*logs[0]).isEmpty());

    // A second window of the same process takes the activation away, so that the detached one can
    // gain it again.
    QQuickWindow elsewhere;
    const auto leave = [&] {
        elsewhere.show();
        elsewhere.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        Settle();
    };
    const auto comeBack = [&] {
        detached->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
        Settle();
    };
    leave();
    // Changed while the viewer is in the background: the copy waits until the technician comes
    // back.
    QGuiApplication::clipboard()->setText(QStringLiteral("ipconfig /all"));
    Settle();
    EXPECT_TRUE(ClipboardSent(*logs[0]).isEmpty());
    comeBack();
    ASSERT_EQ(ClipboardSent(*logs[0]).size(), 1);
    EXPECT_TRUE(ClipboardSent(*logs[0])[0].contains(QStringLiteral("ipconfig /all")));
    EXPECT_EQ(Status(view), QStringLiteral("Clipboard sent to the customer: Ctrl+V to paste on their side."));

    // Back and forth again: nothing new to send.
    leave();
    // A return without a new copy, so the count stays at one.
    comeBack();
    EXPECT_EQ(ClipboardSent(*logs[0]).size(), 1);
}
