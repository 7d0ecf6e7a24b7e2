// The screen viewer view on the real clock, with the development server in
// this process and the test agent attached to its request: the console's own
// peer, the session's decode loop, the adapter's image slot and the surface
// in an offscreen window, as the technician uses them.
#pragma once

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "screenviewer/ViewerAgentFixture.h"
#include "views/ViewPictures.h"

#include <QQmlProperty>
#include <QQuickWindow>

#include <chrono>

namespace ViewerViewAgentTests {

using namespace ViewerTest;
using namespace std::chrono_literals;
using Ostrel::App::Views::ScreenSurface;
using Ostrel::App::Views::ScreenViewerView;

// Every text an item's "text" property took, in order: a countdown step
// lasts a second, too short to be caught by looking now and then.
class TextLog : public QObject {
    Q_OBJECT
public:
    explicit TextLog(QObject* item)
        : m_item(item)
    {
        QQmlProperty(item, QStringLiteral("text")).connectNotifySignal(this, SLOT(Read()));
    }
    bool Has(const QString& text) const { return texts.contains(text); }

    QStringList texts;

private Q_SLOTS:
    void Read() { texts.append(m_item->property("text").toString()); }

private:
    QPointer<QObject> m_item;
};

class ViewerViewWithTheAgent : public ViewerAgentFixture {
protected:
    void SetUp() override
    {
        ViewerAgentFixture::SetUp();
        if (IsSkipped())
            return;
        ViewTest::StartThemes(application, engine);
        ScreenViewerView::UseTime(TimeSource::System());
    }

    void TearDown() override
    {
        if (view) {
            bool closed = false;
            QObject::connect(view.get(), &ScreenViewerView::Closed, view.get(), [&] { closed = true; });
            view->Close();
            OstrelTest::WaitUntil([&] { return closed; }, 20s);
        }
        view.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        testAgent.reset();
        ViewerAgentFixture::TearDown();
    }

    // The view in the window, shown, started on a screen session of the
    // console's own peer; the message over the screen area is logged.
    void StartView()
    {
        view = ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-TESTAGENT"),
            [this]() -> std::unique_ptr<IScreenSession> { return std::make_unique<ScreenViewer>(&*api, requestId); },
            nullptr);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(1280, 800));
        window.resize(1280, 800);
        window.show();
        overlay = std::make_unique<TextLog>(view->Control(QStringLiteral("Overlay")));
        view->SetShown(true);
        OstrelTest::Run(view->StartAsync());
    }

    ScreenSurface* Surface() const
    {
        auto* area = qobject_cast<QQuickItem*>(view->Control(QStringLiteral("ScreenArea")));
        for (QQuickItem* child : area ? area->childItems() : QList<QQuickItem*>())
            if (auto* surface = qobject_cast<ScreenSurface*>(child))
                return surface;
        return nullptr;
    }

    QString Status() const { return view->Control(QStringLiteral("StatusText"))->property("text").toString(); }
    bool OverlayShown() const { return view->Control(QStringLiteral("Overlay"))->property("shown").toBool(); }
    std::optional<QUuid> SessionId() const
    {
        auto* session = static_cast<ScreenViewer*>(view->CurrentSession());
        return session ? session->SessionId() : std::nullopt;
    }
    Ostrel::TestAgent::PeerSession* AgentScreen() const
    {
        return testAgent ? testAgent->LatestSession(QStringLiteral("screen")) : nullptr;
    }

    // Connected, and a picture of the agent drawn in place of the message.
    bool WaitForLivePicture()
    {
        return OstrelTest::WaitUntil([&] { return view->LinkState() == QStringLiteral("ok") && !OverlayShown(); }, 60s);
    }

    // The agent with a screen of 640 x 360 and the view live on it: the
    // session's id, none when the agent did not attach or no picture came.
    std::optional<QUuid> StartLive()
    {
        testAgent = StartAgent(640, 360);
        if (!testAgent)
            return std::nullopt;
        StartView();
        if (!WaitForLivePicture()) {
            ADD_FAILURE() << "no live picture: " << Status().toStdString();
            return std::nullopt;
        }
        return SessionId();
    }

    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<Ostrel::TestAgent::Agent> testAgent;
    std::unique_ptr<ScreenViewerView> view;
    std::unique_ptr<TextLog> overlay;
};

} // namespace ViewerViewAgentTests
