#pragma once

#include "App/Ostrel.App/ViewModels/Disposable.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RelayCommand.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/Support/ChatViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/IncomingTransferViewModel.h"
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"
#include "App/Ostrel.App/ViewModels/Support/SupportRequestItemViewModel.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"
#include "client/Stores/AudioOptions.h"
#include "common/CancellationToken.h"
#include "common/UiTimer.h"
#include "contracts/App/SignInRecords.h"
#include "contracts/App/SupportRecords.h"
#include "contracts/App/TransferRecords.h"
#include "contracts/Texts/CodedText.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace Ostrel::Client {
class ApiClient;
class IChatHistoryStore;
class TechnicianHubClient;
} // namespace Ostrel::Client

namespace Ostrel::App::Core {
class TechnicianHubClientOnUi;
}

namespace Ostrel::App::Core::Links {
class FileLink;
struct FileLinkParts;
} // namespace Ostrel::App::Core::Links

namespace Ostrel::Transport {
class FileTransferEngine;
class PartialReceipts;
class VoiceLink;
} // namespace Ostrel::Transport

namespace Ostrel::App::ViewModels {

class DevicesViewModel;
class Navigator;

// The "Support sessions" section of the home page: the technician's support
// requests as tiles kept in step with the server (live hub records and list
// reloads after every hub connection), the transfer and invitation cards of
// colleagues, the managed-devices section, and the operations on them. It
// owns the hub connection for its whole life and shows nothing itself: the
// home view turns its events into windows and notices. UI thread only; the
// hub's events come through the core's UI-thread adapter.
class SupportPanelViewModel : public ViewModelBase, public IDisposable {
    Q_OBJECT
    Q_MOC_INCLUDE("App/Ostrel.App/ViewModels/Devices/DevicesViewModel.h")
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Requests READ RequestModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* IncomingTransfers READ TransferModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::DevicesViewModel* Devices READ Devices CONSTANT)
    Q_PROPERTY(bool IsLive READ IsLive NOTIFY IsLiveChanged)
    Q_PROPERTY(QString LiveLabel READ LiveLabel NOTIFY LiveLabelChanged)
    Q_PROPERTY(QString ServerChipLabel READ ServerChipLabel NOTIFY ServerChipLabelChanged)
    Q_PROPERTY(bool IsLoaded READ IsLoaded NOTIFY IsLoadedChanged)
    Q_PROPERTY(bool IsEmpty READ IsEmpty NOTIFY IsEmptyChanged)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessageText NOTIFY ErrorMessageChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
    Q_PROPERTY(QString NoticeMessage READ NoticeMessageText NOTIFY NoticeMessageChanged)
    Q_PROPERTY(bool HasNotice READ HasNotice NOTIFY HasNoticeChanged)
    Q_PROPERTY(bool IsCreating READ IsCreating NOTIFY IsCreatingChanged)
    Q_PROPERTY(int PendingCount READ PendingCount NOTIFY PendingCountChanged)
    Q_PROPERTY(int ConnectedCount READ ConnectedCount NOTIFY ConnectedCountChanged)
    Q_PROPERTY(int ControlCount READ ControlCount NOTIFY ControlCountChanged)
    Q_PROPERTY(QString SearchText READ SearchText WRITE SetSearchText NOTIFY SearchTextChanged)
    Q_PROPERTY(bool HasIncomingTransfers READ HasIncomingTransfers NOTIFY HasIncomingTransfersChanged)
    Q_PROPERTY(QString SupportPageAddress READ SupportPageAddress CONSTANT)
    Q_PROPERTY(QString EmptyHintValidity READ EmptyHintValidity NOTIFY LanguageTextsChanged)
    Q_PROPERTY(QString FooterExpiry READ FooterExpiry NOTIFY LanguageTextsChanged)
    Q_PROPERTY(bool HasDeviceSessions READ HasDeviceSessions NOTIFY HasDeviceSessionsChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* DismissNoticeCommand READ DismissNoticeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CreateCodeCommand READ CreateCodeCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RequestControlCommand READ RequestControlCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* SaveNotesCommand READ SaveNotesCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CancelCommand READ CancelCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RequestAdminCommand READ RequestAdminCommand CONSTANT)
    Q_PROPERTY(
        Ostrel::App::ViewModels::AsyncRelayCommand* RequestPermanentCommand READ RequestPermanentCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* OpenChatCommand READ OpenChatCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* ViewScreenCommand READ ViewScreenCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* RemoveGuestCommand READ RemoveGuestCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* CancelTransferCommand READ CancelTransferCommand CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::AsyncRelayCommand* AcceptTransferCommand READ AcceptTransferCommand CONSTANT)
    Q_PROPERTY(
        Ostrel::App::ViewModels::AsyncRelayCommand* DeclineTransferCommand READ DeclineTransferCommand CONSTANT)
public:
    using AudioOptionsFunction = std::function<Client::AudioOptions()>;
    // The tiles, newest first, the tile object in the role "request".
    using RequestList = RowListModel<SupportRequestItemViewModel*, QUuid>;
    // The cards of colleagues' offers, the card object in the role "transfer".
    using TransferList = RowListModel<IncomingTransferViewModel*, IncomingTransferViewModel*>;

