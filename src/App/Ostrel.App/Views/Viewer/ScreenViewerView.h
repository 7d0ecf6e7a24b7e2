#pragma once

#include "App/Ostrel.App.Core/Realtime/IScreenSession.h"
#include "App/Ostrel.App.Core/Realtime/ScreenImage.h"
#include "App/Ostrel.App.Core/Viewer/ScreenRefresh.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/TransferColleagueViewModel.h"
#include "common/TimeSource.h"
#include "common/UiTimer.h"
#include "contracts/Screen/PointerProtocol.h"
#include "contracts/Screen/ResolutionProtocol.h"
#include "contracts/Screen/ScreenInfo.h"

#include <QCoroTask>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

class QKeyEvent;
class QQmlEngine;

namespace Ostrel::App::Core {
class ScreenViewerOnUi;
}

namespace Ostrel::App::Core::Realtime {
class AnnotationBoard;
class ClientCopy;
}

namespace Ostrel::Transport {
class FileTransfer;
}

namespace Ostrel::App::Views {

struct ClipboardFileCopy;
class IScreenViewerHost;
class AnnotationBar;
class RemoteInput;
class ScreenAnnotations;
class ScreenSurface;
class ScreenViewerView;

// What the save dialog of a screenshot is asked for.
struct SaveFileRequest {
    QString Title;
    QString SuggestedName;
    QString DefaultExtension;
    QString TypeName;
    QStringList Patterns;
    std::optional<QString> StartFolder;
    bool ConfirmOverwrite = true;
};

// The file dialogs of a viewer's window: the chosen path, or none when the
// technician cancels.
using SaveFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWindow* owner, SaveFileRequest request)>;

class ViewerStorage {
public:
    ViewerStorage(QWindow* window, SaveFileChooser chooser);

    QWindow* Window() const { return m_window; }
    QCoro::Task<std::optional<QString>> SaveFileAsync(SaveFileRequest request) const;
    // The user's Pictures folder, when there is one.
    std::optional<QString> PicturesFolder() const;

private:
    QPointer<QWindow> m_window;
    SaveFileChooser m_chooser;
};

// One entry of the resolution menu as the view built it: a mode, a
// separator, the window and original items, or a screen's submenu.
struct ResolutionEntry {
    enum class EntryKind { Mode, Separator, FitWindow, Original, Screen };
    EntryKind Kind = EntryKind::Mode;
    QString Text;
    QString ToolTip;
    // a mode's radio group, one a screen
    QString Group;
    bool Checked = false;
    bool Enabled = true;
    std::int32_t Screen = 0;
    // the mode, or the window item's fitting mode
    std::optional<Contracts::Screen::ScreenSize> Size;
    // a screen's submenu
    QList<ResolutionEntry> Items;
};

// The choices that every viewer shares and that outlive each one.
struct ViewerChoices {
    double Volume = 100.0;
    bool PlainBackground = true;
    bool ActualSize = false;
    // 0 automatic, 1 speed first, 2 quality first.
    int Quality = 0;
};

