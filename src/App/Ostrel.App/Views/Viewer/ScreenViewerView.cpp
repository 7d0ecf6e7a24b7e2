/*
 * Drives the on-screen viewer of a remote computer: it binds the controls of a QML layout, runs
 * one session at a time and puts the session's images on surfaces. Create loads the layout,
 * LookUpControls fills the control pointers during that load, and Wire connects them; StartAsync
 * then leads to RestartAsync, which builds a session with the factory and hands it to
 * AdoptSession. Session events come back through the m_sessionEvents adapter and are checked
 * against m_session, so late ones from a replaced session are dropped. Failures go through Fail,
 * which may run a countdown back to RestartAsync. StopAsync ends the session, then Release gives
 * back windows, surfaces and chat counts; because the view can be deleted during an await, the
 * coroutines test a QPointer to it before going on.
 */
#include "ScreenViewerView.h"

#include "App/Ostrel.App.Core/Links/LinkRetry.h"
#include "App/Ostrel.App.Core/Realtime/LatencyText.h"
#include "App/Ostrel.App.Core/UiThread/ScreenViewerOnUi.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatSessionViewModel.h"
#include "App/Ostrel.App/Views/Chat/ChatView.h"
#include "App/Ostrel.App/Views/Viewer/IScreenViewerHost.h"
#include "App/Ostrel.App/Views/Viewer/ProgramClosing.h"
#include "App/Ostrel.App/Views/Viewer/RemoteInput.h"
#include "App/Ostrel.App/Views/Viewer/ScreenAnnotations.h"
#include "App/Ostrel.App/Views/Viewer/ScreenSurface.h"
#include "App/Ostrel.App/Views/Viewer/ScreensPanel.h"
#include "App/Ostrel.App/Views/Viewer/ViewerParts.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"
#include "localization/ReceivedTexts.h"
#include "localization/TextCatalog.h"
#include "media/MediaErrors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QStandardPaths>
#include <QtQml/qqmlinfo.h>

#include <algorithm>
#include <array>
#include <new>
#include <system_error>

namespace Ostrel::App::Views {

namespace {

using ViewerParts::Text;

// The order matters: LookUpControls walks this array and the table of Slots() by the same index
// and asserts that the names agree. A new control needs an entry at the same place in both, and
// both sizes raised.
constexpr std::array<const char*, 79> Names {
    "Toolbar",
    "MenusPanel",
    "RestartError",
    "RestartCancelButton",
    "RestartConfirmButton",
    "ActionsMenuButton",
    "MenuInput",
    "KeyWindows",
    "KeyDesktop",
    "KeyRun",
    "KeyExplorer",
    "KeyAltTab",
    "KeyTaskManager",
    "SecureAttentionSeparator",
    "MenuSecureAttention",
    "KeyPasteText",
    "MenuWakeDisplay",
    "MenuComputerInfo",
    "MenuTransfer",
    "MenuLock",
    "MenuRestart",
    "MenuClose",
    "ViewMenuButton",
    "MenuScreens",
    "MenuDetach",
    "MenuRefresh",
    "MenuFitWindow",
    "MenuActualSize",
    "MenuResolution",
    "MenuQualityAutomatic",
    "MenuQualitySpeed",
    "MenuQualityQuality",
    "MenuBackground",
    "MenuFullScreen",
    "MenuCaptureSave",
    "MenuCaptureCopy",
    "CommunicationMenuButton",
    "MenuChat",
    "MenuMicrophone",
    "MenuCamera",
    "MenuClientCamera",
    "MenuAudio",
    "MenuVolume",
    "FilesButton",
    "LinkDot",
    "RetryButton",
    "RecordingBadge",
    "ClientCopyButton",
    "StatusText",
    "ScreenPicker",
    "DetachButton",
    "InputBox",
    "InputIcon",
    "AudioButton",
    "AudioIcon",
    "AudioSwitch",
    "VolumeIcon",
    "VolumeSlider",
    "VolumeLabel",
    "MicrophoneButton",
    "CameraButton",
    "ChatToggle",
    "FullScreenButton",
    "CloseButton",
    "ChatPanel",
    "Chat",
    "VideoHost",
    "ScreenScroll",
    "ScreenArea",
    "Overlay",
    "ClientCameraThumbnail",
    "ClientCameraView",
    "HideClientCameraButton",
    "FloatingBar",
    "FloatingTitle",
    "FloatingInputBox",
    "FloatingInputIcon",
    "FloatingClientCopyButton",
    "ExitFullScreenButton",
};

// The named objects below `root`, without entering another view's own names
// (the chat view's buttons share some of them).
void Collect(QObject* root, const QString& name, QList<QObject*>& found)
{
    // Walks QObject children, not visual ones. The name is compared before the type is tested, so
    // the chat view itself can be found although nothing below it is searched. Matches are
    // gathered rather than stopping at the first, which lets the caller notice duplicates.
    for (QObject* child : root->children()) {
        if (child->objectName() == name)
            found.append(child);
        if (!qobject_cast<ChatView*>(child))
            Collect(child, name, found);
    }
}

const char* const ViewUrl = "qrc:/Ostrel/App/Views/Viewer/ScreenViewerView.qml";

// Shared by the whole process. A view copies this pointer when it is constructed, so UseTime
// affects views made afterwards, while CloseAllAsync reads the current value.
const TimeSource* g_time = &TimeSource::System();

QString Number(double value, int decimals)
{
    // Fixed notation in the formatting culture, so the decimal sign follows the user's language:
    // 9.96 with one decimal gives "10.0" or "10,0".
    return Localization::CurrentLanguage::FormattingCulture().Locale().toString(value, 'f', decimals);
}

QString MessageOf(const std::exception& error)
{
    // The cast looks at the real type behind the reference, so a server failure is recognised even
    // when it was caught as a plain std::exception. Other errors have their what() read as UTF-8.
    if (const auto* failure = dynamic_cast<const Client::ServerFailure*>(&error))
        return failure->Message();
    return QString::fromUtf8(error.what());
}

SaveFileChooser& Chooser()
{
    // Built on first use with the Qt Quick dialog as the default. The reference returned lets
    // SetSaveFileChooser replace it in place.
    static SaveFileChooser chooser = ScreenViewerView::QuickSaveFileChooser();
    return chooser;
}

} // namespace

// Set once, when the view lets go for good; its waiters resume from a posted
// step, never inside the call that set it.
class ScreenViewerView::Completion {
public:
    void TrySet()
    {
        if (m_set)
            return;
        // Marked before posting, so a second call finds the flag and does not post the signal
        // again.
        m_set = true;
        m_signal.PostComplete();
    }
    bool IsSet() const { return m_set; }
    Detail::Completion& Signal() { return m_signal; }

private:
    Detail::Completion m_signal;
    bool m_set = false;
};

// Outcome of one stop, shared by the callers of StopAsync. It is held by shared_ptr because the
// view may be deleted while callers still wait. Finished stands beside Done because a caller
// arriving after the signal was emitted would otherwise wait for something that does not come
// again.
struct ScreenViewerView::StopState {
    Detail::Completion Done;
    std::exception_ptr Error;
    bool Finished = false;
};

// The views that are wired and not yet released: Wire adds them and Release takes them out. The
// key is a bare pointer, but the completion is shared, so it can still be waited on once its view
// is gone.
std::map<ScreenViewerView*, std::shared_ptr<ScreenViewerView::Completion>>& ScreenViewerView::Registry()
{
    static std::map<ScreenViewerView*, std::shared_ptr<Completion>> registry;
    return registry;
}

ViewerStorage::ViewerStorage(QWindow* window, SaveFileChooser chooser)
    : m_window(window)
    , m_chooser(std::move(chooser))
{
}

// The request is taken by value so that it lives in the coroutine frame while the dialog is open.
// Both refusals are thrown inside the coroutine and therefore reach the caller when it awaits the
// task. An empty result is passed on from the chooser unchanged.
QCoro::Task<std::optional<QString>> ViewerStorage::SaveFileAsync(SaveFileRequest request) const
{
    if (!m_window)
        throw InvalidOperation(QStringLiteral("Écran hors de sa fenêtre."));
    if (!m_chooser)
        throw InvalidOperation(QStringLiteral("No save dialog on this platform."));
    co_return co_await m_chooser(m_window, std::move(request));
}

std::optional<QString> ViewerStorage::PicturesFolder() const
{
    // Qt returns an empty string when it can't determine the folder; that becomes nullopt so
    // callers don't build a path from nothing.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// One row of the control table. Exactly one of Item and Object is set: Item for controls that must
// be QQuickItems, Object for the three menus that are held as plain QObjects.
struct ScreenViewerView::Slot {
    const char* Name;
    QPointer<QQuickItem>* Item;
    QPointer<QObject>* Object;
};

// The timers are created from m_time, so m_time has to be declared before them in the class:
// members are initialised in declaration order, whatever the order of this list.
ScreenViewerView::ScreenViewerView(QQuickItem* parent)
    : QQuickItem(parent)
    , m_title(Localization::TextCatalog::Get(QStringLiteral("ScreenTexts.Title")))
    , m_time(g_time)
    , m_retryTimer(m_time->CreateUiTimer())
    , m_statisticsTimer(m_time->CreateUiTimer())
    , m_pointerTimer(m_time->CreateUiTimer())
    , m_floatingBarTimer(m_time->CreateUiTimer())
    , m_completion(std::make_shared<Completion>())
{
    // RemoteInput receives callbacks instead of values because the session is replaced at each
    // restart and the input box can change at any moment. The session callback yields null between
    // two sessions.
    m_input = std::make_unique<RemoteInput>([this]() -> Core::Realtime::IInputSession* { return m_session.get(); },
        [this] { return m_inputBox && m_inputBox->property("checked").toBool(); }, [this] { return IsGuiding(); },
        *m_time);
}

ScreenViewerView::~ScreenViewerView()
{
    // A view that goes without its stop still gives back what it counted.
    if (!m_released)
        Release();
    if (m_window)
        m_window->removeEventFilter(this);
    // The input object goes first, while the session and controls that its callbacks read still
    // exist.
    m_input.reset();
    // A view that goes without its stop still ends its session.
    if (auto session = TakeSession()) {
        // The session is passed as a parameter, not captured: parameters live in the coroutine
        // frame until DisposeAsync ends, whereas the captures of this temporary lambda would be
        // gone at the first suspension. Nothing in the body refers to the view, which is being
        // destroyed.
        FireAndForget(
            [](std::unique_ptr<Session> s) -> QCoro::Task<void> { co_await s->DisposeAsync(); }(std::move(session)),
            QStringLiteral("screen viewer"));
    }
}

// Builds a view from the QML file and returns it wired, owned by the caller. A layout that fails
// to load, or whose root is another type, throws with the component's error text, and whatever was
// created is deleted on the way out.
std::unique_ptr<ScreenViewerView> ScreenViewerView::Create(QQmlEngine& engine, const QString& title,
    ViewerFactory factory, ViewModels::ChatSessionViewModel* chat, RestartAction restart, NoticeAction lock,
    NoticeAction secureAttention)
{
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(ViewUrl)));
    // create() also completes the component, so componentComplete has already run LookUpControls
    // and the control pointers are filled before Wire reads them.
    std::unique_ptr<QObject> made(component.create());
    auto* view = qobject_cast<ScreenViewerView*>(made.get());
    if (!view)
        throw InvalidOperation(QStringLiteral("screen viewer layout: ") + component.errorString());
    made.release();
    std::unique_ptr<ScreenViewerView> owned(view);
    // The unique_ptr is the one owner. Without this the JavaScript garbage collector could also
    // delete the object once QML code has seen it.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    UseDialogEngine(&engine);
    owned->Wire(title, std::move(factory), chat, std::move(restart), std::move(lock), std::move(secureAttention));
    return owned;
}

