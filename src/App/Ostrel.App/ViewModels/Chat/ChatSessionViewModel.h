#pragma once

#include "App/Ostrel.App.Core/Presentation/MicrophoneAtStart.h"
#include "App/Ostrel.App/ViewModels/Chat/CameraPicture.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatFileItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Chat/ChatTextItemViewModel.h"
#include "App/Ostrel.App/ViewModels/Chat/FolderOpener.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "contracts/App/SupportActionRecords.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/Records/Record.h"
#include "transport/Files/FileTransferEngine.h"
#include "transport/VoiceLink.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ostrel::Client {
class ApiClient;
class IChatHistoryStore;
} // namespace Ostrel::Client

namespace Ostrel::App::Core {
class FileTransferEngineOnUi;
}

namespace Ostrel::App::ViewModels {

// The chat of one support request: its messages (sent through the server,
// heard over the hub, kept in the account's history store) and the clipboard
// files of the engine attached to it, and the voice and cameras of the voice
// link bound to it. Made by the request's tile and shared by every view of
// the request. UI thread only; the engine's events come through the UI-thread
// adapter, the link's states are posted here and its pictures go straight to
// the camera pictures.
class ChatSessionViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* Items READ ItemsModel CONSTANT)
    Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
    Q_PROPERTY(QUuid RequestId READ RequestId CONSTANT)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle NOTIFY TitleChanged)
    Q_PROPERTY(bool CanChat READ CanChat WRITE SetCanChat NOTIFY CanChatChanged)
    Q_PROPERTY(QString Draft READ Draft WRITE SetDraft NOTIFY DraftChanged)
    Q_PROPERTY(bool IsSending READ IsSending NOTIFY IsSendingChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(int Unread READ Unread WRITE SetUnread NOTIFY UnreadChanged)
    Q_PROPERTY(bool HasUnread READ HasUnread NOTIFY HasUnreadChanged)
    Q_PROPERTY(QString UnreadLabel READ UnreadLabel NOTIFY UnreadLabelChanged)
    Q_PROPERTY(QString Hint READ Hint NOTIFY HintChanged)
    Q_PROPERTY(bool CanSendFiles READ CanSendFiles NOTIFY CanSendFilesChanged)
    Q_PROPERTY(QString FilesUnavailableReason READ FilesUnavailableReason NOTIFY FilesChanged)
    Q_PROPERTY(QString GuestHost READ GuestHostText NOTIFY FilesChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SendCommand READ SendCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* CancelFileCommand READ CancelFileCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* OpenFolderCommand READ OpenFolderCommand CONSTANT)
    Q_PROPERTY(QObject* Voice READ VoiceObject NOTIFY HasVoiceChanged)
    Q_PROPERTY(bool HasVoice READ HasVoice NOTIFY HasVoiceChanged)
    Q_PROPERTY(bool IsMicrophoneOn READ IsMicrophoneOn NOTIFY IsMicrophoneOnChanged)
    Q_PROPERTY(bool IsClientMicrophoneOn READ IsClientMicrophoneOn NOTIFY IsClientMicrophoneOnChanged)
    Q_PROPERTY(bool HasCamera READ HasCamera NOTIFY HasCameraChanged)
    Q_PROPERTY(bool IsCameraOn READ IsCameraOn NOTIFY IsCameraOnChanged)
    Q_PROPERTY(bool IsClientCameraOn READ IsClientCameraOn NOTIFY IsClientCameraOnChanged)
    Q_PROPERTY(bool HasVideo READ HasVideo NOTIFY HasVideoChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::CameraPicture* OwnCamera READ OwnCamera CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::CameraPicture* ClientCamera READ ClientCamera CONSTANT)
    Q_PROPERTY(QString MicrophoneIcon READ MicrophoneIcon NOTIFY MicrophoneIconChanged)
    Q_PROPERTY(QString MicrophoneLabel READ MicrophoneLabel NOTIFY MicrophoneLabelChanged)
    Q_PROPERTY(QString MicrophoneTip READ MicrophoneTip NOTIFY MicrophoneTipChanged)
    Q_PROPERTY(QString CameraIcon READ CameraIcon NOTIFY CameraIconChanged)
    Q_PROPERTY(QString CameraLabel READ CameraLabel NOTIFY CameraLabelChanged)
    Q_PROPERTY(QString CameraTip READ CameraTip NOTIFY CameraTipChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ToggleMicrophoneCommand READ ToggleMicrophoneCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ToggleCameraCommand READ ToggleCameraCommand CONSTANT)
public:
    // The longest message the server takes, for the too-long text.
    static constexpr int MaxMessageLength = 2000;

    // Rows by their own identity; roles "item" (the row object) and "kind"
    // ("text" or "file").
    using ItemList = RowListModel<ChatItemViewModel*, ChatItemViewModel*>;

    // The stored history of the request is shown at once, unread by no one.
    // A null microphone-at-start function answers false; a null store is an
    // argument error naming "history". No opener: the desktop's file manager.
    ChatSessionViewModel(Client::ApiClient& api, QUuid requestId, std::shared_ptr<Client::IChatHistoryStore> history,
        std::function<bool()> microphoneAtStart, std::optional<QUuid> technicianId, FolderOpener opener = {},
        QObject* parent = nullptr);
    ~ChatSessionViewModel() override;

    ItemList* Items() const { return m_items; }
    QAbstractListModel* ItemsModel() const { return m_items; }
    bool IsEmpty() const { return m_items->Rows().isEmpty(); }
    // Every message in the order it was added; only this class changes it.
    const QList<Contracts::App::ChatMessageDto>& History() const { return m_history; }
    const QUuid& RequestId() const { return m_requestId; }

    const QString& Title() const { return m_title; }
    void SetTitle(const QString& title);
    bool CanChat() const { return m_canChat; }
    void SetCanChat(bool canChat);
    const QString& Draft() const { return m_draft; }
    void SetDraft(const QString& draft);
    bool IsSending() const { return m_isSending; }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    int Unread() const { return m_unread; }
    void SetUnread(int unread);
    bool HasUnread() const { return m_unread > 0; }
    QString UnreadLabel() const;

    // A message of this request heard over the hub.
    void Receive(const Contracts::App::ChatMessageDto& message);
    // Merges the history of a request taken over from a colleague: its last
    // 500 messages by time. None is an argument error naming "history".
    void LoadTransferred(const Contracts::Records::List<Contracts::App::ChatMessageDto>& history);
    // A view that shows the chat appeared or went away.
    void ViewOpened();
    void ViewClosed();
    int OpenViews() const { return m_openViews; }

    // Sends the draft as it stands; run through SendCommand.
    QCoro::Task<void> SendAsync();
    bool CanSend() const;
    AsyncRelayCommand* SendCommand();

    // File side.
    bool CanSendFiles() const { return m_canSendFiles; }
    QString Hint() const;
    QString FilesUnavailableReason() const;
    // The attached engine while the customer consents and this technician is
    // not a guest, else null.
    Transport::FileTransferEngine* FileEngine() const;
    const std::optional<QString>& GuestHost() const { return m_guestHost; }
    QString GuestHostText() const { return m_guestHost.value_or(QString()); }
    // Which engine is the file link's; kept for the panel and the viewer.
    Transport::FileTransferEngine* FileLinkEngine() const { return m_fileLinkEngine; }
    void SetFileLinkEngine(Transport::FileTransferEngine* engine) { m_fileLinkEngine = engine; }

    // Follows this engine's transfers instead of the attached one's. A null
    // engine is an argument error naming "engine".
    void Attach(Transport::FileTransferEngine* engine);
    // Lets the engine go if it is the attached one.
    void Detach(Transport::FileTransferEngine* engine);
    void SetConsent(bool consent);
    void SetGuest(const std::optional<QString>& hostName);
    // The file commander's record of a remote file operation.
    QCoro::Task<void> ReportFileOperationAsync(Contracts::App::FileOperationReport report);

    void CancelFile(ChatFileItemViewModel* row);
    // Shows a received file in its folder: only the path the engine saved it
    // under, and only while that is an existing regular file.
    void OpenFolder(ChatFileItemViewModel* row);
    RelayCommand* CancelFileCommand();
    RelayCommand* OpenFolderCommand();

    // Voice and camera side.
    // Binds the request's voice link (after letting the previous one go);
    // null is an argument error naming "voice".
    void AttachVoice(Transport::VoiceLink* voice);
    // Lets the bound link go; its devices are its owner's to stop.
    void DetachVoiceLink();
    Transport::VoiceLink* Voice() const { return m_voice.data(); }
    QObject* VoiceObject() const;
    bool HasVoice() const { return m_hasVoice; }
    bool IsMicrophoneOn() const { return m_isMicrophoneOn; }
    bool IsClientMicrophoneOn() const { return m_isClientMicrophoneOn; }
    bool HasCamera() const { return m_hasCamera; }
    bool IsCameraOn() const { return m_isCameraOn; }
    bool IsClientCameraOn() const { return m_isClientCameraOn; }
    bool HasVideo() const { return m_isCameraOn || m_isClientCameraOn; }
    CameraPicture* OwnCamera() const { return m_ownCamera; }
    CameraPicture* ClientCamera() const { return m_clientCamera; }
    QString MicrophoneIcon() const;
    QString MicrophoneLabel() const;
    QString MicrophoneTip() const;
    QString CameraIcon() const;
    QString CameraLabel() const;
    QString CameraTip() const;

    // Switch at once in the view; the device's answer decides once it comes,
    // unless a later switch, a failure or another link came first.
    void ToggleMicrophone();
    void ToggleCamera();
    RelayCommand* ToggleMicrophoneCommand();
    RelayCommand* ToggleCameraCommand();

    // A view with the microphone toggle appeared or went away.
    void MicrophoneShown();
    void MicrophoneHidden();
    // Microphone and camera off once no view shows the chat any more.
    void CloseMicrophoneIfUnseen();
    // A screen view of this request was shown or hidden: the camera call
    // spends less while the screen is shown too.
    void ScreenShown(bool shown);
    int ShownCount() const { return m_microphoneAtStart.ShownCount(); }
    int ScreenViews() const { return m_screenViews; }

    // The refusals sent for offers this side does not take.
    static Contracts::Texts::CodedText RefusedByTechnician();
    static Contracts::Texts::CodedText FilesAfterConsent();

signals:
    // A customer message arrived while no view shows the chat.
    void AttentionNeeded();
    // Engine, consent or guest changed.
    void FilesChanged();

    void IsEmptyChanged();
    void TitleChanged();
    void CanChatChanged();
    void DraftChanged();
    void IsSendingChanged();
    void ErrorMessageChanged();
    void HasErrorChanged();
    void UnreadChanged();
    void HasUnreadChanged();
    void UnreadLabelChanged();
    void HintChanged();
    void CanSendFilesChanged();
    void HasVoiceChanged();
    void IsMicrophoneOnChanged();
    void IsClientMicrophoneOnChanged();
    void HasCameraChanged();
    void IsCameraOnChanged();
    void IsClientCameraOnChanged();
    void HasVideoChanged();
    void MicrophoneIconChanged();
    void MicrophoneLabelChanged();
    void MicrophoneTipChanged();
    void CameraIconChanged();
    void CameraLabelChanged();
    void CameraTipChanged();

private:
    bool Add(const Contracts::App::ChatMessageDto& message, bool save);
    void Append(ChatItemViewModel* row);
    void SaveHistory();
    void SetIsSending(bool sending);
    void SetErrorMessage(const std::optional<QString>& message);
    void SetCanSendFiles(bool canSend);
    void NotifySendCommand();
    static QString Describe(std::exception_ptr failure);

    void OnOffered(Transport::FileTransferEngine* engine, const Transport::FileTransferPtr& transfer);
    void Track(const Transport::FileTransferPtr& transfer);
    void Report(const Transport::FileTransfer& transfer);
    QString GuestFilesHint() const;

    struct PostGuard;
    void SetHasVoice(bool value);
    void SetIsMicrophoneOn(bool value);
    void SetIsClientMicrophoneOn(bool value);
    void SetHasCamera(bool value);
    void SetIsCameraOn(bool value);
    void SetIsClientCameraOn(bool value);
    void OnMicrophoneFailed(QObject* sender, const QString& text);
    void OnCameraFailed(QObject* sender, const QString& text);
    void OnClientMicrophoneChanged(QObject* sender, bool on);
    void OnClientCameraChanged(QObject* sender, bool on);
    QCoro::Task<void> ApplyMicrophoneAsync(QPointer<Transport::VoiceLink> link, bool wanted, int generation);
    QCoro::Task<void> ApplyCameraAsync(QPointer<Transport::VoiceLink> link, bool wanted, int generation);
    void ShareCamera();

    Client::ApiClient& m_api;
    const QUuid m_requestId;
    const std::shared_ptr<Client::IChatHistoryStore> m_store;
    // Used by the media side: switches the microphone on once a view shows it.
    Core::Presentation::MicrophoneAtStart m_microphoneAtStart;
    const std::optional<QUuid> m_technicianId;
    const FolderOpener m_opener;

    ItemList* m_items = nullptr;
    QSet<QUuid> m_seen;
    QList<Contracts::App::ChatMessageDto> m_history;
    int m_openViews = 0;

    QString m_title;
    bool m_canChat = false;
    QString m_draft;
    bool m_isSending = false;
    std::optional<QString> m_errorMessage;
    int m_unread = 0;
    AsyncRelayCommand* m_sendCommand = nullptr;
    RelayCommand* m_cancelFileCommand = nullptr;
    RelayCommand* m_openFolderCommand = nullptr;

    bool m_consent = false;
    std::optional<QString> m_guestHost;
    bool m_canSendFiles = false;
    // The attached engine as given (for identity) and whether it still lives.
    Transport::FileTransferEngine* m_attached = nullptr;
    QPointer<Transport::FileTransferEngine> m_engine;
    std::unique_ptr<Core::FileTransferEngineOnUi> m_engineEvents;
    QPointer<Transport::FileTransferEngine> m_fileLinkEngine;
    QHash<QUuid, ChatFileItemViewModel*> m_fileRows;
    QSet<QUuid> m_ignored;
    QSet<QUuid> m_reported;

    // The link's threads post through this; it forgets the chat when it goes.
    const std::shared_ptr<PostGuard> m_postGuard;
    QPointer<Transport::VoiceLink> m_voice;
    std::vector<QMetaObject::Connection> m_voiceConnections;
    int m_microphoneGeneration = 0;
    int m_cameraGeneration = 0;
    int m_screenViews = 0;
    bool m_hasVoice = false;
    bool m_isMicrophoneOn = false;
    bool m_isClientMicrophoneOn = false;
    bool m_hasCamera = false;
    bool m_isCameraOn = false;
    bool m_isClientCameraOn = false;
    CameraPicture* m_ownCamera = nullptr;
    CameraPicture* m_clientCamera = nullptr;
    RelayCommand* m_toggleMicrophoneCommand = nullptr;
    RelayCommand* m_toggleCameraCommand = nullptr;
};

} // namespace Ostrel::App::ViewModels