// One support session's screen: ScreenViewerView.qml lays out the toolbar,
// its menus and flyouts, the chat panel and the video host on this class,
// which takes every named control once the tree is built. Created by QML
// alone it is a bare layout; Create gives it a session's title, session
// factory, chat and actions. It owns at most one session at a time, made by
// the factory and never reused. UI thread only.
class ScreenViewerView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenViewerViewBase)
public:
    using Session = Core::Realtime::IScreenSession;
    using ViewerFactory = ViewModels::ScreenViewRequest::ViewerFactory;
    using RestartAction = ViewModels::Operation<QCoro::Task<ViewModels::RestartAnswer>()>;
    using NoticeAction = ViewModels::Operation<QCoro::Task<QString>()>;
    using ComputerInfoLoader = ViewModels::Operation<QCoro::Task<ViewModels::ComputerInfoAnswer>()>;
    // The text of the clipboard as seen from a window; none without text.
    // Throws when the clipboard cannot be read.
    using ClipboardReader = std::function<std::optional<QString>(QWindow* window)>;

    static constexpr std::chrono::milliseconds RetryInterval { 1000 };
    static constexpr std::chrono::milliseconds StatisticsInterval { 1000 };
    static constexpr std::chrono::milliseconds PointerRefreshInterval { 250 };
    static constexpr std::chrono::milliseconds FloatingBarDelay { 2500 };
    static constexpr int MaxScreens = 4;
    static constexpr std::chrono::milliseconds NoticeHold { 6000 };
    static constexpr std::chrono::milliseconds FrozenLimit { 6000 };
    static constexpr std::chrono::milliseconds StatisticsTracePeriod { 10000 };

    explicit ScreenViewerView(QQuickItem* parent = nullptr);
    ~ScreenViewerView() override;

    // The view of one session, built from its layout and wired; owned by the
    // caller. Without a factory it never connects.
    static std::unique_ptr<ScreenViewerView> Create(QQmlEngine& engine, const QString& title, ViewerFactory factory,
        ViewModels::ChatSessionViewModel* chat, RestartAction restart = {}, NoticeAction lock = {},
        NoticeAction secureAttention = {});

    // Closes every viewer's own window and stops every other viewer, then
    // waits until all have stopped or the limit is over; never fails on the
    // limit, and the stops it started go on.
    static QCoro::Task<void> CloseAllAsync(std::chrono::milliseconds limit);

    // What viewers made from now on run on (timers, times); the clock
    // outlives them. The system clock by default.
    static void UseTime(const TimeSource& time);
    // The process-wide choices, read and written by the viewers.
    static ViewerChoices& Choices();
    // The dialogs behind every viewer's StorageProvider.
    static void SetSaveFileChooser(SaveFileChooser chooser);
    // What every viewer reads the clipboard with; the system's by default.
    static void SetClipboardReader(ClipboardReader reader);
    // Qt Quick's file dialog, in the engine of the latest viewer made: the
    // chooser until one is set.
    static SaveFileChooser QuickSaveFileChooser();
    static void UseDialogEngine(QQmlEngine* engine);

    // The names the view takes from its tree, in the order it looks them up.
    static std::span<const char* const> ControlNames();

    // A named control (an item, or a menu for the submenus), or null.
    QObject* Control(const QString& name) const;
    // Names the tree lacked, or held twice, when it was built: none in a
    // sound tree.
    const QStringList& LookupFailures() const { return m_lookupFailures; }

    const QString& Title() const { return m_title; }
    // The customer's machine name, set by the home page from the request.
    const QString& MachineName() const { return m_machineName; }
    void SetMachineName(const QString& name) { m_machineName = name; }
    ViewModels::ChatSessionViewModel* Chat() const { return m_chatSession; }
    // Set by the window that hosts the view; the view never sets it.
    IScreenViewerHost* Host() const { return m_host; }
    void SetHost(IScreenViewerHost* host) { m_host = host; }
    const QString& LinkState() const { return m_linkState; }
    bool IsShown() const { return m_shown; }
    bool IsClosing() const { return m_closing; }
    // The current session; null between two.
    Session* CurrentSession() const { return m_session.get(); }
    RemoteInput* Input() const { return m_input.get(); }
    // Annotation mode: the drawing, its bar, its toggles and menu item.
    ScreenAnnotations* Annotations() const { return m_annotations.get(); }
    AnnotationBar* AnnotationTools() const;
    QQuickItem* AnnotateToolbarToggle() const { return m_annotateToggle; }
    QQuickItem* AnnotateFloatingToggle() const { return m_floatingAnnotateToggle; }
    QQuickItem* AnnotateMenuItem() const { return m_menuAnnotate; }
    bool AnnotationsAvailable() const;
    void SetAnnotating(bool on, bool focus);

    // Once, by the hosting window when it is open; a failure of the start
    // reaches the caller.
    QCoro::Task<void> StartAsync();
    // The view became the visible page of its host, or stopped being it.
    void SetShown(bool shown);
    // Closes the view's own window when it has one, else stops the view.
    void Close();
    // Starts the stop on the first call; every call waits for that one stop.
    QCoro::Task<void> StopAsync();
    bool StopBegun() const { return m_stop != nullptr; }
    // Stops the session and releases the view, then raises Closed.
    QCoro::Task<void> StopCoreAsync();
    // Shows the chat panel; whether it is now shown (else the caller opens a
    // chat window).
    bool ShowChat();
    // After the customer's computer restarted or the link failed, a new
    // session; nothing while closing.
    void Reconnect();
    // Refresh: a full image over a live link, else a new session.
    void RefreshScreen();
    // Turns the customer's monitor on, when the link and the input allow it.
    void WakeDisplay();
    // The status line, and the same over the screen area.
    void SetStatus(const QString& text);
    void ShowMessage(const QString& text);
    // The status for 6 s, ahead of the statistics; nothing for an empty text.
    void ShowNotice(const QString& text);
    // The text a start failure shows.
    static QString Describe(std::exception_ptr failure);
    // Shows a window owned by the view's window, closed with the view.
    void ShowOwned(QWindow* window);
    // The dialogs of the view's window; InvalidOperation without a window.
    ViewerStorage StorageProvider() const;

    // Restart, Ctrl+Alt+Del, paste as keystrokes and computer information.
    void SetComputerInfo(ComputerInfoLoader loader) { m_computerInfo = std::move(loader); }
    QCoro::Task<void> ConfirmRestartAsync();
    QCoro::Task<void> SendSecureAttentionAsync();
    QCoro::Task<void> PreparePasteAsync();
    // Types the text prepared at the menu's opening; whether it was handed over.
    bool PastePrepared();
    void ShowComputerInfo();
    bool IsRestartingComputer() const { return m_restartingComputer; }
    QWindow* ComputerInfo() const { return m_computerInfoWindow; }

    // Screens, detached screens, display size, quality and full screen.
    const QList<Contracts::Screen::ScreenInfo>& Screens() const { return m_screens; }
    // The single screen shown in the main area, or none for all screens.
    std::optional<int> SelectedScreen() const;
    bool IsFullScreen() const { return m_fullScreen; }
    // Layouts come from the customer: only indexes 0 to 3 count, the first
    // entry of each index wins.
    void OnLayoutChanged(const QList<Contracts::Screen::ScreenInfo>& screens);
    // The window of a detached screen, or null.
    QWindow* DetachedWindow(int screen) const;
    QList<ScreenSurface*> AllSurfaces() const;
    QList<ScreenSurface*> SurfacesOf(int screen) const;
    void SetActualSize(bool actual, bool focus);
    void SetQuality(int quality);
    // Followed from the host's window state.
    void ApplyFullScreen(bool on);
    // A pointer position relative to VideoHost.
    void OnHostPointerMoved(QPointF position);

    // The remote pointer, the input mode, the key combinations and the sound.
    static constexpr std::chrono::milliseconds PointerHideSpan { 1500 };
    // The customer's pointer image, as the local cursor and the drawn pointer.
    void ApplyShape(const Contracts::Screen::PointerShape& shape);
    void UpdatePointer();
    void UpdateInputMode();
    void UpdateAudio();
    bool IsLinuxAgent() const { return m_linuxAgent; }
    // Set once by the home page, from the request.
    void SetLinuxAgent(bool value);
    // Resolution menu, at each opening of the View menu; what it holds, and a
    // click on one of its entries (`sub` inside a screen's submenu).
    void RebuildResolutionMenu();
    const QList<ResolutionEntry>& ResolutionMenu() const { return m_resolutionEntries; }
    void PickResolution(int top, int sub = -1);
    void ShowResolutionResult(const std::optional<Contracts::Screen::ResolutionResult>& result);
    // A logical length in device pixels: floored, saturated, 0 for NaN.
    static std::int32_t DevicePixels(double length, double scale);

    // Screen captures: the main area's pictures composed, RGB32 at 96 DPI,
    // or none before any picture.
    std::optional<QImage> CaptureScreens() const;
    QCoro::Task<void> SaveCaptureAsync();
    QCoro::Task<void> CopyCaptureAsync();

    // The customer's camera over the screen.
    void UpdateCameraMenu(ViewModels::ChatSessionViewModel* chat);
    void UpdateClientCamera();
    void MoveClientCamera(QPointF wanted);
    QPointF CameraOffset() const { return m_cameraOffset; }
    bool IsCameraDragging() const { return m_cameraDragging; }
    bool IsOnHideButton(const QQuickItem* element) const;
    // The offset inside the host: never past its left or top edge, past the
    // right or bottom one only for a thumbnail larger than the host.
    static QPointF ClampCameraOffset(QPointF wanted, const QRectF& bounds, const QSizeF& host);

    // The clipboard exchange with the customer.
    static constexpr int MaxClipboardFilesInFlight = 20;
    static constexpr qint64 MaxClipboardBytesInFlight = 268'435'456;
    QCoro::Task<void> RememberLocalClipboardAsync();
    QCoro::Task<void> SendLocalClipboardAsync();
    QCoro::Task<void> TakeClientCopyAsync(QQuickItem* button);
    void UpdateClientCopy();
    // Where the customer's files land; created with the first one.
    QString ClipboardFolder() const;
    void ClearClipboardFolder();

    // The toolbar's menus and the Files button.
    using TransferActions = ViewModels::ScreenTransferActions;
    using TransferAction = std::function<QCoro::Task<QString>()>;
    using FilesOpener = std::function<void(ViewModels::ChatSessionViewModel* chat, QWindow* owner)>;
    // One entry of the transfer submenu: a line, enabled when it has an
    // action, or a colleague with its invite and pass items.
    struct TransferMenuEntry {
        QString Text;
        TransferAction Action;
        bool IsColleague = false;
        QPointer<ViewModels::TransferColleagueViewModel> Colleague;
        TransferAction Invite;
        TransferAction Pass;
    };
    // What every viewer's Files button opens the file commander with.
    static void SetDefaultFilesOpener(FilesOpener opener);
    // Set by the host from the request; none for a guest.
    void SetTransferActions(std::optional<TransferActions> actions);
    const std::optional<TransferActions>& Transfer() const { return m_transferActions; }
    QCoro::Task<void> LockAsync();
    // At each opening of the Actions menu, not awaited: the last rebuild to
    // finish sets the submenu.
    QCoro::Task<void> RebuildTransferMenuAsync();
    static TransferMenuEntry TransferMenuItem(const QString& text, TransferAction action);
    const QList<TransferMenuEntry>& TransferMenu() const { return m_transferMenu; }
    // A click in the transfer submenu: a line (choice -1), or a colleague's
    // invite (0) or pass (1).
    void PickTransfer(int index, int choice);