// Expects the control pointers to be looked up already. Each one is tested before use, so a layout
// lacking a control loses that function instead of crashing here.
void ScreenViewerView::Wire(const QString& title, ViewerFactory factory, ViewModels::ChatSessionViewModel* chat,
    RestartAction restart, NoticeAction lock, NoticeAction secureAttention)
{
    m_title = title;
    m_factory = std::move(factory);
    m_chatSession = chat;
    m_restart = std::move(restart);
    m_lock = std::move(lock);
    m_secureAttention = std::move(secureAttention);

    const QVariant context = QVariant::fromValue<QObject*>(chat);
    for (QQuickItem* item : { m_chatToggle.data(), m_microphoneButton.data(), m_chat.data() })
        if (item)
            item->setProperty("dataContext", context);
    // The controls are QML types with no C++ class here, so the connection is made by signature
    // text and resolved at run time. A renamed signal or slot shows up as a runtime warning, not
    // as a compile error.
    if (m_chatToggle)
        connect(m_chatToggle, SIGNAL(checkedChanged()), this, SLOT(OnChatToggled()));
    if (m_retryButton)
        connect(m_retryButton, SIGNAL(clicked()), this, SLOT(OnRetryClicked()));
    if (m_inputBox && m_floatingInputBox) {
        // Copied before the connection is made, so this first alignment does not call
        // OnFloatingInputToggled.
        m_floatingInputBox->setProperty("checked", m_inputBox->property("checked"));
        connect(m_floatingInputBox, SIGNAL(checkedChanged()), this, SLOT(OnFloatingInputToggled()));
    }
    if (m_audioSwitch)
        m_audioSwitch->setProperty("checked", true);
    // The slider starts from the choice shared by the views of this process and is on a scale of 0
    // to 100; RestartAsync divides it by 100 for the session.
    if (m_volumeSlider)
        m_volumeSlider->setProperty("value", Choices().Volume);
    // An empty action means the feature is not offered, so its menu entry and separator are hidden
    // together.
    const bool secure = static_cast<bool>(m_secureAttention);
    for (QQuickItem* item : { m_secureAttentionSeparator.data(), m_menuSecureAttention.data() })
        if (item)
            item->setVisible(secure);
    if (m_floatingTitle)
        m_floatingTitle->setProperty("text", m_title);
    connect(m_retryTimer.get(), &IUiTimer::Tick, this, &ScreenViewerView::OnRetryTick);
    connect(m_statisticsTimer.get(), &IUiTimer::Tick, this, &ScreenViewerView::UpdateStatistics);
    WireMenus();
    // Screen 0 until the first layout says which screens there are.
    WireScreens();
    WireActions();
    WireInput();
    WireCamera(chat);
    InitializeAnnotations();
    WireClipboard();
    // Registered last, so CloseAllAsync finds only views whose wiring is finished. Release removes
    // the entry.
    Registry()[this] = m_completion;
}

