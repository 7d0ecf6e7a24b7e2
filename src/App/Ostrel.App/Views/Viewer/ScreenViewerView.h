#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <span>

namespace Ostrel::App::Views {

// One support session's screen: ScreenViewerView.qml lays out the toolbar,
// its menus and flyouts, the chat panel and the video host on this class,
// which takes every named control once the tree is built.
class ScreenViewerView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenViewerViewBase)
public:
    explicit ScreenViewerView(QQuickItem* parent = nullptr);
    ~ScreenViewerView() override;

    // Closes every viewer and stops every session shown in tabs; completes
    // when all have stopped or the limit is over, and never fails on it.
    static QCoro::Task<void> CloseAllAsync(std::chrono::milliseconds limit);

    // The names the view takes from its tree, in the order it looks them up.
    static std::span<const char* const> ControlNames();

    // A named control (an item, or a menu for the submenus), or null.
    QObject* Control(const QString& name) const;
    // Names the tree lacked, or held twice, when it was built: none in a
    // sound tree.
    const QStringList& LookupFailures() const { return m_lookupFailures; }

protected:
    void componentComplete() override;

private:
    struct Slot;
    std::array<Slot, 79> Slots();
    void LookUpControls();

    QStringList m_lookupFailures;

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
};

} // namespace Ostrel::App::Views