public Q_SLOTS:
    void RebuildScreens();
    void OnPickerChanged();
    void DetachSelected();
    // The full-screen button and menu item, and the exit button.
    void EnterFullScreen();
    void ExitFullScreen();
    void ShowFloatingBar();
    void HideFloatingBar();

public:

signals:
    void Closed();
    void LinkStateChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void OnChatToggled();
    void OnRetryClicked();
    void OnFloatingInputToggled();
    void OnScreenItemPicked();
    void OnFitWindowPicked();
    void OnActualSizePicked();
    void OnQualityPicked();
    void OnRestartConfirmClicked();
    void OnSecureAttentionClicked();
    void OnPasteClicked();
    void OnComputerInfoClicked();
    void OnInputToggled();
    void OnAnnotateToggled();
    void OnAnnotateMenuTriggered();
    void OnAnnotateMenuOpening();
    void OnAnnotationInputToggled();
    void OnAudioToggled();
    void OnVolumeChanged();
    void OnBackgroundPicked();
    void OnKeyPicked();
    void OnResolutionItemPicked();
    void OnCaptureSavePicked();
    void OnCaptureCopyPicked();
    void OnChatPropertyChanged(const QString& name);
    void OnHideClientCamera();
    void OnMenuCamera();
    void OnMenuClientCamera();
    void OnVideoHostResized();
    void OnViewMenuOpening();
    void OnClientCopyClicked();
    void OnClientCopyPreviewed();
    void OnFocusItemChanged();
    void RefreshActionsMenu();
    void RefreshViewMenu();
    void RefreshCommunicationMenu();
    void OnMenuInputPicked();
    void OnClosePicked();
    void OnLockPicked();
    void OnRestartPicked();
    void OnRestartCancelClicked();
    void OnRefreshPicked();
    void OnWakeDisplayPicked();
    void OnMenuChatPicked();
    void OnMenuMicrophonePicked();
    void OnMenuAudioPicked();
    void OnMenuVolumePicked();
    void OnFilesClicked();
    void OnTransferPicked(int index, int choice);