// Closes the registered views and waits until they have let go or the limit has passed, whichever
// comes first. Reaching the limit is not an error and cancels nothing.
QCoro::Task<void> ScreenViewerView::CloseAllAsync(std::chrono::milliseconds limit)
{
    // Both lists are copies: a stop can reach Release during the loop below, and Release erases
    // from the registry. The QPointers cover a view that is deleted while another one is being
    // closed.
    std::vector<std::shared_ptr<Completion>> completions;
    std::vector<QPointer<ScreenViewerView>> views;
    for (const auto& [view, completion] : Registry()) {
        completions.push_back(completion);
        views.emplace_back(view);
    }
    for (const QPointer<ScreenViewerView>& view : views) {
        if (!view)
            continue;
        // A view with a window of its own is closed through that window; one hosted elsewhere is
        // stopped directly, leaving the host's window open.
        QWindow* own = view->m_host ? view->m_host->OwnWindow(view) : nullptr;
        if (own)
            ProgramClosing::Close(own);
        else
            FireAndForget(view->StopAsync(), QStringLiteral("screen viewer"));
    }

    auto all = std::make_unique<Detail::Completion>();
    // Counts the completions still outstanding. With three views of which one is already done, it
    // reaches 2 and the second signal to arrive completes the wait. Signals are posted, so none
    // can arrive while this loop is still counting.
    auto remaining = std::make_shared<int>(0);
    for (const auto& completion : completions) {
        if (completion->Signal().IsDone())
            continue;
        ++*remaining;
        // Using the local completion as context cuts these connections when the coroutine ends at
        // the limit, so a view finishing later does not touch a destroyed object.
        connect(&completion->Signal(), &Detail::Completion::completed, all.get(), [done = all.get(), remaining] {
            if (--*remaining == 0)
                done->Complete();
        });
    }
    if (*remaining == 0)
        co_return;
    // Past the limit the sign-out goes on; the stops keep running.
    const CancellationToken limitPassed = g_time->CancelAfter(limit);
    // Declared after the completion it points to, and therefore destroyed before it.
    auto registration = limitPassed.Register([done = all.get()] { done->PostComplete(); });
    // Awaiting a signal that has already been emitted would not resume, hence the test first.
    if (!all->IsDone())
        co_await qCoro(all.get(), &Detail::Completion::completed);
}

// Keeps the address only, so the time source must outlive the views made after this call and any
// CloseAllAsync in progress.
void ScreenViewerView::UseTime(const TimeSource& time)
{
    g_time = &time;
}

// One set of choices for the whole process: what is chosen in one view applies to sessions opened
// afterwards, in this view or another.
ViewerChoices& ScreenViewerView::Choices()
{
    static ViewerChoices choices;
    return choices;
}

void ScreenViewerView::SetSaveFileChooser(SaveFileChooser chooser)
{
    Chooser() = std::move(chooser);
}

std::span<const char* const> ScreenViewerView::ControlNames()
{
    return Names;
}

// Pairs each name with the member that receives the control. The rows point into this object, so a
// table must not be kept beyond the view; it is rebuilt at each call. Rows follow the order of
// Names.
std::array<ScreenViewerView::Slot, 79> ScreenViewerView::Slots()
{
    std::array<Slot, 79> table {{
        {"Toolbar", &m_toolbar, nullptr},
        {"MenusPanel", &m_menusPanel, nullptr},
        {"RestartError", &m_restartError, nullptr},
        {"RestartCancelButton", &m_restartCancelButton, nullptr},
        {"RestartConfirmButton", &m_restartConfirmButton, nullptr},
        {"ActionsMenuButton", &m_actionsMenuButton, nullptr},
        {"MenuInput", &m_menuInput, nullptr},
        {"KeyWindows", &m_keyWindows, nullptr},
        {"KeyDesktop", &m_keyDesktop, nullptr},
        {"KeyRun", &m_keyRun, nullptr},
        {"KeyExplorer", &m_keyExplorer, nullptr},
        {"KeyAltTab", &m_keyAltTab, nullptr},
        {"KeyTaskManager", &m_keyTaskManager, nullptr},
        {"SecureAttentionSeparator", &m_secureAttentionSeparator, nullptr},
        {"MenuSecureAttention", &m_menuSecureAttention, nullptr},
        {"KeyPasteText", &m_keyPasteText, nullptr},
        {"MenuWakeDisplay", &m_menuWakeDisplay, nullptr},
        {"MenuComputerInfo", &m_menuComputerInfo, nullptr},
        {"MenuTransfer", nullptr, &m_menuTransfer},
        {"MenuLock", &m_menuLock, nullptr},
        {"MenuRestart", &m_menuRestart, nullptr},
        {"MenuClose", &m_menuClose, nullptr},
        {"ViewMenuButton", &m_viewMenuButton, nullptr},
        {"MenuScreens", nullptr, &m_menuScreens},
        {"MenuDetach", &m_menuDetach, nullptr},
        {"MenuRefresh", &m_menuRefresh, nullptr},
        {"MenuFitWindow", &m_menuFitWindow, nullptr},
        {"MenuActualSize", &m_menuActualSize, nullptr},
        {"MenuResolution", nullptr, &m_menuResolution},
        {"MenuQualityAutomatic", &m_menuQualityAutomatic, nullptr},
        {"MenuQualitySpeed", &m_menuQualitySpeed, nullptr},
        {"MenuQualityQuality", &m_menuQualityQuality, nullptr},
        {"MenuBackground", &m_menuBackground, nullptr},
        {"MenuFullScreen", &m_menuFullScreen, nullptr},
        {"MenuCaptureSave", &m_menuCaptureSave, nullptr},
        {"MenuCaptureCopy", &m_menuCaptureCopy, nullptr},
        {"CommunicationMenuButton", &m_communicationMenuButton, nullptr},
        {"MenuChat", &m_menuChat, nullptr},
        {"MenuMicrophone", &m_menuMicrophone, nullptr},
        {"MenuCamera", &m_menuCamera, nullptr},
        {"MenuClientCamera", &m_menuClientCamera, nullptr},
        {"MenuAudio", &m_menuAudio, nullptr},
        {"MenuVolume", &m_menuVolume, nullptr},
        {"FilesButton", &m_filesButton, nullptr},
        {"LinkDot", &m_linkDot, nullptr},
        {"RetryButton", &m_retryButton, nullptr},
        {"RecordingBadge", &m_recordingBadge, nullptr},
        {"ClientCopyButton", &m_clientCopyButton, nullptr},
        {"StatusText", &m_statusText, nullptr},
        {"ScreenPicker", &m_screenPicker, nullptr},
        {"DetachButton", &m_detachButton, nullptr},
        {"InputBox", &m_inputBox, nullptr},
        {"InputIcon", &m_inputIcon, nullptr},
        {"AudioButton", &m_audioButton, nullptr},
        {"AudioIcon", &m_audioIcon, nullptr},
        {"AudioSwitch", &m_audioSwitch, nullptr},
        {"VolumeIcon", &m_volumeIcon, nullptr},
        {"VolumeSlider", &m_volumeSlider, nullptr},
        {"VolumeLabel", &m_volumeLabel, nullptr},
        {"MicrophoneButton", &m_microphoneButton, nullptr},
        {"CameraButton", &m_cameraButton, nullptr},
        {"ChatToggle", &m_chatToggle, nullptr},
        {"FullScreenButton", &m_fullScreenButton, nullptr},
        {"CloseButton", &m_closeButton, nullptr},
        {"ChatPanel", &m_chatPanel, nullptr},
        {"Chat", &m_chat, nullptr},
        {"VideoHost", &m_videoHost, nullptr},
        {"ScreenScroll", &m_screenScroll, nullptr},
        {"ScreenArea", &m_screenArea, nullptr},
        {"Overlay", &m_overlay, nullptr},
        {"ClientCameraThumbnail", &m_clientCameraThumbnail, nullptr},
        {"ClientCameraView", &m_clientCameraView, nullptr},
        {"HideClientCameraButton", &m_hideClientCameraButton, nullptr},
        {"FloatingBar", &m_floatingBar, nullptr},
        {"FloatingTitle", &m_floatingTitle, nullptr},
        {"FloatingInputBox", &m_floatingInputBox, nullptr},
        {"FloatingInputIcon", &m_floatingInputIcon, nullptr},
        {"FloatingClientCopyButton", &m_floatingClientCopyButton, nullptr},
        {"ExitFullScreenButton", &m_exitFullScreenButton, nullptr},
    }};
    return table;
}