    static constexpr std::chrono::milliseconds TickInterval { 1000 };
    // How long an unused code is valid, in minutes, as the texts tell it.
    static constexpr int CodeValidityMinutes = 10;
    // The server's limit of codes in progress, as its refusal names it.
    static constexpr int MaxActiveCodes = 5;

    // Builds everything (the hub client, the devices section) and contacts
    // nobody. The navigator, the store and the profile are required.
    SupportPanelViewModel(Navigator* navigator, std::shared_ptr<Client::IChatHistoryStore> history,
        const Contracts::App::AppUserProfile* profile, AudioOptionsFunction audioOptions, QObject* parent = nullptr);
    ~SupportPanelViewModel() override;

    // Once: the timer, the hub's connect loop and the first list load.
    void Start();
    // Once; later calls do nothing. The hub client goes away once its own
    // disposal is done.
    void Dispose() override;
    bool IsDisposed() const { return m_disposed; }
    // The one-second refresh of the countdowns.
    void Tick();

    // The request list.
    void Apply(const Contracts::App::SupportRequestDto& record, bool live);
    void Close(const QUuid& requestId);
    QCoro::Task<void> ResynchronizeAsync();
    QCoro::Task<void> ResynchronizeOnceAsync();
    void RefreshSummary();
    std::optional<QString> EndedNotice(
        const SupportRequestItemViewModel* tile, const std::optional<Contracts::Texts::CodedText>& endText) const;

    // Failure texts.
    static QString Describe(std::exception_ptr failure);
    static QString RefusalText(const std::optional<Contracts::Texts::CodedText>& reason);
    static QString InSentence(const QString& text);
    // The support page's address as the technician tells it to the customer.
    static QString SupportPageAddressOf(const QUrl& baseAddress);

    // Screen and chat views, file links and device sessions.
    void OpenScreen(SupportRequestItemViewModel* tile);
    void UpdateFileLink(SupportRequestItemViewModel* tile);
    void CloseFileLink(const QUuid& requestId);
    QCoro::Task<void> SyncChatHistoryAsync(QUuid requestId, QList<Contracts::App::ChatMessageDto> messages);
    QCoro::Task<void> OpenDeviceSessionAsync(Contracts::App::SupportRequestDto request);
    // At the console's close: ends every device session at once, a guest's by
    // leaving it, giving up after `limit`. Never fails; failures are traced.
    QCoro::Task<void> EndDeviceSessionsAsync(std::chrono::milliseconds limit);
    void OpenChat(SupportRequestItemViewModel* tile);
    void ViewScreen(SupportRequestItemViewModel* tile);
    // The request's running file link and its partial-receipt store, if any.
    Core::Links::FileLink* FileLinkOf(const QUuid& requestId) const;
    std::shared_ptr<Transport::PartialReceipts> PartialReceiptsOf(const QUuid& requestId) const;
    // For tests: what every file link made from now on is built of.
    void SetFileLinkParts(Core::Links::FileLinkParts parts);

