// The screen viewer view built from its layout, with a scripted session
// factory, a chat of its own and hosts that stand in for the viewer's
// windows.
#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App.Core/Viewer/ClientCopy.h"
#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Views/Viewer/ClipboardFileCopy.h"
#include "App/Ostrel.App/Views/Viewer/IScreenViewerHost.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreenViewerView.h"
#include "chat/ChatSupport.h"
#include "client/ScriptedApi.h"
#include "common/Tasks.h"
#include "remoteinput/RecordingSession.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/Files/IFileChannel.h"
#include "screensurfaces/Frames.h"
#include "views/ViewPictures.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Ostrel::App::Views {

// What the tests read and set inside a view.
struct ScreenViewerViewProbe {
    static bool& LinkFailed(ScreenViewerView& view) { return view.m_linkFailed; }
    static bool& RestartingComputer(ScreenViewerView& view) { return view.m_restartingComputer; }
    static std::int64_t& LastFrameAt(ScreenViewerView& view) { return view.m_lastFrameAt; }
    static std::int64_t& RefreshRequestedAt(ScreenViewerView& view) { return view.m_refresh.RequestedAt; }
    static std::optional<QCursor>& PointerCursor(ScreenViewerView& view) { return view.m_pointerCursor; }
    static QImage& PointerBitmap(ScreenViewerView& view) { return view.m_pointerBitmap; }
    static std::map<int, QPointer<QWindow>>& DetachedWindows(ScreenViewerView& view) { return view.m_detachedWindows; }
    static bool RetryRunning(ScreenViewerView& view) { return view.m_retryTimer->IsRunning(); }
    static bool StatisticsRunning(ScreenViewerView& view) { return view.m_statisticsTimer->IsRunning(); }
    static int RetryAttempts(ScreenViewerView& view) { return view.m_retryAttempts; }
    static void SetLatencyDetail(ScreenViewerView& view, const QString& detail) { view.m_latencyDetail = detail; }
    static std::atomic<std::int64_t>& FramesShown(ScreenViewerView& view) { return view.m_framesShown; }
    static void Fail(ScreenViewerView& view, const QString& message, bool retry) { view.Fail(message, retry); }
    static void OfferClientCopy(ScreenViewerView& view, std::shared_ptr<const Core::Realtime::ClientCopy> copy)
    {
        view.OfferClientCopy(view.m_session.get(), std::move(copy));
    }
    static void SendClipboardFiles(ScreenViewerView& view, Transport::FileTransferEngine& engine, const ClipboardFileCopy& copy)
    {
        view.SendClipboardFiles(view.m_session.get(), &engine, copy);
    }
    static const std::optional<Contracts::Screen::PointerPosition>& PointerAt(ScreenViewerView& view, int screen)
    {
        return view.m_pointerPositions[screen];
    }
};

} // namespace Ostrel::App::Views

namespace ViewerViewTests {

// A file channel that takes every message and tells nothing back.
class DiscardingChannel : public Ostrel::Transport::IFileChannel {
public:
    bool TrySend(QByteArrayView) override { return true; }
    std::int32_t BufferedAmount() const override { return 0; }
};

using Ostrel::App::Core::Realtime::IScreenSession;
using Ostrel::App::Views::IScreenViewerHost;
using Ostrel::App::Views::ScreenViewerView;
using Ostrel::App::Views::ScreenViewerViewProbe;
using Probe = ScreenViewerViewProbe;

// A recording peer whose received counts the test sets.
struct CountingPeer : RemoteInputTest::RecordingPeer {
    std::int64_t ReceivedBytes() const override { return bytes.load(); }
    std::int64_t ReceivedFrames() const override { return frames.load(); }
    std::atomic<std::int64_t> bytes { 0 };
    std::atomic<std::int64_t> frames { 0 };
};

inline QQuickItem* Item(ScreenViewerView& view, const char* name)
{
    return qobject_cast<QQuickItem*>(view.Control(QString::fromLatin1(name)));
}

inline std::int64_t Milliseconds(const Ostrel::TimeSource& time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.Now().time_since_epoch()).count();
}