// Finds a control by its QML name. The result is null for an unknown name, for a control that the
// lookup rejected, and for one deleted since. The const_cast is there because Slots() hands out
// writable pointers; here they are only read.
QObject* ScreenViewerView::Control(const QString& name) const
{
    for (const Slot& slot : const_cast<ScreenViewerView*>(this)->Slots()) {
        if (name == QLatin1String(slot.Name))
            return slot.Item ? static_cast<QObject*>(slot.Item->data()) : slot.Object->data();
    }
    return nullptr;
}

void ScreenViewerView::componentComplete()
{
    // The base class goes first. The children declared in the layout exist by now, which the
    // constructor could not count on.
    QQuickItem::componentComplete();
    LookUpControls();
}

// Fills the control pointers and records the names that could not be bound. A control is accepted
// only when exactly one object bears its name: two objects called "Chat" give a null pointer and a
// "held twice" line, just as none gives a null pointer and "missing".
void ScreenViewerView::LookUpControls()
{
    m_lookupFailures.clear();
    const auto table = Slots();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Slot& slot = table[i];
        Q_ASSERT(QLatin1String(slot.Name) == QLatin1String(Names[i]));
        const QString name = QString::fromLatin1(slot.Name);
        QList<QObject*> found;
        Collect(this, name, found);
        QObject* control = found.size() == 1 ? found.first() : nullptr;
        if (slot.Item) {
            auto* item = qobject_cast<QQuickItem*>(control);
            *slot.Item = item;
            // An object of the right name that is not a QQuickItem can't be stored in an item
            // slot, so it is counted as a failure and reported in the same words as an absent one.
            if (control && !item)
                control = nullptr;
        } else {
            *slot.Object = control;
        }
        if (!control) {
            m_lookupFailures.append(name);
            qmlWarning(this) << (found.size() > 1 ? "more than one control named " : "no control named ") << name;
            qCWarning(lcOstrel) << "screen viewer: control" << name << (found.size() > 1 ? "held twice" : "missing");
        }
    }
}

// Lifecycle

QCoro::Task<void> ScreenViewerView::StartAsync()
{
    // The flag keeps the chat from being told twice if the view is started again.
    if (m_chatSession && !m_screenShownToChat) {
        m_screenShownToChat = true;
        m_chatSession->ScreenShown(true);
    }
    // Awaited before the session opens, so the local clipboard's state is recorded before any
    // session can exchange contents.
    co_await RememberLocalClipboardAsync();
    co_await RestartAsync();
}

void ScreenViewerView::SetShown(bool shown)
{
    // Repeated calls are dropped here, which keeps the chat's opened and closed calls in pairs.
    // Release does the closing half itself when the view ends while still shown.
    if (shown == m_shown || m_closing)
        return;
    m_shown = shown;
    if (shown) {
        if (m_chatSession) {
            if (m_chatPanelShown) {
                m_chatSession->ViewOpened();
                m_chatSession->SetUnread(0);
            }
            m_chatSession->MicrophoneShown();
        }
        // The time hidden is not time frozen.
        if (m_lastFrameAt != 0)
            m_lastFrameAt = NowMilliseconds();
        // m_shown has to be set by now, because the list sent to the session is built from it.
        ShowScreens();
        FocusScreen();
        FireAndForget(SendLocalClipboardAsync(), QStringLiteral("screen viewer"));
    } else {
        SetAnnotating(false, false);
        m_input->ReleaseAll();
        m_input->HideGuide();
        if (m_chatSession) {
            if (m_chatPanelShown)
                m_chatSession->ViewClosed();
            m_chatSession->MicrophoneHidden();
        }
        // Zero means that no refresh is waiting. A hidden view may receive no more images, and a
        // request left pending could make the watchdog reopen the session for nothing.
        m_refresh.RequestedAt = 0;
        // With m_shown false the list shrinks to the screens in detached windows, which go on
        // receiving images.
        ShowScreens();
    }
}

void ScreenViewerView::Close()
{
    QWindow* own = m_host ? m_host->OwnWindow(this) : nullptr;
    if (own)
        ProgramClosing::Close(own);
    else
        FireAndForget(StopAsync(), QStringLiteral("screen viewer"));
}

// May be called several times: the first call starts the stop, the others wait for the same one,
// and each caller gets its error if it failed.
QCoro::Task<void> ScreenViewerView::StopAsync()
{
    if (!m_stop) {
        m_stop = std::make_shared<StopState>();
        // Runs apart from the calling coroutine, so the stop goes on even if that caller is
        // abandoned. Errors are stored instead of thrown, since nobody awaits this task.
        FireAndForget(
            [](QPointer<ScreenViewerView> view, std::shared_ptr<StopState> stop) -> QCoro::Task<void> {
                try {
                    co_await view->StopCoreAsync();
                } catch (...) {
                    stop->Error = std::current_exception();
                }
                // Set before the signal, so a caller resumed by it, or one arriving just
                // afterwards, sees the stop as finished.
                stop->Finished = true;
                stop->Done.Complete();
            }(this, m_stop),
            QStringLiteral("screen viewer"));
    }
    // A copy of its own, because the view and its m_stop may be gone when the wait ends. When
    // there is no session the stop can finish without suspending, and then there is nothing to
    // wait for.
    const std::shared_ptr<StopState> stop = m_stop;
    if (!stop->Finished)
        co_await qCoro(&stop->Done, &Detail::Completion::completed);
    if (stop->Error)
        std::rethrow_exception(stop->Error);
}

QCoro::Task<void> ScreenViewerView::StopCoreAsync()
{
    QPointer<ScreenViewerView> self(this);
    // Set before the first await: a restart suspended elsewhere tests this flag when it resumes
    // and gives up instead of opening a new session.
    m_closing = true;
    m_retryTimer->Stop();
    m_pointerTimer->Stop();
    if (m_session) {
        m_statisticsTimer->Stop();
        co_await DisposeSession(TakeSession(), "Fermeture de l'écran : ");
        if (!self)
            co_return;
    }
    // Comes after the session has ended, so those waiting on the completion know that the remote
    // link is closed too.
    Release();
    if (!m_closedRaised) {
        // Set before emitting, since a receiver may delete the view or call back into it.
        m_closedRaised = true;
        emit Closed();
    }
}

// Ends a session already detached from the view. Taking it by value keeps it alive in the
// coroutine frame even if the view is deleted meanwhile. Ordinary errors are logged and swallowed
// so that a failing stop prevents neither a restart nor a close; running out of memory is passed
// on.
QCoro::Task<void> ScreenViewerView::DisposeSession(std::unique_ptr<Session> session, const char* prefix)
{
    QPointer<ScreenViewerView> self(this);
    // The chat is another object with its own lifetime and may disappear during the wait, so it is
    // watched separately from the view.
    QPointer<ViewModels::ChatSessionViewModel> chat = m_chatSession;
    try {
        co_await session->DisposeAsync();
        // The chat keeps the file link's engine; only this session's goes.
        Transport::FileTransferEngine* files = session->Files();
        if (self && chat && files && files != chat->FileLinkEngine())
            chat->Detach(files);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        qCWarning(lcOstrel).noquote() << QString::fromUtf8(prefix) + QString::fromUtf8(error.what());
    }
}

