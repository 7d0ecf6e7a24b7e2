// The screen viewer view over the real screen session: the development
// server in this process, a scripted agent and a scripted peer whose native
// side calls come from threads of their own.
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "screenviewer/ViewerFixture.h"
#include "viewerview/ViewerView.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include "App/Ostrel.App/Views/Viewer/PointerImage.h"
#include "contracts/Screen/SwitchProtocols.h"
#include "screensurfaces/Frames.h"

#include <QMouseEvent>
#include <QQuickWindow>


namespace {

using namespace ViewerTest;
using namespace std::chrono_literals;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::App::Views::ScreenViewerView;
using Ostrel::App::Views::ScreenViewerViewProbe;
using Ostrel::Contracts::Screen::ControlProtocol;

class ViewerViewOverARealSession : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        ViewTest::StartThemes(application, engine);
        ScreenViewerView::UseTime(TimeSource::System());
    }

    void TearDown() override
    {
        view.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ViewerFixture::TearDown();
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<ScreenViewerView> view;
};

TEST_F(ViewerViewOverARealSession, TheViewConnectsFollowsThePeersThreadsAndEndsTheSessionOnClose)
{
    AttachAgent();
    int made = 0;
    view = ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"),
        [&]() -> std::unique_ptr<IScreenSession> {
            ++made;
            return MakeViewer();
        },
        nullptr);
    view->setParentItem(window.contentItem());
    window.resize(1280, 800);
    window.show();

    OstrelTest::Run(view->StartAsync());
    ASSERT_EQ(made, 1);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->answer);
    auto* session = static_cast<ScreenViewer*>(view->CurrentSession());
    ASSERT_TRUE(session->SessionId());
    const QString id = session->SessionId()->toString(QUuid::WithoutBraces);

    // The peer's state from its own thread sets the link on the real clock.
    EXPECT_EQ(view->LinkState(), QStringLiteral("warning"));
    peer->State(PeerState::Connected);
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return view->LinkState() == QStringLiteral("ok"); }));

    // Shown, the agent is told to stream the screen the area shows.
    peer->Clear();
    view->SetShown(true);
    EXPECT_TRUE(peer->Sent(QStringLiteral("screen-feedback")).join(u'\n').contains(QStringLiteral("\"show\"")));

    // A position from the peer's thread reaches the view's slot on the UI
    // thread; one of a fifth screen does not.
    peer->Message(QStringLiteral("pointer-motion"),
        R"({"v":1,"t":"pos","x":10,"y":20,"w":1920,"h":1080,"vis":1,"s":1,"i":0})");
    peer->Message(QStringLiteral("pointer-motion"),
        R"({"v":1,"t":"pos","x":10,"y":20,"w":1920,"h":1080,"vis":1,"s":1,"i":5})");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ScreenViewerViewProbe::PointerAt(*view, 0).has_value(); }));
    EXPECT_EQ(ScreenViewerViewProbe::PointerAt(*view, 0)->Y, 20);

    bool closed = false;
    QObject::connect(view.get(), &ScreenViewerView::Closed, view.get(), [&] { closed = true; });
    view->Close();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return closed; }, 10s));
    EXPECT_TRUE(peer->disposed);
    EXPECT_FALSE(view->CurrentSession());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !agent->stops.isEmpty(); }));
    EXPECT_EQ(agent->stops, QStringList { id });
    EXPECT_TRUE(ScreenViewerView::CloseAllAsync(4s).isReady());
}

// The customer's pointer image from the peer's thread becomes the local
// cursor, and the drawn pointer comes back 1.5 s after the last local move
// on the system clock; the input toggle reaches the agent.
TEST_F(ViewerViewOverARealSession, TheCustomersPointerAndTheInputToggleGoThroughTheRealSession)
{
    AttachAgent();
    view = ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"), [&] { return MakeViewer(); }, nullptr);
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1280, 800));
    window.resize(1280, 800);
    window.show();
    OstrelTest::Run(view->StartAsync());
    ASSERT_NE(peer, nullptr);
    peer->State(PeerState::Connected);
    view->SetShown(true);
    const QList<ScreenSurface*> surfaces = view->AllSurfaces();
    ASSERT_FALSE(surfaces.isEmpty());
    ScreenSurface* surface = surfaces.first();
    surface->Present(SurfaceTest::Solid(1920, 1080, Qt::darkCyan));

    // 32 x 32, an opaque red pixel at the hot spot (3, 4).
    QByteArray pixels(32 * 32 * 4, '\0');
    const QByteArray red("\x00\x00\xff\xff", 4);
    pixels.replace((4 * 32 + 3) * 4, 4, red);
    const QByteArray packed = qCompress(pixels).mid(4).toBase64();
    peer->Message(QStringLiteral("pointer-shape"), R"({"v":1,"t":"shape","w":32,"h":32,"hx":3,"hy":4,"px":")" + packed + "\"}");
    peer->Message(QStringLiteral("pointer-motion"),
        R"({"v":1,"t":"pos","x":960,"y":540,"w":1920,"h":1080,"vis":1,"s":1,"i":0})");
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return ScreenViewerViewProbe::PointerAt(*view, 0).has_value(); }));
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return !ScreenViewerViewProbe::PointerBitmap(*view).isNull(); }));

    const QPointF at = surface->mapToScene(QPointF(surface->width() / 2, surface->height() / 2));
    QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    const auto movedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(surface->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(surface->cursor().hotSpot(), QPoint(3, 4));
    EXPECT_EQ(surface->cursor().pixmap().toImage().pixelColor(3, 4), QColor(Qt::red));
    EXPECT_FALSE(surface->Pointer()->isVisible());
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return surface->Pointer()->isVisible(); }, 4s));
    EXPECT_GE(std::chrono::steady_clock::now() - movedAt, 1400ms);

    peer->Clear();
    view->Control(QStringLiteral("InputBox"))->setProperty("checked", false);
    EXPECT_TRUE(peer->Sent(QStringLiteral("screen-feedback")).contains(ControlProtocol::Format(false)));
    EXPECT_NE(surface->cursor().shape(), Qt::BitmapCursor);
    view->Close();
    ASSERT_TRUE(OstrelTest::WaitUntil([&] { return peer->disposed.load(); }, 10s));
}

} // namespace