// What a scripted session was asked; it outlives the session, which the
// view frees once disposed.
struct SessionLog {
    CountingPeer peer;
    // Thrown by the start when set.
    std::exception_ptr startFailure;
    bool holdStart = false;
    Ostrel::Detail::Completion startReleased;
    // What the session reports.
    std::optional<QString> route;
    std::optional<QString> routeText;
    std::optional<Ostrel::Contracts::Texts::CodedText> unavailable;
    std::optional<Ostrel::Contracts::Screen::SenderRate> rate;
    Ostrel::App::Core::Realtime::LatencyReport latency;
    std::int64_t decodeFailures = 0;
    bool recording = false;
    bool wakeSent = true;
    Ostrel::Transport::FileTransferEngine* files = nullptr;
    // What the view asked.
    std::optional<bool> audio;
    std::optional<bool> control;
    std::optional<bool> plain;
    std::optional<std::int32_t> quality;
    std::optional<double> volume;
    int fullImages = 0;
    int wakes = 0;
    int imagesShown = 0;
    int starts = 0;
    int disposals = 0;
    bool disposed = false;
    bool failStart = false;
    bool holdDisposal = false;
    bool guide = false;
    bool plainBackground = false;
    // The clipboard as the agent's layout and the control message left it.
    bool clipboardFiles = true;
    bool clipboardImages = true;
    bool controlEnabled = true;
    bool clipboardSends = true;
    std::atomic<int> skipped { 0 };
    Ostrel::Detail::Completion released;
    QList<QList<std::int32_t>> shows;
    // Each screen's modes, and the changes asked (none: back to the original).
    std::map<std::int32_t, Ostrel::Contracts::Screen::ScreenResolutions> resolutions;
    QList<std::pair<std::int32_t, std::optional<Ostrel::Contracts::Screen::ScreenSize>>> resolutionRequests;
    bool resolutionSent = true;
    // The agent's annotation support, as its last layout gave it.
    std::int32_t annotationLevel = 0;
    // From the decode threads too.
    std::mutex returnedMutex;
    QList<QByteArray> returned;
};

// A session that records what the view asks of it; its start and its
// disposal finish at once unless the log holds them.
class FakeSession : public IScreenSession {
public:
    explicit FakeSession(std::shared_ptr<SessionLog> log)
        : log(std::move(log))
    {
    }