// Gives back everything the view holds besides its session. The m_released flag tells the
// destructor that this is done, and setting the completion lets CloseAllAsync stop waiting for
// this view.
void ScreenViewerView::Release()
{
    m_released = true;
    Registry().erase(this);
    ReleaseCamera();
    m_completion->TrySet();
    StopTimers();
    if (m_shown) {
        m_shown = false;
        if (m_chatSession) {
            if (m_chatPanelShown)
                m_chatSession->ViewClosed();
            m_chatSession->MicrophoneHidden();
        }
    }
    // Closing a window takes it out of its list: close from copies.
    std::vector<QPointer<QWindow>> windows;
    for (const auto& [index, window] : m_detachedWindows)
        windows.push_back(window);
    for (const QPointer<QWindow>& window : QList<QPointer<QWindow>>(m_ownedWindows))
        windows.push_back(window);
    // Closing one window may destroy another in the list, so each pointer is tested just before
    // use.
    for (const QPointer<QWindow>& window : windows)
        if (window)
            ProgramClosing::Close(window);
    m_detachedWindows.clear();
    for (const auto& [index, surface] : m_detachedSurfaces)
        if (surface)
            surface->deleteLater();
    m_detachedSurfaces.clear();
    m_ownedWindows.clear();
    if (m_screenArea) {
        // childItems() returns a copy, so taking children out inside the loop is sound. Each one
        // leaves the scene at once, but its deletion waits for the event loop because this may run
        // from one of its own events.
        for (QQuickItem* child : m_screenArea->childItems()) {
            child->setParentItem(nullptr);
            child->deleteLater();
        }
    }
    m_pointerCursor.reset();
    m_pointerBitmap = QImage();
    ClearClipboardFolder();
}

void ScreenViewerView::StopTimers()
{
    for (IUiTimer* timer : { m_retryTimer.get(), m_pointerTimer.get(), m_floatingBarTimer.get(), m_statisticsTimer.get() })
        timer->Stop();
}

// The session

QCoro::Task<void> ScreenViewerView::RestartAsync()
{
    // Replaces the current session, if any, with a new one. It serves the first start, the retry
    // countdown, the refresh and the watchdogs alike, so it must cope with being called again
    // while an earlier call is still awaiting.
    if (!m_factory)
        co_return;
    QPointer<ScreenViewerView> self(this);
    m_retryTimer->Stop();
    m_refresh.RequestedAt = 0;
    if (m_retryButton)
        m_retryButton->setVisible(false);
    // Cleared so that the next failure is treated as a new one and may start its own countdown.
    m_linkFailed = false;
    if (m_session) {
        // The old session leaves m_session before the wait, so its remaining events no longer
        // match. The new one is made only after the old one has ended.
        auto previous = TakeSession();
        ForgetClipboardSession();
        co_await DisposeSession(std::move(previous), "Arrêt de l'affichage précédent : ");
        if (!self)
            co_return;
    }
    // A stop may have begun before this call or during the wait above; opening a session now would
    // leave it without anyone to close it.
    if (m_closing)
        co_return;
    // The count is zero until a failure asks for a retry, and returns to zero on connection, so a
    // first attempt says "Connecting" and those after a retry "Reconnecting".
    ShowMessage(Text(m_retryAttempts < 1 ? "Connecting" : "Reconnecting"));
    SetLink(QStringLiteral("warning"));

    std::unique_ptr<Session> made;
    try {
        made = m_factory();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        Fail(Describe(failure), Core::Links::LinkRetry::ShouldRetry(failure));
        co_return;
    }
    if (!made)
        co_return;
    // Kept after ownership moves to m_session, to recognise after the wait whether this session is
    // still the current one.
    Session* session = made.get();
    // The settings are read from the controls as they are now and applied before StartAsync, so a
    // reopened session keeps what the user had chosen. A slider at 80 gives a volume of 0.8.
    session->SetAudio(m_audioSwitch && m_audioSwitch->property("checked").toBool());
    session->SetControl(m_inputBox && m_inputBox->property("checked").toBool());
    session->SetPlainBackground(Choices().PlainBackground);
    session->SetQuality(Choices().Quality);
    session->SetVolume((m_volumeSlider ? m_volumeSlider->property("value").toDouble() : Choices().Volume) / 100.0);
    AdoptSession(std::move(made));
    try {
        co_await session->StartAsync();
        // During the wait the view may have been deleted, closed, or given another session by a
        // second restart. In each case the rest belongs to someone else; the pointer is compared,
        // not followed, before that is known.
        if (!self || m_session.get() != session || m_closing)
            co_return;
        ShowScreens();
        if (m_recordingBadge)
            m_recordingBadge->setVisible(session->IsRecording());
        connect(m_sessionEvents.get(), &Core::ScreenViewerOnUi::RecordingInterrupted, this,
            &ScreenViewerView::OnRecordingInterrupted);
        AttachFiles(session);
        // A zero tick time makes the first statistics tick record a baseline without showing
        // rates, which would otherwise be computed from the totals since the counters began.
        m_previousFrames = m_previousBytes = m_previousShown = m_previousTickAt = 0;
        m_statisticsTimer->Start(StatisticsInterval);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A session that was replaced or stopped on purpose may fail here as a result; its error
        // must not mark the current link as failed.
        if (!self || m_session.get() != session || m_closing)
            co_return;
        const std::exception_ptr failure = std::current_exception();
        Fail(Describe(failure), Core::Links::LinkRetry::ShouldRetry(failure));
    }
}

// Takes over a session that is configured but not started. The listeners are connected before
// StartAsync, so the first states and images are not missed. Expects TakeSession to have emptied
// the previous one.
void ScreenViewerView::AdoptSession(std::unique_ptr<Session> session)
{
    m_sessionEvents = std::make_unique<Core::ScreenViewerOnUi>(session.get());
    using Core::ScreenViewerOnUi;
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::ImageReady, this, &ScreenViewerView::Render);
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::StateChanged, this, &ScreenViewerView::OnStateChanged);
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::PointerShapeChanged, this,
        [this](Session* from, const Contracts::Screen::PointerShape& shape) {
            // The adapter tells which session sent the event, and anything not from the current
            // one is ignored.
            if (from == m_session.get())
                ApplyShape(shape);
        });
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::PointerMoved, this, &ScreenViewerView::OnPointerMoved);
    connect(m_sessionEvents.get(), &ScreenViewerOnUi::LayoutChanged, this,
        [this](Session* from, const QList<Contracts::Screen::ScreenInfo>& screens) {
            if (from == m_session.get())
                OnLayoutChanged(screens);
        });
    WireResolution(session.get());
    SubscribeClipboard();
    m_session = std::move(session);
    UpdateInputMode();
    // No image yet: the freeze check waits for the first one, however long the connection takes.
    m_lastFrameAt = 0;
    m_pointerPositions.fill(std::nullopt);
    m_pointerTimer->Start(PointerRefreshInterval);
}

std::unique_ptr<ScreenViewerView::Session> ScreenViewerView::TakeSession()
{
    // The adapter goes first: it must not outlive its session, and it gives
    // back the images still waiting.
    m_sessionEvents.reset();
    // The move leaves m_session null, so events and checks during the disposal find no current
    // session.
    return std::move(m_session);
}

