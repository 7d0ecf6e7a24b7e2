#include "ScreenViewerView.h"

#include "App/Ostrel.App/Views/Chat/ChatView.h"
#include "common/Trace.h"

#include <QtQml/qqmlinfo.h>

#include <array>

namespace Ostrel::App::Views {

namespace {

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
    for (QObject* child : root->children()) {
        if (child->objectName() == name)
            found.append(child);
        if (!qobject_cast<ChatView*>(child))
            Collect(child, name, found);
    }
}

} // namespace

struct ScreenViewerView::Slot {
    const char* Name;
    QPointer<QQuickItem>* Item;
    QPointer<QObject>* Object;
};

ScreenViewerView::ScreenViewerView(QQuickItem* parent)
    : QQuickItem(parent)
{
}

ScreenViewerView::~ScreenViewerView() = default;

QCoro::Task<void> ScreenViewerView::CloseAllAsync(std::chrono::milliseconds)
{
    // No viewer window exists yet: nothing to wait for.
    co_return;
}

std::span<const char* const> ScreenViewerView::ControlNames()
{
    return Names;
}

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
    QQuickItem::componentComplete();
    LookUpControls();
}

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

} // namespace Ostrel::App::Views