    QUuid RequestId() const override { return ChatTests::RequestId; }
    Ostrel::Transport::IScreenPeer* Peer() const override { return &log->peer; }
    void SendButton(std::int32_t screen, double x, double y, std::int32_t button, bool down) override
    {
        using Ostrel::Contracts::Screen::InputProtocol;
        log->peer.Send(RemoteInputTest::RecordingPeer::Reliable, InputProtocol::MoveMessage(x, y, screen));
        log->peer.Send(RemoteInputTest::RecordingPeer::Reliable, InputProtocol::ButtonMessage(button, down));
    }
    void HideGuide() override
    {
        log->peer.Send(RemoteInputTest::RecordingPeer::Reliable, Ostrel::Contracts::Screen::GuideProtocol::HideMessage());
    }
    QCoro::Task<void> StartAsync(Ostrel::CancellationToken) override
    {
        const std::shared_ptr<SessionLog> held = log;
        ++held->starts;
        if (held->holdStart && !held->startReleased.IsDone())
            co_await qCoro(&held->startReleased, &Ostrel::Detail::Completion::completed);
        if (held->startFailure)
            std::rethrow_exception(held->startFailure);
        if (held->failStart)
            throw std::runtime_error("no route to the customer");
    }
    QCoro::Task<void> DisposeAsync() override
    {
        const std::shared_ptr<SessionLog> held = log;
        ++held->disposals;
        if (held->holdDisposal && !held->released.IsDone())
            co_await qCoro(&held->released, &Ostrel::Detail::Completion::completed);
        held->disposed = true;
    }
    void Show(QList<std::int32_t> screens) override { log->shows.append(screens); }
    Ostrel::Transport::FileTransferEngine* Files() const override { return log->files; }
    void SetAudio(bool on) override { log->audio = on; }
    void SetControl(bool on) override { log->control = on; }
    void SetPlainBackground(bool plain) override { log->plain = plain; }
    void SetQuality(std::int32_t mode) override { log->quality = mode; }
    void SetVolume(double level) override { log->volume = level; }
    void RequestFullImage() override { ++log->fullImages; }
    bool WakeDisplay() override
    {
        ++log->wakes;
        return log->wakeSent;
    }
    void ImageShown(const Ostrel::App::Core::Realtime::ScreenImage&) override { ++log->imagesShown; }
    bool IsRecording() const override { return log->recording; }
    std::optional<Ostrel::Contracts::Texts::CodedText> Unavailable() const override { return log->unavailable; }
    std::optional<Ostrel::Contracts::Screen::SenderRate> Rate() const override { return log->rate; }
    std::optional<QString> Route() const override { return log->route; }
    std::optional<QString> RouteText() const override { return log->routeText; }
    Ostrel::App::Core::Realtime::LatencyReport Latency() const override { return log->latency; }
    std::int64_t DecodeFailures() const override { return log->decodeFailures; }
    bool SupportsGuide() const override { return log->guide; }
    bool SupportsPlainBackground() const override { return log->plainBackground; }
    std::int32_t AnnotationLevel() const override { return log->annotationLevel; }
    bool SupportsClipboardFiles() const override { return log->clipboardFiles; }
    bool SupportsClipboardImages() const override { return log->clipboardImages; }
    bool ControlEnabled() const override { return log->controlEnabled; }
    bool SendClipboard(const QString& message) override
    {
        if (log->clipboardSends)
            log->peer.Send(RemoteInputTest::RecordingPeer::Reliable, message);
        return log->clipboardSends;
    }
    bool SendClipboard(const QStringList& messages) override
    {
        for (const QString& message : messages)
            if (!SendClipboard(message))
                return false;
        return true;
    }
    void ReturnBuffer(QByteArray buffer) override
    {
        std::lock_guard lock(log->returnedMutex);
        log->returned.append(buffer);
    }
    void CountSkippedFrame() override { ++log->skipped; }
    std::optional<Ostrel::Contracts::Screen::ScreenResolutions> ResolutionsOf(std::int32_t screen) const override
    {
        const auto found = log->resolutions.find(screen);
        if (found == log->resolutions.end())
            return std::nullopt;
        return found->second;
    }
    bool SetResolution(std::int32_t screen, Ostrel::Contracts::Screen::ScreenSize size) override
    {
        log->resolutionRequests.append({ screen, size });
        return log->resolutionSent;
    }
    bool RestoreResolution(std::int32_t screen) override
    {
        log->resolutionRequests.append({ screen, std::nullopt });
        return log->resolutionSent;
    }

    const std::shared_ptr<SessionLog> log;
};

// A viewer's own window: closing it starts the view's stop, and it closes
// for good once the view has raised Closed.
class OwnWindowHost : public QQuickWindow, public IScreenViewerHost {
public:
    explicit OwnWindowHost(ScreenViewerView* view)
        : m_view(view)
    {
        view->SetHost(this);
        view->setParentItem(contentItem());
        QObject::connect(view, &ScreenViewerView::Closed, this, [this] {
            m_viewClosed = true;
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        });
    }
    void SetFullScreen(ScreenViewerView*, bool) override { }
    QWindow* OwnWindow(ScreenViewerView*) override { return this; }

    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        if (m_viewClosed)
            return;
        event->ignore();
        if (m_view)
            Ostrel::FireAndForget(m_view->StopAsync());
    }

private:
    QPointer<ScreenViewerView> m_view;
    bool m_viewClosed = false;
};

// The shared window of tabs: no window of a view's own.
class TabsHost : public IScreenViewerHost {
public:
    void SetFullScreen(ScreenViewerView*, bool) override { }
    QWindow* OwnWindow(ScreenViewerView*) override { return nullptr; }
};

class ViewerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewTest::StartThemes(application, engine);
        ScreenViewerView::UseTime(clock);
        chat.SetCanChat(true);
    }

    void TearDown() override
    {
        views.clear();
        Settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScreenViewerView::UseTime(Ostrel::TimeSource::System());
    }

    static void Settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    // Each session's log goes through `prepare` before the view sees it.
    ScreenViewerView::ViewerFactory Factory(std::function<void(SessionLog&)> prepare = {})
    {
        return [this, prepare]() -> std::unique_ptr<IScreenSession> {
            auto log = std::make_shared<SessionLog>();
            log->holdDisposal = holdDisposals;
            log->files = sessionFiles;
            if (prepare)
                prepare(*log);
            logs.push_back(log);
            auto made = std::make_unique<FakeSession>(log);
            live.push_back(made.get());
            return made;
        };
    }

    ScreenViewerView& Make(ScreenViewerView::ViewerFactory factory, ScreenViewerView::NoticeAction secure = {})
    {
        views.push_back(ScreenViewerView::Create(engine, QStringLiteral("Screen of PC-LEA"), std::move(factory), &chat,
            {}, {}, std::move(secure)));
        ScreenViewerView& view = *views.back();
        QObject::connect(&view, &ScreenViewerView::Closed, &view, [this, v = &view] { closed.push_back(v); });
        return view;
    }
    ScreenViewerView& Make() { return Make(Factory()); }

    // In the test's window, as the tabs window would host it.
    void Place(ScreenViewerView& view)
    {
        view.setParentItem(window.contentItem());
        view.setSize(QSizeF(1280, 800));
        window.resize(1280, 800);
        window.show();
        Settle();
    }

    void Start(ScreenViewerView& view)
    {
        auto task = view.StartAsync();
        Settle();
        ASSERT_TRUE(task.isReady());
    }

    // A surface of screen 0 over the view, 1000 x 600 at (0, 100) in the
    // window, showing a 1920 x 1080 picture, taken by the view's input.
    std::unique_ptr<Ostrel::App::Views::ScreenSurface> InputSurface(ScreenViewerView& view)
    {
        auto surface = std::make_unique<Ostrel::App::Views::ScreenSurface>(0);
        surface->setParentItem(window.contentItem());
        surface->setPosition(QPointF(0, 100));
        surface->setSize(QSizeF(1000, 600));
        surface->Present(SurfaceTest::Solid(1920, 1080, Qt::blue));
        view.Input()->Attach(surface.get());
        return surface;
    }

    // The A key down on the focused surface.
    void KeyDown(Ostrel::App::Views::ScreenSurface& surface)
    {
        surface.forceActiveFocus();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, KEY_A + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &down);
    }

    // What went on "input-reliable"; moves of a hovering pointer go elsewhere.
    static QStringList Reliable(const SessionLog& log)
    {
        QStringList texts;
        for (const auto& [channel, text] : log.peer.sent)
            if (channel == QStringLiteral("input-reliable"))
                texts.append(text);
        return texts;
    }

    int ClosedCount(const ScreenViewerView* view) const
    {
        return int(std::count(closed.begin(), closed.end(), view));
    }

    // The clock first: the views' timers go before it.
    OstrelTest::ManualClock clock;
    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
    OstrelTest::ScriptedApi server;
    ChatTests::ChatSessionViewModel chat { server.api, ChatTests::RequestId, std::make_shared<ChatTests::MemoryHistory>(),
        nullptr, ChatTests::Me };
    QQuickWindow window;
    bool holdDisposals = false;
    // The files engine of the sessions made from now on.
    Ostrel::Transport::FileTransferEngine* sessionFiles = nullptr;
    std::vector<std::shared_ptr<SessionLog>> logs;
    // Valid while the view holds them.
    std::vector<FakeSession*> live;
    std::vector<const ScreenViewerView*> closed;
    std::vector<std::unique_ptr<ScreenViewerView>> views;
};

// A view over an empty clipboard, with the user's cache folder, where
// received clipboard files go, in a temporary folder.
class ViewerClipboardBase : public ViewerViewTest {
protected:
    void SetUp() override
    {
        ViewerViewTest::SetUp();
        ASSERT_TRUE(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        ViewerViewTest::TearDown();
        qunsetenv("XDG_CACHE_HOME");
    }

    static QString Status(ScreenViewerView& view) { return Item(view, "StatusText")->property("text").toString(); }

    QTemporaryDir cache;
};

} // namespace ViewerViewTests