void ScreenViewerView::AttachFiles(Session* session)
{
    Transport::FileTransferEngine* files = session->Files();
    // A session may have no file engine, and it may have been replaced since the caller obtained
    // it.
    if (!files || m_session.get() != session)
        return;
    WatchClipboardFiles(session);
    // The file link's engine, or a guest's host, keeps the chat's files.
    if (m_chatSession && !m_chatSession->FileLinkEngine() && !m_chatSession->GuestHost())
        m_chatSession->Attach(files);
}

// Takes the waiting image of one screen and shows it on each surface for that screen, for instance
// in the main view and in a detached window. It counts as shown as soon as one surface accepts it.
void ScreenViewerView::Render(Session* session, int screen)
{
    if (session != m_session.get() || !m_sessionEvents)
        return;
    std::optional<Core::Realtime::ScreenImage> image = m_sessionEvents->TakeImage(screen);
    if (!image)
        return;
    bool presented = false;
    for (ScreenSurface* surface : SurfacesOf(screen)) {
        try {
            surface->Present(image->Image);
            presented = true;
        } catch (const ArgumentError& error) {
            // An image that one surface refuses is traced, and the other surfaces still get their
            // turn.
            Trace(QStringLiteral("Image illisible : "), error);
        }
    }
    if (presented)
        session->ImageShown(*image);
    // The pixel buffer goes back to the session even when no surface accepted it. This moves the
    // pixels out of the image, so it has to follow both the presenting and ImageShown.
    session->ReturnBuffer(std::move(image->Image.Bgra));
    // An image that nobody displayed neither hides the overlay nor feeds the watchdogs, so a
    // stream of unreadable images still ends up being treated as frozen.
    if (!presented)
        return;
    if (m_overlay)
        m_overlay->setProperty("shown", false);
    m_framesShown.fetch_add(1);
    m_lastFrameAt = NowMilliseconds();
    m_refresh.ImageShown(m_lastFrameAt);
}

void ScreenViewerView::OnPointerMoved(Session* session, const Contracts::Screen::PointerPosition& position)
{
    // The screen number is used as an index into a fixed array, so values outside 0 to MaxScreens
    // - 1 are dropped before the store.
    if (session != m_session.get() || position.Screen < 0 || position.Screen >= MaxScreens)
        return;
    m_pointerPositions[position.Screen] = position;
    UpdatePointer();
}

void ScreenViewerView::OnRecordingInterrupted(Session* session)
{
    if (session != m_session.get())
        return;
    if (m_recordingBadge)
        m_recordingBadge->setVisible(false);
    ShowNotice(Text("RecordingInterrupted"));
}

// Link state

void ScreenViewerView::OnStateChanged(Session* session, Transport::PeerState state)
{
    if (session != m_session.get())
        return;
    if (state == Transport::PeerState::Connected) {
        // A successful link starts the count afresh, so the next failure waits for the delay of a
        // first attempt.
        m_retryAttempts = 0;
        SetLink(QStringLiteral("ok"));
        SetStatus(Text("LinkEstablished", { session->RouteText().value_or(QString()) }));
        return;
    }
    // Intermediate states change nothing; only a failed or closed link goes on to Fail.
    if (state != Transport::PeerState::Failed && state != Transport::PeerState::Closed)
        return;
    // Three cases: a computer being restarted, a reason given by the session, and a plain loss.
    // Only the last one retries by itself; in the others the retry button remains. The restart
    // takes precedence, so a reason received meanwhile is ignored.
    const std::optional<Contracts::Texts::CodedText> reason = m_restartingComputer ? std::nullopt : session->Unavailable();
    QString text;
    if (m_restartingComputer)
        text = Text("RestartingComputer");
    else if (reason)
        text = Text("ScreenUnavailable", { Localization::ReceivedTexts::Render(*reason) });
    else
        text = Text("LinkLost");
    Fail(text, !m_restartingComputer && !reason);
}

void ScreenViewerView::SetLink(const QString& state)
{
    if (m_linkDot) {
        QStringList classes = m_linkDot->property("classes").toStringList();
        // Removes the three link classes and adds back the current one, leaving unrelated classes
        // alone: "dot, ok" with state "failed" becomes "dot, failed".
        for (const QString& name : { QStringLiteral("ok"), QStringLiteral("warning"), QStringLiteral("failed") }) {
            classes.removeAll(name);
            if (name == state)
                classes.append(name);
        }
        m_linkDot->setProperty("classes", classes);
    }
    m_linkState = state;
    emit LinkStateChanged();
}

void ScreenViewerView::Fail(const QString& message, bool retry)
{
    // A countdown on its way is neither restarted nor lengthened.
    if (m_linkFailed && m_retryTimer->IsRunning())
        return;
    m_linkFailed = true;
    // The watchdogs run on this timer, so they rest until a session has started again.
    m_statisticsTimer->Stop();
    SetLink(QStringLiteral("failed"));
    ShowMessage(message);
    if (m_retryButton)
        m_retryButton->setVisible(true);
    m_pointerPositions.fill(std::nullopt);
    // Without a retry the message and the button stay up until the user, or a call to Reconnect,
    // acts.
    if (!retry || m_closing)
        return;
    // Raised before the delay is asked for, so the first failure uses Delay(1). The cast drops
    // fractions of a second: 2500 ms would count down from 2.
    ++m_retryAttempts;
    m_retrySeconds = int(std::chrono::duration_cast<std::chrono::seconds>(
        Core::Links::LinkRetry::Delay(m_retryAttempts)).count());
    // Kept because each tick writes the whole sentence again, the reason followed by the seconds
    // left.
    m_retryReason = message;
    ShowRetryCountdown();
    m_retryTimer->Start(RetryInterval);
}

void ScreenViewerView::OnRetryTick()
{
    if (m_closing || !m_linkFailed) {
        m_retryTimer->Stop();
        return;
    }
    // Starting from 3, Fail shows 3, the next two ticks show 2 and 1, and the third reaches 0 and
    // reopens the session. RestartAsync stops the timer itself.
    --m_retrySeconds;
    if (m_retrySeconds > 0) {
        ShowRetryCountdown();
        return;
    }
    FireAndForget(RestartAsync(), QStringLiteral("screen viewer"));
}

void ScreenViewerView::ShowRetryCountdown()
{
    ShowMessage(Text("RetryCountdown", { m_retryReason, Number(m_retrySeconds, 0) }));
}

// Turns a stored failure into a sentence for the user. Rethrowing it is how its type is found; the
// specific handlers must stay ahead of std::exception, which would otherwise take some of their
// cases.
QString ScreenViewerView::Describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Client::AppApiException& refused) {
        // Known codes have their own sentence; a missing or unknown code falls through to the
        // general one with the server's message.
        const QString code = refused.ErrorCode().value_or(QString());
        if (code == QLatin1String("control_not_granted"))
            return Text("ControlNotGranted");
        if (code == QLatin1String("agent_unavailable"))
            return Text("AgentUnavailable");
        if (code == QLatin1String("screen_unavailable"))
            return Text("ScreenShareFailed");
        return Text("DisplayFailed", { refused.Message() });
    } catch (const Client::ServerUnavailableException&) {
        return Text("ServerUnavailable");
    } catch (const Media::NotSupportedError& unsupported) {
        // An unsupported feature explains itself, so its message is shown without the "display
        // failed" wording around it.
        return MessageOf(unsupported);
    } catch (const std::system_error& error) {
        // Comparing with std::errc goes through error conditions, so a platform-specific code that
        // maps to one of these two also matches.
        if (error.code() == std::errc::not_supported || error.code() == std::errc::operation_not_supported)
            return MessageOf(error);
        return Text("DisplayFailed", { MessageOf(error) });
    } catch (const std::exception& error) {
        return Text("DisplayFailed", { MessageOf(error) });
    } catch (...) {
        return Text("DisplayFailed", { QStringLiteral("?") });
    }
}