private:
    friend struct ScreenViewerViewProbe;
    struct Slot;
    class Completion;
    // The open viewers and what each sets once it has let go.
    static std::map<ScreenViewerView*, std::shared_ptr<Completion>>& Registry();
    std::array<Slot, 79> Slots();
    void LookUpControls();
    // Runs an action that ends with a notice, its menu item disabled meanwhile.
    QCoro::Task<void> RunNoticeActionAsync(NoticeAction action, QPointer<QQuickItem> item, QString busy, QString failure);

    void Wire(const QString& title, ViewerFactory factory, ViewModels::ChatSessionViewModel* chat,
        RestartAction restart, NoticeAction lock, NoticeAction secureAttention);
    bool ChatPanelShown() const { return m_chatPanelShown; }
    QCoro::Task<void> RestartAsync();
    void AdoptSession(std::unique_ptr<Session> session);
    std::unique_ptr<Session> TakeSession();
    QCoro::Task<void> DisposeSession(std::unique_ptr<Session> session, const char* prefix);
    void Render(Session* session, int screen);
    void OnPointerMoved(Session* session, const Contracts::Screen::PointerPosition& position);
    void OnStateChanged(Session* session, Transport::PeerState state);
    void OnRecordingInterrupted(Session* session);
    void AttachFiles(Session* session);
    void SetLink(const QString& state);
    void Fail(const QString& message, bool retry);
    void OnRetryTick();
    void ShowRetryCountdown();
    void UpdateStatistics();
    void Release();
    void ReleaseCamera();
    void StopTimers();
    void WatchWindow(QQuickWindow* window);
    void OnWindowActivated();
    bool OnWindowKeyDown(QKeyEvent* event);
    QList<ScreenSurface*> MainSurfaces() const;
    QList<std::int32_t> ShownScreens() const;
    void FocusScreen();
    bool IsGuiding() const;
    std::int64_t NowMilliseconds() const;
    void ShowScreens();
    void RebuildScreensMenu(int count);
    void WireScreens();
    void WireActions();
    void WireInput();
    void ShowBackgroundItem();
    void ShowKeyWindowsText();
    ScreenSurface* MakeSurface(int screen, QQuickItem* parent);
    void InitializeAnnotations();
    QQuickItem* AnnotateToggle(bool forToolbar);
    static void InsertAfter(QQuickItem* anchor, QQuickItem* added);
    void UpdateAnnotationMode();
    void SyncAnnotateToggles();
    void ChangeAnnotations(const std::function<void(Core::Realtime::AnnotationBoard&)>& change);
    void UpdateAnnotationBar();
    bool OnAnnotationKey(QKeyEvent* event);
    static QString QualityNotice(int quality);
    void WireResolution(Session* session);
    QList<ResolutionEntry> ResolutionItems(const Contracts::Screen::ScreenResolutions& resolutions,
        std::int32_t windowWidth, std::int32_t windowHeight) const;
    void RequestResolution(const Contracts::Screen::ScreenResolutions& resolutions, Contracts::Screen::ScreenSize size);
    void FillResolutionMenu(QObject* menu, const QList<ResolutionEntry>& entries, int top);
    void WireCamera(ViewModels::ChatSessionViewModel* chat);
    bool OnCameraPointer(QEvent* event);
    void EndCameraDrag();
    struct ClipboardState;
    void WireClipboard();
    void SubscribeClipboard();
    void WatchClipboardFiles(Session* session);
    QString MakeClipboardFolder();
    // Deletes the received files of a copy that can no longer be taken.
    void DropClientFiles(const Core::Realtime::ClientCopy* gone, const Core::Realtime::ClientCopy* kept);
    void SendClipboardFiles(Session* session, Transport::FileTransferEngine* engine, const ClipboardFileCopy& copy);
    void AcceptClipboardFile(Session* session, Transport::FileTransferEngine* engine, const std::shared_ptr<Transport::FileTransfer>& transfer);
    void OnClipboardFileChanged(Session* session, const std::shared_ptr<Transport::FileTransfer>& transfer);
    void OnClipboardFileSent(Session* session, const QUuid& id);
    void OfferClientCopy(Session* session, std::shared_ptr<const Core::Realtime::ClientCopy> copy);
    void WithdrawClientCopy();
    // The copy on offer and the file events of a session that goes.
    void ForgetClipboardSession();
    QCoro::Task<void> PlaceClientTextAsync(QString text);
    QCoro::Task<void> PlaceClientImageAsync(QByteArray png);
    QCoro::Task<void> PlaceClientFilesAsync(QStringList paths);
    void WireMenus();
    QObject* RestartFlyout() const;
    void SetTransferMenu(QList<TransferMenuEntry> entries);

    QStringList m_lookupFailures;

    // inputs
    QString m_title;
    QString m_machineName;
    ViewerFactory m_factory;
    QPointer<ViewModels::ChatSessionViewModel> m_chatSession;
    RestartAction m_restart;
    NoticeAction m_lock;
    NoticeAction m_secureAttention;
    ComputerInfoLoader m_computerInfo;
    std::optional<QString> m_pasteText;
    IScreenViewerHost* m_host = nullptr;
    std::optional<TransferActions> m_transferActions;
    QList<TransferMenuEntry> m_transferMenu;

    const TimeSource* const m_time;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<Core::ScreenViewerOnUi> m_sessionEvents;
    QPointer<QQuickWindow> m_window;
    QList<QMetaObject::Connection> m_windowConnections;
    QMetaObject::Connection m_screenConnection;
    std::unique_ptr<IUiTimer> m_retryTimer;
    std::unique_ptr<IUiTimer> m_statisticsTimer;
    std::unique_ptr<IUiTimer> m_pointerTimer;
    std::unique_ptr<IUiTimer> m_floatingBarTimer;
    std::unique_ptr<RemoteInput> m_input;

    // per remote screen 0 to 3; the images wait in the session's adapter
    std::array<std::optional<Contracts::Screen::PointerPosition>, MaxScreens> m_pointerPositions;

    QList<Contracts::Screen::ScreenInfo> m_screens;
    bool m_singleScreen = true;
    int m_selectedScreen = 0;
    std::map<int, QPointer<QWindow>> m_detachedWindows;
    std::map<int, QPointer<ScreenSurface>> m_detachedSurfaces;
    std::optional<QPointF> m_hostPointer;
    QList<QPointer<QWindow>> m_ownedWindows;
    QPointer<QWindow> m_computerInfoWindow;

    // the resolution menu as last built, with each screen's modes
    QList<ResolutionEntry> m_resolutionEntries;
    std::map<std::int32_t, Contracts::Screen::ScreenResolutions> m_resolutionsShown;

    // the camera thumbnail
    bool m_cameraHidden = false;
    bool m_cameraDragging = false;
    std::optional<QPointF> m_cameraDragStart;
    QPointF m_cameraDragOffset;
    QPointF m_cameraOffset;
    QMetaObject::Connection m_chatPropertyConnection;

    bool m_shown = false;
    bool m_closing = false;
    bool m_restartingComputer = false;
    bool m_linkFailed = false;
    bool m_fullScreen = false;
    bool m_suppressPickerEvents = false;
    bool m_screenShownToChat = false;
    bool m_chatPanelShown = false;
    bool m_closedRaised = false;
    bool m_released = false;
    bool m_linuxAgent = false;
    QString m_linkState;
    QString m_retryReason;
    QString m_latencyDetail;

    std::atomic<std::int64_t> m_framesShown { 0 };
    int m_retryAttempts = 0;
    int m_retrySeconds = 0;
    std::int64_t m_lastFrameAt = 0;
    std::int64_t m_noticeUntil = 0;
    std::int64_t m_lastTraceAt = 0;
    // the statistics baselines of the previous tick
    std::int64_t m_previousFrames = 0;
    std::int64_t m_previousBytes = 0;
    std::int64_t m_previousShown = 0;
    std::int64_t m_previousTickAt = 0;

    std::optional<Contracts::Screen::PointerShape> m_pointerShape;
    QImage m_pointerBitmap;
    std::optional<QCursor> m_pointerCursor;
    Core::Realtime::ScreenRefresh m_refresh;

    struct StopState;
    std::shared_ptr<StopState> m_stop;
    std::shared_ptr<Completion> m_completion;
    std::shared_ptr<ClipboardState> m_clipboard;

    // toolbar, menus and flyouts
    QPointer<QQuickItem> m_toolbar;
    QPointer<QQuickItem> m_menusPanel;
    QPointer<QQuickItem> m_restartError;
    QPointer<QQuickItem> m_restartCancelButton;
    QPointer<QQuickItem> m_restartConfirmButton;
    QPointer<QQuickItem> m_actionsMenuButton;
    QPointer<QQuickItem> m_menuInput;
    QPointer<QQuickItem> m_keyWindows;
    QPointer<QQuickItem> m_keyDesktop;
    QPointer<QQuickItem> m_keyRun;
    QPointer<QQuickItem> m_keyExplorer;
    QPointer<QQuickItem> m_keyAltTab;
    QPointer<QQuickItem> m_keyTaskManager;
    QPointer<QQuickItem> m_secureAttentionSeparator;
    QPointer<QQuickItem> m_menuSecureAttention;
    QPointer<QQuickItem> m_keyPasteText;
    QPointer<QQuickItem> m_menuWakeDisplay;
    QPointer<QQuickItem> m_menuComputerInfo;
    QPointer<QObject> m_menuTransfer;
    QPointer<QQuickItem> m_menuLock;
    QPointer<QQuickItem> m_menuRestart;
    QPointer<QQuickItem> m_menuClose;
    QPointer<QQuickItem> m_viewMenuButton;
    QPointer<QObject> m_menuScreens;
    QPointer<QQuickItem> m_menuDetach;
    QPointer<QQuickItem> m_menuRefresh;
    QPointer<QQuickItem> m_menuFitWindow;
    QPointer<QQuickItem> m_menuActualSize;
    QPointer<QObject> m_menuResolution;
    QPointer<QQuickItem> m_menuQualityAutomatic;
    QPointer<QQuickItem> m_menuQualitySpeed;
    QPointer<QQuickItem> m_menuQualityQuality;
    QPointer<QQuickItem> m_menuBackground;
    QPointer<QQuickItem> m_menuFullScreen;
    QPointer<QQuickItem> m_menuCaptureSave;
    QPointer<QQuickItem> m_menuCaptureCopy;
    QPointer<QQuickItem> m_communicationMenuButton;
    QPointer<QQuickItem> m_menuChat;
    QPointer<QQuickItem> m_menuMicrophone;
    QPointer<QQuickItem> m_menuCamera;
    QPointer<QQuickItem> m_menuClientCamera;
    QPointer<QQuickItem> m_menuAudio;
    QPointer<QQuickItem> m_menuVolume;
    QPointer<QQuickItem> m_filesButton;
    QPointer<QQuickItem> m_linkDot;
    QPointer<QQuickItem> m_retryButton;
    QPointer<QQuickItem> m_recordingBadge;
    QPointer<QQuickItem> m_clientCopyButton;
    QPointer<QQuickItem> m_statusText;
    QPointer<QQuickItem> m_screenPicker;
    QPointer<QQuickItem> m_detachButton;
    QPointer<QQuickItem> m_inputBox;
    QPointer<QQuickItem> m_inputIcon;
    QPointer<QQuickItem> m_audioButton;
    QPointer<QQuickItem> m_audioIcon;
    QPointer<QQuickItem> m_audioSwitch;
    QPointer<QQuickItem> m_volumeIcon;
    QPointer<QQuickItem> m_volumeSlider;
    QPointer<QQuickItem> m_volumeLabel;
    QPointer<QQuickItem> m_microphoneButton;
    QPointer<QQuickItem> m_cameraButton;
    QPointer<QQuickItem> m_chatToggle;
    QPointer<QQuickItem> m_fullScreenButton;
    QPointer<QQuickItem> m_closeButton;
    // chat panel, screen area and overlays
    QPointer<QQuickItem> m_chatPanel;
    QPointer<QQuickItem> m_chat;
    QPointer<QQuickItem> m_videoHost;
    QPointer<QQuickItem> m_screenScroll;
    QPointer<QQuickItem> m_screenArea;
    QPointer<QQuickItem> m_overlay;
    QPointer<QQuickItem> m_clientCameraThumbnail;
    QPointer<QQuickItem> m_clientCameraView;
    QPointer<QQuickItem> m_hideClientCameraButton;
    QPointer<QQuickItem> m_floatingBar;
    QPointer<QQuickItem> m_floatingTitle;
    QPointer<QQuickItem> m_floatingInputBox;
    QPointer<QQuickItem> m_floatingInputIcon;
    QPointer<QQuickItem> m_floatingClientCopyButton;
    QPointer<QQuickItem> m_exitFullScreenButton;
    // annotation mode
    std::unique_ptr<ScreenAnnotations> m_annotations;
    QPointer<QQuickItem> m_annotationBar;
    QPointer<QQuickItem> m_annotateToggle;
    QPointer<QQuickItem> m_floatingAnnotateToggle;
    QPointer<QQuickItem> m_menuAnnotate;
    // What the board was last reset for.
    const Session* m_annotatedSession = nullptr;
    QList<Contracts::Screen::ScreenInfo> m_annotatedScreens;
    bool m_syncingAnnotateToggles = false;
};

} // namespace Ostrel::App::Views