    // Codes and request actions.
    QCoro::Task<void> CreateCodeAsync();
    QCoro::Task<void> RequestControlAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> SaveNotesAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> CancelAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> EndAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> RequestAdminAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> RequestPermanentAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> RequestElevationAsync(SupportRequestItemViewModel* tile, QString mode);
    // The failure text, or nothing once sent. The password is handed over
    // (moved in), read only while sealing and overwritten right after.
    QCoro::Task<std::optional<QString>> SealAndSendCredentialsAsync(
        QUuid requestId, QString user, QString domain, QString password, bool permanent);

    // The screen view's computer actions.
    QCoro::Task<ComputerInfoAnswer> ComputerInfoAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<QString> SecureAttentionAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<QString> LockSessionAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<RestartAnswer> RestartComputerAsync(SupportRequestItemViewModel* tile);

    // Transfers and invitations. Every text returned is the notice to show;
    // an empty one when the panel went away meanwhile.
    // The failure text, or nothing once the tile has its colleagues.
    QCoro::Task<std::optional<QString>> LoadColleaguesAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<QString> OfferTransferAsync(TransferColleagueViewModel* row);
    QCoro::Task<QString> InviteColleagueAsync(TransferColleagueViewModel* row);
    QCoro::Task<QString> WithdrawTransferAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<QString> TakeGuestOutAsync(SupportRequestItemViewModel* tile);
    ScreenTransferActions TransferActionsFor(SupportRequestItemViewModel* tile);
    QCoro::Task<void> RemoveGuestAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> CancelTransferAsync(SupportRequestItemViewModel* tile);
    QCoro::Task<void> AcceptTransferAsync(IncomingTransferViewModel* card);
    QCoro::Task<void> DeclineTransferAsync(IncomingTransferViewModel* card);
    void ReceiveTransfer(const Contracts::App::SupportTransferOfferDto& offer, bool isInvitation);
    void RemoveIncomingTransfer(const QUuid& requestId);
    void OnTransferAnswered(const Contracts::App::SupportTransferAnswerDto& answer);

    const QList<SupportRequestItemViewModel*>& Requests() const { return m_requests->Rows(); }
    RequestList* RequestRows() const { return m_requests; }
    ValueListModel* RequestModel() const { return m_requests; }
    SupportRequestItemViewModel* Find(const QUuid& id) const;
    const QList<IncomingTransferViewModel*>& IncomingTransfers() const { return m_transfers->Rows(); }
    TransferList* TransferRows() const { return m_transfers; }
    ValueListModel* TransferModel() const { return m_transfers; }
    DevicesViewModel* Devices() const { return m_devices; }
    // The hub client until Dispose hands it to its own disposal, and its adapter.
    Client::TechnicianHubClient* HubClient() const { return m_hub.get(); }
    Core::TechnicianHubClientOnUi* HubOnUi() const { return m_hubOnUi; }
    CancellationToken Cancellation() const { return m_cancellation.Token(); }
    int64_t LiveCounter() const { return m_liveCounter; }
    bool IsResynchronizing() const { return m_resynchronizing; }
    bool IsClosedId(const QUuid& id) const { return m_closedIds.contains(id); }

    bool IsLive() const { return m_isLive; }
    void SetIsLive(bool live);
    QString LiveLabel() const;
    QString ServerChipLabel() const;
    bool IsLoaded() const { return m_isLoaded; }
    bool IsEmpty() const { return m_isLoaded && m_requests->Rows().isEmpty(); }
    const std::optional<QString>& ErrorMessage() const { return m_errorMessage; }
    QString ErrorMessageText() const { return m_errorMessage.value_or(QString()); }
    void SetErrorMessage(std::optional<QString> message);
    bool HasError() const { return m_errorMessage && !m_errorMessage->isEmpty(); }
    const std::optional<QString>& NoticeMessage() const { return m_noticeMessage; }
    QString NoticeMessageText() const { return m_noticeMessage.value_or(QString()); }
    void SetNoticeMessage(std::optional<QString> message);
    bool HasNotice() const { return m_noticeMessage && !m_noticeMessage->isEmpty(); }
    bool IsCreating() const { return m_isCreating; }
    void SetIsCreating(bool creating);
    int PendingCount() const { return m_pendingCount; }
    int ConnectedCount() const { return m_connectedCount; }
    int ControlCount() const { return m_controlCount; }
    const QString& SearchText() const { return m_searchText; }
    void SetSearchText(const QString& text);
    bool HasIncomingTransfers() const { return !m_transfers->Rows().isEmpty(); }
    QString SupportPageAddress() const;
    QString EmptyHintValidity() const;
    QString FooterExpiry() const;
    bool HasDeviceSessions() const;