// For messages that replace the picture: the overlay stays until Render presents an image.
void ScreenViewerView::ShowMessage(const QString& text)
{
    SetStatus(text);
    if (m_overlay) {
        m_overlay->setProperty("text", text);
        m_overlay->setProperty("shown", true);
    }
}

void ScreenViewerView::ShowNotice(const QString& text)
{
    if (text.isEmpty())
        return;
    SetStatus(text);
    // Holds the status line against the periodic statistics only; a later message or state change
    // still replaces the notice at once.
    m_noticeUntil = NowMilliseconds() + NoticeHold.count();
}

void ScreenViewerView::SetStatus(const QString& text)
{
    if (!m_statusText)
        return;
    m_statusText->setProperty("text", text);
    // The tooltip repeats the text and, once latency has been measured, adds the details after a
    // blank line.
    m_statusText->setProperty("toolTip",
        m_latencyDetail.isEmpty() ? text : text + QStringLiteral("\n\n") + m_latencyDetail);
}

// Statistics and watchdogs

void ScreenViewerView::UpdateStatistics()
{
    Session* session = m_session.get();
    if (!session)
        return;
    const std::optional<QString> route = session->Route();
    // No route means that the link isn't established yet, so there is nothing to measure or to
    // judge as frozen.
    if (!route || route->isEmpty())
        return;
    const std::int64_t now = NowMilliseconds();
    // First watchdog: a refresh was asked for and no image followed in time. The session is
    // reopened directly, without a countdown.
    if (!m_linkFailed && m_refresh.ShouldReopen(now)) {
        Trace(QStringLiteral("Aucune image après l'actualisation (liaison ") + *route + QStringLiteral(") : écran rouvert."));
        ShowNotice(Text("NoImageAfterRefresh"));
        FireAndForget(RestartAsync(), QStringLiteral("screen viewer"));
        return;
    }
    // Images are expected only if something displays them, either the main view or a detached
    // window. Silence while hidden is normal.
    const bool visible = m_shown || !m_detachedWindows.empty();
    if (m_lastFrameAt != 0 && !m_linkFailed && visible && now - m_lastFrameAt > FrozenLimit.count()) {
        Trace(QStringLiteral("Aucune image depuis %1 s (liaison ").arg((now - m_lastFrameAt) / 1000) + *route
            + QStringLiteral(") : écran rouvert."));
        // Reset before failing, so the same silence is not reported again; the next session's
        // first image sets it anew.
        m_lastFrameAt = 0;
        Fail(Text("ImageFrozen"), true);
        return;
    }
    Transport::IScreenPeer* peer = session->Peer();
    const std::int64_t frames = peer ? peer->ReceivedFrames() : 0;
    const std::int64_t bytes = peer ? peer->ReceivedBytes() : 0;
    const std::int64_t shown = m_framesShown.load();
    if (m_previousTickAt != 0) {
        // The floor avoids a division by zero when two ticks carry the same time, or when the
        // clock went back.
        const double seconds = std::max(double(now - m_previousTickAt) / 1000.0, 0.001);
        // Bytes since the last tick as megabits per second: 2,500,000 bytes in 2 seconds give
        // 10.0.
        const QString rate = Number(double(bytes - m_previousBytes) * 8.0 / seconds / 1'000'000.0, 1);
        const std::optional<Contracts::Screen::SenderRate> target = session->Rate();
        const QString rateText = target
            ? Text("StatusRateTarget", { rate, Number(double(target->BitsPerSecond) / 1'000'000.0, 1) })
            : Text("StatusRate", { rate });
        const Core::Realtime::LatencyReport latency = session->Latency();
        const QString summary = Core::Realtime::LatencyText::Summary(latency);
        // Stored even while a notice is held, and before SetStatus, which puts it in the tooltip.
        m_latencyDetail = Core::Realtime::LatencyText::Detail(latency);
        if (now >= m_noticeUntil) {
            const QString separator = QStringLiteral(" · ");
            const QString repaired = Localization::Plural::Format(
                session->DecodeFailures(), Text("StatusRepairedOne"), Text("StatusRepairedOther"));
            SetStatus(Text("StatusLink", { session->RouteText().value_or(QString()) }) + separator
                + Text("StatusFramesShown", { Number(double(shown - m_previousShown) / seconds, 0) }) + separator
                + rateText + (summary.isEmpty() ? QString() : separator + summary) + separator + repaired);
        }
        // Traced at most once per period, and only when an end-to-end latency is known. Line
        // breaks become spaces so that the entry stays on one line.
        if (now - m_lastTraceAt >= StatisticsTracePeriod.count() && latency.EndToEnd) {
            m_lastTraceAt = now;
            Trace(QStringLiteral("Écran du client, liaison ") + *route + QStringLiteral(" : ")
                + QString(m_latencyDetail).replace(u'\n', u' '));
        }
    }
    m_previousFrames = frames;
    m_previousBytes = bytes;
    m_previousShown = shown;
    // These become the baseline of the next tick. The value also marks that a baseline exists,
    // since zero stands for none.
    m_previousTickAt = now;
}

// Refresh and wake

void ScreenViewerView::RefreshScreen()
{
    if (m_closing)
        return;
    // A session can exist before its link does; the route tells the two apart.
    const bool connected = m_session && m_session->Route() && !m_session->Route()->isEmpty();
    if (!connected || m_linkFailed) {
        // With no working link there is nobody to ask for an image, so the whole session is
        // reopened instead.
        FireAndForget(RestartAsync(), QStringLiteral("screen viewer"));
        return;
    }
    m_session->RequestFullImage();
    // At least 1, because zero stands for no request waiting. UpdateStatistics watches this time,
    // and Render reports images to the same object.
    m_refresh.RequestedAt = std::max<std::int64_t>(NowMilliseconds(), 1);
    ShowNotice(Text("FullImageRequested"));
    FocusScreen();
}

void ScreenViewerView::WakeDisplay()
{
    // Unlike RefreshScreen this does not reopen a missing link; it tells the user why nothing was
    // sent. Waking also requires the input box to be ticked.
    const bool connected = m_session && m_session->Route() && !m_session->Route()->isEmpty();
    if (!connected || m_linkFailed) {
        ShowNotice(Text("NoLink"));
        return;
    }
    if (!m_inputBox || !m_inputBox->property("checked").toBool()) {
        ShowNotice(Text("WakeNeedsInput"));
        return;
    }
    if (!m_session->WakeDisplay()) {
        ShowNotice(Text("RequestNotSent"));
        return;
    }
    // Asks for a complete image along with the wake, so the picture does not depend on later
    // changes alone.
    m_session->RequestFullImage();
    ShowNotice(Text("DisplayWoken"));
    FocusScreen();
}

void ScreenViewerView::ShowScreens()
{
    if (m_session)
        m_session->Show(ShownScreens());
}

void ScreenViewerView::Reconnect()
{
    // Does nothing on a healthy link, so a surplus call does not interrupt a working session.
    if (m_closing || !(m_restartingComputer || m_linkFailed))
        return;
    // Cleared before restarting, so that a later loss is handled as an ordinary one, with
    // automatic retry.
    m_restartingComputer = false;
    FireAndForget(RestartAsync(), QStringLiteral("screen viewer"));
}