    RelayCommand* DismissNoticeCommand();
    AsyncRelayCommand* CreateCodeCommand();
    AsyncRelayCommand* RequestControlCommand();
    AsyncRelayCommand* SaveNotesCommand();
    AsyncRelayCommand* CancelCommand();
    AsyncRelayCommand* RequestAdminCommand();
    AsyncRelayCommand* RequestPermanentCommand();
    RelayCommand* OpenChatCommand();
    RelayCommand* ViewScreenCommand();
    AsyncRelayCommand* RemoveGuestCommand();
    AsyncRelayCommand* CancelTransferCommand();
    AsyncRelayCommand* AcceptTransferCommand();
    AsyncRelayCommand* DeclineTransferCommand();

signals:
    void ScreenViewRequested(const Ostrel::App::ViewModels::ScreenViewRequest& request);
    void ScreenViewClosed(const QUuid& requestId);
    void ScreenViewReconnectRequested(const QUuid& requestId);
    void ChatViewRequested(const Ostrel::App::ViewModels::ChatViewRequest& request);
    void ChatViewClosed(const QUuid& requestId);
    void TransferNoticeRaised(const Ostrel::App::ViewModels::TransferNotice& notice);
    void TransferOfferArrived();
    void DeviceSessionStarted();

    void IsLiveChanged();
    void LiveLabelChanged();
    void ServerChipLabelChanged();
    void IsLoadedChanged();
    void IsEmptyChanged();
    void ErrorMessageChanged();
    void HasErrorChanged();
    void NoticeMessageChanged();
    void HasNoticeChanged();
    void IsCreatingChanged();
    void PendingCountChanged();
    void ConnectedCountChanged();
    void ControlCountChanged();
    void SearchTextChanged();
    void HasIncomingTransfersChanged();
    void LanguageTextsChanged();
    void HasDeviceSessionsChanged();

public:
    // The frame of every server operation: nothing on success, the failure's
    // text otherwise; a cancellation while the panel is being disposed goes
    // on as it is (it ends the caller quietly), and so does running out of
    // memory. A panel destroyed meanwhile ends the caller with PageClosed.
    QCoro::Task<std::optional<QString>> FailureTextAsync(QCoro::Task<void> operation);
    // Marks the object busy through its setter until the guard goes, however
    // the operation ends; an object gone by then is left alone.
    template <class T> [[nodiscard]] static auto BusyWhile(T* object, void (T::*set)(bool))
    {
        (object->*set)(true);
        return qScopeGuard([target = QPointer<T>(object), set] {
            if (target)
                (target.data()->*set)(false);
        });
    }

protected:
    // Awaits an outside task; throws PageClosed when the panel was destroyed meanwhile.
    template <typename T> QCoro::Task<T> Alive(QCoro::Task<T> task);

private:
    Client::ApiClient& Api() const;
    const TimeSource& Time() const;
    // Brings the list to `rows`; with the panel started, each removed tile's
    // screen and chat views are closed, then IsEmpty and the summary follow.
    void SetRequests(QList<SupportRequestItemViewModel*> rows);
    void OnTransfersChanged();
    // An offer or an invitation of the row's request to the row's colleague.
    QCoro::Task<QString> OfferAsync(TransferColleagueViewModel* row, bool invitation);
    // The pass and invite operations every colleague row gets, made once.
    const ColleagueOperation& PassOperation();
    const ColleagueOperation& InviteOperation();
    // Takes the card out of the list, busy or not.
    void DropCard(IncomingTransferViewModel* card);
    bool IsOwnCancellation() const { return m_cancellation.IsCancellationRequested(); }
    template <typename Field, typename F> Field* MakeCommand(Field*& field, F execute);
    template <typename Field, typename F> Field* MakeAsyncCommand(Field*& field, F execute);
    // The file link's events on the UI thread.
    struct LinkEvents;
    // What the panel handed to a request's chat, by address: the chat's own
    // guarded pointers are already null once the link destroyed them.
    struct LinkAttachment {
        Transport::FileTransferEngine* Engine = nullptr;
        Transport::VoiceLink* Voice = nullptr;
    };
    void OnLinkOpened(const QUuid& requestId, Transport::FileTransferEngine* engine);
    void OnLinkClosed(const QUuid& requestId, Transport::FileTransferEngine* engine);
    void OnVoiceOpened(const QUuid& requestId, Transport::VoiceLink* voice);
    void OnVoiceClosed(const QUuid& requestId, Transport::VoiceLink* voice);
    // From the destructor: link events still on their way reach nobody.
    void DetachLinkEvents();