void ScreenViewerView::OnFloatingInputToggled()
{
    // The main box is the reference that the session and input code read, so the floating one only
    // passes its state on.
    if (m_inputBox && m_floatingInputBox)
        m_inputBox->setProperty("checked", m_floatingInputBox->property("checked"));
}

void ScreenViewerView::OnRetryClicked()
{
    FireAndForget(RestartAsync(), QStringLiteral("screen viewer"));
}

// Screens

QList<ScreenSurface*> ScreenViewerView::MainSurfaces() const
{
    QList<ScreenSurface*> surfaces;
    // The surfaces may still exist while the view is hidden, but they are not counted as
    // displaying anything.
    if (!m_shown || !m_screenArea)
        return surfaces;
    for (QQuickItem* child : m_screenArea->childItems())
        if (auto* surface = qobject_cast<ScreenSurface*>(child))
            surfaces.append(surface);
    return surfaces;
}

QList<std::int32_t> ScreenViewerView::ShownScreens() const
{
    QList<std::int32_t> screens;
    // A screen displayed by several surfaces of the main view is listed once, so the session is
    // not asked for it twice on their account.
    for (const ScreenSurface* surface : MainSurfaces())
        if (!screens.contains(surface->ScreenIndex()))
            screens.append(surface->ScreenIndex());
    for (const auto& [index, window] : m_detachedWindows)
        screens.append(index);
    return screens;
}

// Gives keyboard focus to the first surface in the area. Other children are skipped, and with no
// surface the focus stays where it is.
void ScreenViewerView::FocusScreen()
{
    if (!m_screenArea)
        return;
    for (QQuickItem* child : m_screenArea->childItems()) {
        if (auto* surface = qobject_cast<ScreenSurface*>(child)) {
            surface->forceActiveFocus();
            return;
        }
    }
}

// Guiding is the alternative to control: it applies while the input box is not ticked, and only if
// the current session supports it. It is computed at each call, so it follows both.
bool ScreenViewerView::IsGuiding() const
{
    const bool control = m_inputBox && m_inputBox->property("checked").toBool();
    return !control && m_session && m_session->SupportsGuide();
}

std::int64_t ScreenViewerView::NowMilliseconds() const
{
    // Read from the source that also made the timers, so the stored times and the ticks follow one
    // clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_time->Now().time_since_epoch()).count();
}

// Chat

void ScreenViewerView::OnChatToggled()
{
    if (!m_chatToggle || !m_chatPanel)
        return;
    const bool checked = m_chatToggle->property("checked").toBool();
    if (checked == m_chatPanelShown)
        return;
    // Remembered even while the view is hidden; SetShown reads it later to tell the chat that the
    // view has opened.
    m_chatPanelShown = checked;
    m_chatPanel->setVisible(checked);
    // Only a chat panel that the technician can see counts as a chat view.
    if (!m_shown)
        return;
    if (checked) {
        if (m_chatSession) {
            m_chatSession->ViewOpened();
            m_chatSession->SetUnread(0);
        }
    } else {
        if (m_chatSession)
            m_chatSession->ViewClosed();
        FocusScreen();
    }
}

bool ScreenViewerView::ShowChat()
{
    // Setting the property runs OnChatToggled before this call returns, so m_chatPanelShown is
    // already up to date below. It stays false if the layout lacks the toggle or the panel.
    if (m_chatToggle)
        m_chatToggle->setProperty("checked", true);
    return m_chatPanelShown;
}

// Windows

void ScreenViewerView::ShowOwned(QWindow* window)
{
    if (!window)
        throw ArgumentError(QStringLiteral("window"), QStringLiteral("A window is required."));
    // Listed so that Release can close the window with the view. It leaves the list when hidden or
    // destroyed, whichever happens first.
    m_ownedWindows.append(window);
    QPointer<QWindow> watched(window);
    const auto forget = [this, watched] { m_ownedWindows.removeAll(watched); };
    connect(window, &QWindow::visibleChanged, this, [forget](bool visible) {
        if (!visible)
            forget();
    });
    // When destroyed is emitted, the QPointers to that window already read null, so its entry is
    // found by comparing with an empty pointer.
    connect(window, &QObject::destroyed, this, [this] { m_ownedWindows.removeAll(QPointer<QWindow>()); });
    // Set before showing, so the window system places the window above the viewer from the start.
    window->setTransientParent(m_window);
    window->show();
}

ViewerStorage ScreenViewerView::StorageProvider() const
{
    if (!m_window)
        throw InvalidOperation(QStringLiteral("Écran hors de sa fenêtre."));
    // The chooser is copied into the storage, so replacing it later does not affect storages
    // already handed out.
    return ViewerStorage(m_window, Chooser());
}

void ScreenViewerView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Sent when the view enters, leaves or changes a window; the window is null when it leaves.
    if (change == ItemSceneChange)
        WatchWindow(value.window);
}

// Moves the view's listeners from one window to another, as when it is detached. The old
// connections and event filter go before m_window changes, so the former window can no longer
// drive this view.
void ScreenViewerView::WatchWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    for (const QMetaObject::Connection& connection : m_windowConnections)
        disconnect(connection);
    m_windowConnections.clear();
    disconnect(m_screenConnection);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    // Key releases that happen in another window do not arrive here, so ReleaseAll is called as
    // soon as this window stops being active.
    m_windowConnections.append(connect(window, &QWindow::activeChanged, this, [this] {
        if (!m_window)
            return;
        if (m_window->isActive())
            OnWindowActivated();
        else
            m_input->ReleaseAll();
    }));
    // Another scale changes the physical pixels that actual size counts in.
    const auto measure = [this] {
        // polish() only schedules a layout pass, so several changes before the next frame cost one
        // pass.
        if (m_screenArea)
            m_screenArea->polish();
    };
    // Follows the scale of the screen the window is on now. The former screen is disconnected
    // first, so its later changes don't trigger a measure here.
    const auto watchScreen = [this, measure](QScreen* screen) {
        disconnect(m_screenConnection);
        if (screen)
            m_screenConnection = connect(screen, &QScreen::logicalDotsPerInchChanged, this, measure);
    };
    watchScreen(window->screen());
    m_windowConnections.append(connect(window, &QWindow::screenChanged, this, [measure, watchScreen](QScreen* screen) {
        watchScreen(screen);
        measure();
    }));
    m_windowConnections.append(
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &ScreenViewerView::OnFocusItemChanged));
    window->installEventFilter(this);
}

bool ScreenViewerView::eventFilter(QObject* watched, QEvent* event)
{
    // Events on the camera thumbnail are offered to the camera code first and go no further if it
    // uses them.
    if (watched == m_clientCameraThumbnail && OnCameraPointer(event))
        return true;
    if (watched == m_window) {
        // Annotation keys take precedence over the window's shortcuts. A key that either of them
        // uses is stopped here; otherwise it continues to the focused item.
        if (event->type() == QEvent::KeyPress)
            return OnAnnotationKey(static_cast<QKeyEvent*>(event)) || OnWindowKeyDown(static_cast<QKeyEvent*>(event));
        // Every move, handled by a control or not: the floating bar follows it.
        if (event->type() == QEvent::MouseMove && m_videoHost && isVisible())
            OnHostPointerMoved(m_videoHost->mapFromScene(static_cast<QMouseEvent*>(event)->scenePosition()));
    }
    return QQuickItem::eventFilter(watched, event);
}

void ScreenViewerView::OnWindowActivated()
{
    // The clipboard may have changed in another program while this window was inactive, so it is
    // sent again on return, provided the view is shown.
    if (m_shown)
        FireAndForget(SendLocalClipboardAsync(), QStringLiteral("screen viewer"));
}

} // namespace Ostrel::App::Views