    Navigator* m_navigator;
    std::shared_ptr<Client::IChatHistoryStore> m_history;
    Contracts::App::AppUserProfile m_profile;
    AudioOptionsFunction m_audioOptions;
    QUuid m_technicianId;

    std::unique_ptr<IUiTimer> m_timer;
    CancellationTokenSource m_cancellation;
    std::map<QUuid, std::unique_ptr<Core::Links::FileLink>> m_fileLinks;
    QHash<QUuid, std::shared_ptr<Transport::PartialReceipts>> m_partialReceipts;
    std::shared_ptr<LinkEvents> m_linkEvents;
    QHash<QUuid, LinkAttachment> m_linkAttachments;
    std::shared_ptr<const Core::Links::FileLinkParts> m_linkParts;
    QSet<QUuid> m_closedIds;
    RequestList* m_requests;
    TransferList* m_transfers;
    std::unique_ptr<Client::TechnicianHubClient> m_hub;
    Core::TechnicianHubClientOnUi* m_hubOnUi = nullptr;
    DevicesViewModel* m_devices = nullptr;

    int64_t m_liveCounter = 0;
    bool m_resynchronizing = false;
    bool m_again = false;
    bool m_started = false;
    bool m_disposed = false;

    bool m_isLive = false;
    bool m_isLoaded = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_noticeMessage;
    bool m_isCreating = false;
    int m_pendingCount = 0;
    int m_connectedCount = 0;
    int m_controlCount = 0;
    QString m_searchText;
    bool m_hasDeviceSessions = false;

    RelayCommand* m_dismissNoticeCommand = nullptr;
    AsyncRelayCommand* m_createCodeCommand = nullptr;
    AsyncRelayCommand* m_requestControlCommand = nullptr;
    AsyncRelayCommand* m_saveNotesCommand = nullptr;
    AsyncRelayCommand* m_cancelCommand = nullptr;
    AsyncRelayCommand* m_requestAdminCommand = nullptr;
    AsyncRelayCommand* m_requestPermanentCommand = nullptr;
    RelayCommand* m_openChatCommand = nullptr;
    RelayCommand* m_viewScreenCommand = nullptr;
    AsyncRelayCommand* m_removeGuestCommand = nullptr;
    AsyncRelayCommand* m_cancelTransferCommand = nullptr;
    AsyncRelayCommand* m_acceptTransferCommand = nullptr;
    AsyncRelayCommand* m_declineTransferCommand = nullptr;
    ColleagueOperation m_passOperation;
    ColleagueOperation m_inviteOperation;
};

template <typename T> QCoro::Task<T> SupportPanelViewModel::Alive(QCoro::Task<T> task)
{
    return AwaitWhileAlive<T>(this, std::move(task));
}

} // namespace Ostrel::App::ViewModels
