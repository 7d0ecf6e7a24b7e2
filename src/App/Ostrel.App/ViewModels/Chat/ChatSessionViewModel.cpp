/*
 * Runs one support chat: its messages, its microphone and camera switches and its file transfers.
 * Stored, received and sent messages all pass through one deduplicating add, which feeds both the
 * rows and the saved history. Voice link events reach the chat's thread through a guard, and the
 * switches show the wanted state at once, then correct it when the link answers. Transfers of the
 * attached engine become rows, are refused or are merely reported, depending on their destination
 * and on consent.
 */
#include "ChatSessionViewModel.h"

#include "App/Ostrel.App.Core/UiThread/FileTransferEngineOnUi.h"
#include "App/Ostrel.App/Texts/ChatTexts.h"
#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Errors.h"
#include "common/PostToUi.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Crypto/CryptographicError.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"
#include "media/Voice/DeviceSwitch.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::ChatMessageDto;
using Texts::ChatTexts;
using Texts::FilesTexts;
using Transport::FileTransfer;
using Transport::FileTransferEngine;
using Transport::FileTransferPtr;
using Transport::FileTransferState;
using Transport::VoiceLink;

namespace {

// Bounds what LoadTransferred takes in from a history handed to it.
constexpr qsizetype MaxTransferredMessages = 500;

const QString Clipboard = QStringLiteral("clipboard");

ChatSessionViewModel::ItemList* MakeItems(QObject* parent)
{
    using Row = ChatItemViewModel*;
    return new ChatSessionViewModel::ItemList([](const Row& row) { return row; },
        { { "item", [](const Row& row) { return QVariant::fromValue<QObject*>(row); } },
            { "kind",
                [](const Row& row) {
                    // The kind follows the row's dynamic type, so whatever is not a file row reads
                    // as text.
                    return QVariant(qobject_cast<const ChatFileItemViewModel*>(row) ? QStringLiteral("file")
                                                                                    : QStringLiteral("text"));
                } } },
        parent);
}

// A report nobody awaits: its failure is only traced.
QCoro::Task<void> ReportTransferAsync(
    Client::ApiClient& api, QUuid requestId, Contracts::App::FileTransferReport report)
{
    try {
        co_await api.ReportFileTransferAsync(requestId, std::move(report));
    } catch (const std::bad_alloc&) {
        // Running out of memory is not treated as a failed report: it passes on to whoever runs
        // the task.
        throw;
    } catch (...) {
        Trace(QStringLiteral("Échange de fichier non déclaré : "), std::current_exception());
    }
}

// A parameter without an object, or with one that is not a file row, gives null, which CancelFile
// and OpenFolder both ignore.
ChatFileItemViewModel* RowOf(const QVariant& parameter)
{
    return qobject_cast<ChatFileItemViewModel*>(parameter.value<QObject*>());
}

} // namespace

// What the link's handlers reach on its threads: they post to the chat only
// while it lives (the guard is cleared, under its lock, when it goes).
struct ChatSessionViewModel::PostGuard {
    std::mutex Lock;
    ChatSessionViewModel* Chat = nullptr;

    void Post(std::function<void(ChatSessionViewModel&)> step)
    {
        // Held while posting, so that the destructor, which takes the same lock, waits instead of
        // ending the chat between the null check and PostTo.
        std::lock_guard lock(Lock);
        if (!Chat)
            return;
        ChatSessionViewModel* chat = Chat;
        PostTo(chat, [chat, step = std::move(step)] { step(*chat); });
    }
};

ChatSessionViewModel::ChatSessionViewModel(Client::ApiClient& api, QUuid requestId,
    std::shared_ptr<Client::IChatHistoryStore> history, std::function<bool()> microphoneAtStart,
    std::optional<QUuid> technicianId, FolderOpener opener, QObject* parent)
    : ViewModelBase(parent)
    , m_api(api)
    , m_requestId(requestId)
    , m_store(std::move(history))
    , m_microphoneAtStart(std::move(microphoneAtStart))
    , m_technicianId(technicianId)
    , m_opener(opener ? std::move(opener) : FolderOpener(&DesktopFolderOpener::Show))
    , m_items(MakeItems(this))
    , m_title(ChatTexts::DefaultTitle())
    , m_postGuard(std::make_shared<PostGuard>())
    , m_ownCamera(new CameraPicture(this))
    , m_clientCamera(new CameraPicture(this))
{
    m_postGuard->Chat = this;
    if (!m_store)
        throw ArgumentError(QStringLiteral("history"));
    // Added without saving, since these messages have just come from the store.
    for (const ChatMessageDto& message : m_store->Load(m_requestId))
        Add(message, false);
}

ChatSessionViewModel::~ChatSessionViewModel()
{
    {
        // Handlers running after this find no chat and post nothing. They own the guard through
        // their own shared pointers, so it can outlive this object.
        std::lock_guard lock(m_postGuard->Lock);
        m_postGuard->Chat = nullptr;
    }
    // These connections have the voice link as their context object, not the chat, so Qt would not
    // drop them when the chat goes.
    for (const auto& connection : m_voiceConnections)
        disconnect(connection);
}

// Messages.

bool ChatSessionViewModel::Add(const ChatMessageDto& message, bool save)
{
    // A message can come twice, for example as the answer to a send and again through Receive. The
    // second call adds no row, saves nothing and returns false.
    if (m_seen.contains(message.Id))
        return false;
    m_seen.insert(message.Id);
    m_history.append(message);
    Append(new ChatTextItemViewModel(message, m_technicianId, this));
    if (save)
        SaveHistory();
    return true;
}

void ChatSessionViewModel::Append(ChatItemViewModel* row)
{
    // The model takes a whole list, so the rows are copied and the new one goes last. Rows stand
    // in the order they were added, messages and files mixed.
    QList<ChatItemViewModel*> rows = m_items->Rows();
    rows.append(row);
    m_items->Update(std::move(rows));
    OnPropertyChanged("IsEmpty");
}

void ChatSessionViewModel::SaveHistory()
{
    // The chat goes on with what it shows; the file keeps its last good state.
    const QString prefix = QStringLiteral("Historique de la discussion non enregistré : ");
    // Storage and encryption errors end here with a trace; other exceptions go up to the caller.
    try {
        m_store->Save(m_requestId, m_history);
    } catch (const StorageError& failure) {
        Trace(prefix, failure);
    } catch (const Contracts::Crypto::CryptographicError& failure) {
        Trace(prefix, failure);
    }
}

void ChatSessionViewModel::Receive(const ChatMessageDto& message)
{
    if (!Add(message, true))
        return;
    // Counts a client's message as unread while no view is open. A duplicate has already returned
    // above, so it cannot raise the count twice.
    if (message.Author == QLatin1String("client") && m_openViews == 0) {
        SetUnread(m_unread + 1);
        emit AttentionNeeded();
    }
}

void ChatSessionViewModel::LoadTransferred(const Contracts::Records::List<ChatMessageDto>& history)
{
    if (!history)
        throw ArgumentError(QStringLiteral("history"));
    // The cut is made by position, before the sort: of 620 messages, those at indexes 120 to 619
    // are kept.
    QList<ChatMessageDto> last = history->size() > MaxTransferredMessages
        ? history->sliced(history->size() - MaxTransferredMessages)
        : *history;
    // A stable sort, so messages with the same time keep the order they were given in.
    std::stable_sort(
        last.begin(), last.end(), [](const ChatMessageDto& a, const ChatMessageDto& b) { return a.SentAt < b.SentAt; });
    // Collected over the loop to save once at the end, and not at all when every message was
    // known. The |= below still calls Add after a first success, which || would not.
    bool added = false;
    for (const ChatMessageDto& message : std::as_const(last))
        added |= Add(message, false);
    if (added)
        SaveHistory();
}

void ChatSessionViewModel::ViewOpened()
{
    ++m_openViews;
}

void ChatSessionViewModel::ViewClosed()
{
    // Held at zero, so a surplus close cannot spoil the count of later openings. Closing the last
    // view can also switch the devices off.
    m_openViews = std::max(0, m_openViews - 1);
    CloseMicrophoneIfUnseen();
}

void ChatSessionViewModel::SetTitle(const QString& title)
{
    SetProperty(m_title, title, "Title");
}

void ChatSessionViewModel::SetCanChat(bool canChat)
{
    // CanSend reads this flag, the draft and the sending flag, so the setters of all three notify
    // the command when their value changes.
    if (SetProperty(m_canChat, canChat, "CanChat", { "Hint" }))
        NotifySendCommand();
}

void ChatSessionViewModel::SetDraft(const QString& draft)
{
    if (SetProperty(m_draft, draft, "Draft"))
        NotifySendCommand();
}

void ChatSessionViewModel::SetIsSending(bool sending)
{
    if (SetProperty(m_isSending, sending, "IsSending"))
        NotifySendCommand();
}

void ChatSessionViewModel::SetErrorMessage(const std::optional<QString>& message)
{
    SetProperty(m_errorMessage, message, "ErrorMessage", { "HasError" });
}

void ChatSessionViewModel::SetUnread(int unread)
{
    SetProperty(m_unread, unread, "Unread", { "HasUnread", "UnreadLabel" });
}

QString ChatSessionViewModel::UnreadLabel() const
{
    // Counts up to 9 are written in the current culture; 10 already reads "9+".
    if (m_unread > 9)
        return QStringLiteral("9+");
    return Localization::CurrentLanguage::FormattingCulture().FormatInteger(m_unread);
}

void ChatSessionViewModel::NotifySendCommand()
{
    // The command is made on first use, so there may be nothing to notify yet.
    if (m_sendCommand)
        m_sendCommand->NotifyCanExecuteChanged();
}

bool ChatSessionViewModel::CanSend() const
{
    // A draft of nothing but spaces cannot be sent. The trimming serves this test alone: SendAsync
    // sends the draft as typed.
    return m_canChat && !m_isSending && !m_draft.trimmed().isEmpty();
}

AsyncRelayCommand* ChatSessionViewModel::SendCommand()
{
    if (!m_sendCommand) {
        m_sendCommand = new AsyncRelayCommand(
            [this](const QVariant&) { return SendAsync(); }, [this](const QVariant&) { return CanSend(); }, this);
    }
    return m_sendCommand;
}

QCoro::Task<void> ChatSessionViewModel::SendAsync()
{
    // The chat can be destroyed during the wait below. This pointer then turns null, and it is
    // checked before members are touched again.
    QPointer<ChatSessionViewModel> self(this);
    SetIsSending(true);
    SetErrorMessage(std::nullopt);
    // Copied because the draft can change during the wait. If "Hello" was sent and the box now
    // holds "Hello you", " you" is left; a draft that no longer starts with the sent text is kept
    // whole.
    const QString text = m_draft;
    std::exception_ptr failure;
    try {
        const ChatMessageDto answered = co_await m_api.SendChatAsync(m_requestId, text);
        if (self) {
            // The row is made from the server's answer, not from the local text, so its id is
            // known should Receive bring the same message.
            Add(answered, true);
            // What was typed while the message was on its way stays in the box.
            if (m_draft.startsWith(text))
                SetDraft(m_draft.mid(text.size()));
        }
    } catch (...) {
        // Kept for later, so that success and failure share the check below that the chat still
        // lives.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            // Reset before the exception leaves, or CanSend would stay false and block further
            // messages.
            SetIsSending(false);
            throw;
        } catch (...) {
            SetErrorMessage(Describe(failure));
        }
    }
    SetIsSending(false);
}

QString ChatSessionViewModel::Describe(std::exception_ptr failure)
{
    // Rethrowing gives the stored exception its type back. A known refusal code gets its own text;
    // an unknown code or another kind of exception falls through to the server message at the end.
    try {
        std::rethrow_exception(failure);
    } catch (const Client::AppApiException& refusal) {
        const QString code = refusal.ErrorCode().value_or(QString());
        if (code == QLatin1String("agent_unavailable"))
            return ChatTexts::AgentNotConnected();
        if (code == QLatin1String("rate_limited"))
            return ChatTexts::TooManyMessages();
        if (code == QLatin1String("validation_failed"))
            return Localization::CompositeFormatValues(ChatTexts::MessageTooLong(), { MaxMessageLength })
                .value_or(ChatTexts::MessageTooLong());
        if (code == QLatin1String("not_found"))
            return ChatTexts::SupportEnded();
    } catch (...) {
    }
    return Core::Auth::LoginMessages::ServerUnavailable();
}

// Voice and cameras.

void ChatSessionViewModel::AttachVoice(VoiceLink* voice)
{
    if (!voice)
        throw ArgumentError(QStringLiteral("voice"));
    // The previous link goes first, so that its connections are not lost when the list is replaced
    // below.
    DetachVoiceLink();
    m_voice = voice;
    // The handlers are direct connections and run on the raising thread, so they capture the guard
    // instead of the chat. Each posted step carries its sender, so that an event of a replaced
    // link can be told apart when it arrives.
    const std::shared_ptr<PostGuard> guard = m_postGuard;
    m_voiceConnections = {
        connect(
            voice, &VoiceLink::ClientMicrophoneChanged, voice,
            [guard](QObject* sender, bool on) {
                guard->Post([sender, on](ChatSessionViewModel& chat) { chat.OnClientMicrophoneChanged(sender, on); });
            },
            Qt::DirectConnection),
        connect(
            voice, &VoiceLink::MicrophoneFailed, voice,
            [guard](QObject* sender, const QString& text) {
                guard->Post([sender, text](ChatSessionViewModel& chat) { chat.OnMicrophoneFailed(sender, text); });
            },
            Qt::DirectConnection),
        connect(
            voice, &VoiceLink::ClientCameraChanged, voice,
            [guard](QObject* sender, bool on) {
                guard->Post([sender, on](ChatSessionViewModel& chat) { chat.OnClientCameraChanged(sender, on); });
            },
            Qt::DirectConnection),
        connect(
            voice, &VoiceLink::CameraFailed, voice,
            [guard](QObject* sender, const QString& text) {
                guard->Post([sender, text](ChatSessionViewModel& chat) { chat.OnCameraFailed(sender, text); });
            },
            Qt::DirectConnection),
        // Pictures are copied on the raising thread; the picture posts its own apply.
        connect(
            voice, &VoiceLink::CameraImage, voice,
            [push = m_ownCamera->Pusher()](QObject*, const Media::DecodedImage& image) { push(image); },
            Qt::DirectConnection),
        connect(
            voice, &VoiceLink::ClientCameraImage, voice,
            [push = m_clientCamera->Pusher()](QObject*, const Media::DecodedImage& image) { push(image); },
            Qt::DirectConnection),
    };
    SetHasVoice(true);
    // The own devices start as off, while the client's states are read from the link: changes made
    // before the connections above were not heard here.
    SetIsMicrophoneOn(false);
    SetIsClientMicrophoneOn(voice->ClientMicrophoneOn());
    SetHasCamera(voice->CameraCall() != nullptr);
    SetIsCameraOn(false);
    SetIsClientCameraOn(voice->ClientCameraOn());
    // Passes on the screen count that built up before this link came.
    ShareCamera();
    // Must follow the lines above: ToggleMicrophone needs m_voice and inverts the flag, which has
    // to be off for this to switch on.
    if (m_microphoneAtStart.TryApply())
        ToggleMicrophone();
}

void ChatSessionViewModel::DetachVoiceLink()
{
    // This stops new events, but steps already posted still arrive. The handlers drop them,
    // because their sender no longer matches m_voice.
    for (const auto& connection : m_voiceConnections)
        disconnect(connection);
    m_voiceConnections.clear();
    m_voice = nullptr;
    // The setters do more than store: where a value changes, they refresh the commands and empty
    // the camera pictures.
    SetHasVoice(false);
    SetIsMicrophoneOn(false);
    SetIsClientMicrophoneOn(false);
    SetHasCamera(false);
    SetIsCameraOn(false);
    SetIsClientCameraOn(false);
}

QObject* ChatSessionViewModel::VoiceObject() const
{
    return m_voice.data();
}

void ChatSessionViewModel::SetHasVoice(bool value)
{
    if (SetProperty(m_hasVoice, value, "HasVoice", { "MicrophoneTip" }) && m_toggleMicrophoneCommand)
        m_toggleMicrophoneCommand->NotifyCanExecuteChanged();
}

void ChatSessionViewModel::SetIsMicrophoneOn(bool value)
{
    SetProperty(m_isMicrophoneOn, value, "IsMicrophoneOn", { "MicrophoneTip", "MicrophoneIcon", "MicrophoneLabel" });
}

void ChatSessionViewModel::SetIsClientMicrophoneOn(bool value)
{
    SetProperty(m_isClientMicrophoneOn, value, "IsClientMicrophoneOn");
}

void ChatSessionViewModel::SetHasCamera(bool value)
{
    if (SetProperty(m_hasCamera, value, "HasCamera", { "CameraTip" }) && m_toggleCameraCommand)
        m_toggleCameraCommand->NotifyCanExecuteChanged();
}

void ChatSessionViewModel::SetIsCameraOn(bool value)
{
    // An unchanged value ends here, so the picture is not activated or cleared twice. Otherwise
    // the picture follows the flag, and switching off drops the last image instead of leaving it
    // on show.
    if (!SetProperty(m_isCameraOn, value, "IsCameraOn", { "CameraTip", "CameraIcon", "CameraLabel", "HasVideo" }))
        return;
    if (value)
        m_ownCamera->Activate();
    else
        m_ownCamera->Clear();
}

void ChatSessionViewModel::SetIsClientCameraOn(bool value)
{
    if (!SetProperty(m_isClientCameraOn, value, "IsClientCameraOn", { "HasVideo" }))
        return;
    if (value)
        m_clientCamera->Activate();
    else
        m_clientCamera->Clear();
}

QString ChatSessionViewModel::MicrophoneIcon() const
{
    return m_isMicrophoneOn ? QStringLiteral("micro") : QStringLiteral("micro-coupe");
}

QString ChatSessionViewModel::MicrophoneLabel() const
{
    return m_isMicrophoneOn ? ChatTexts::MicrophoneOn() : ChatTexts::Microphone();
}

QString ChatSessionViewModel::MicrophoneTip() const
{
    if (!m_hasVoice)
        return ChatTexts::VoiceUnavailable();
    // The tip names what a click would do, while the label names the present state: with the
    // microphone on, the tip offers to mute it.
    return m_isMicrophoneOn ? ChatTexts::MuteMicrophone() : ChatTexts::UnmuteMicrophone();
}

QString ChatSessionViewModel::CameraIcon() const
{
    return m_isCameraOn ? QStringLiteral("camera") : QStringLiteral("camera-coupee");
}

QString ChatSessionViewModel::CameraLabel() const
{
    return m_isCameraOn ? ChatTexts::CameraOn() : ChatTexts::Camera();
}

QString ChatSessionViewModel::CameraTip() const
{
    if (!m_hasCamera)
        return ChatTexts::CameraUnavailable();
    return m_isCameraOn ? ChatTexts::TurnOffCamera() : ChatTexts::TurnOnCamera();
}

void ChatSessionViewModel::ToggleMicrophone()
{
    if (!m_voice)
        return;
    const bool wanted = !m_isMicrophoneOn;
    SetIsMicrophoneOn(wanted);
    // Marks this request as the newest. After a quick on and off, requests 1 and 2 are both under
    // way, and 1 can no longer set the flag when it answers.
    const int generation = ++m_microphoneGeneration;
    FireAndForget(ApplyMicrophoneAsync(m_voice, wanted, generation), QStringLiteral("ChatSessionViewModel"));
}

void ChatSessionViewModel::ToggleCamera()
{
    if (!m_voice)
        return;
    SetErrorMessage(std::nullopt);
    const bool wanted = !m_isCameraOn;
    // Shown before the camera has answered, which also lets m_ownCamera take frames from the first
    // one on.
    SetIsCameraOn(wanted);
    const int generation = ++m_cameraGeneration;
    FireAndForget(ApplyCameraAsync(m_voice, wanted, generation), QStringLiteral("ChatSessionViewModel"));
}

QCoro::Task<void> ChatSessionViewModel::ApplyMicrophoneAsync(QPointer<VoiceLink> link, bool wanted, int generation)
{
    QPointer<ChatSessionViewModel> self(this);
    bool on = false;
    std::exception_ptr failure;
    try {
        on = co_await link->MicrophoneSwitch().SetAsync(wanted);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a failure "on" is still false, so the switch falls back to off below.
    if (failure)
        SetErrorMessage(Media::DeviceSwitch::DescribeMicrophone(failure));
    // The answer counts for the link it was asked of, and while no later toggle or device failure
    // has raised the number. A destroyed link is tested for first, as its null would equal an
    // empty m_voice.
    if (link && m_voice == link && m_microphoneGeneration == generation)
        SetIsMicrophoneOn(on);
}

QCoro::Task<void> ChatSessionViewModel::ApplyCameraAsync(QPointer<VoiceLink> link, bool wanted, int generation)
{
    QPointer<ChatSessionViewModel> self(this);
    bool on = false;
    std::exception_ptr failure;
    try {
        on = co_await link->SetCameraAsync(wanted);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        SetErrorMessage(Media::DeviceSwitch::DescribeCamera(failure));
    // The camera has its own counter, so a microphone toggle does not outdate a camera request.
    if (link && m_voice == link && m_cameraGeneration == generation)
        SetIsCameraOn(on);
}

void ChatSessionViewModel::OnMicrophoneFailed(QObject* sender, const QString& text)
{
    // The sender is compared but not used, as it may be gone by the time this step runs. Null is
    // refused first, since it would match an m_voice that is empty.
    if (!sender || sender != m_voice.data())
        return;
    // Outdates a request still under way, whose late answer could otherwise show the microphone as
    // on again.
    ++m_microphoneGeneration;
    SetIsMicrophoneOn(false);
    SetErrorMessage(text);
}

void ChatSessionViewModel::OnCameraFailed(QObject* sender, const QString& text)
{
    if (!sender || sender != m_voice.data())
        return;
    // Raised for the same reason as in OnMicrophoneFailed: a pending answer must not undo the
    // failure.
    ++m_cameraGeneration;
    SetIsCameraOn(false);
    SetErrorMessage(text);
}

void ChatSessionViewModel::OnClientMicrophoneChanged(QObject* sender, bool on)
{
    if (sender && sender == m_voice.data())
        SetIsClientMicrophoneOn(on);
}

void ChatSessionViewModel::OnClientCameraChanged(QObject* sender, bool on)
{
    if (sender && sender == m_voice.data())
        SetIsClientCameraOn(on);
}

RelayCommand* ChatSessionViewModel::ToggleMicrophoneCommand()
{
    // Made on first request, with the chat as parent and therefore as owner.
    if (!m_toggleMicrophoneCommand)
        m_toggleMicrophoneCommand = new RelayCommand(
            [this](const QVariant&) { ToggleMicrophone(); }, [this](const QVariant&) { return m_hasVoice; }, this);
    return m_toggleMicrophoneCommand;
}

RelayCommand* ChatSessionViewModel::ToggleCameraCommand()
{
    if (!m_toggleCameraCommand)
        m_toggleCameraCommand = new RelayCommand(
            [this](const QVariant&) { ToggleCamera(); }, [this](const QVariant&) { return m_hasCamera; }, this);
    return m_toggleCameraCommand;
}

void ChatSessionViewModel::MicrophoneShown()
{
    m_microphoneAtStart.SetShownCount(m_microphoneAtStart.ShownCount() + 1);
    // A microphone that is already on is left alone, because toggling would switch it off.
    if (m_hasVoice && m_microphoneAtStart.TryApply() && !m_isMicrophoneOn)
        ToggleMicrophone();
}

void ChatSessionViewModel::MicrophoneHidden()
{
    m_microphoneAtStart.SetShownCount(std::max(0, m_microphoneAtStart.ShownCount() - 1));
    CloseMicrophoneIfUnseen();
}

void ChatSessionViewModel::CloseMicrophoneIfUnseen()
{
    // An open view or a shown microphone is enough to keep both devices as they are; when both
    // counts are zero, the devices that are on get switched off.
    if (m_openViews != 0 || m_microphoneAtStart.ShownCount() != 0)
        return;
    if (m_isMicrophoneOn)
        ToggleMicrophone();
    if (m_isCameraOn)
        ToggleCamera();
}

void ChatSessionViewModel::ScreenShown(bool shown)
{
    // Views are counted, so with two shown and one hidden the count is 1 and sharing goes on.
    m_screenViews = shown ? m_screenViews + 1 : std::max(0, m_screenViews - 1);
    ShareCamera();
}

void ChatSessionViewModel::ShareCamera()
{
    // With no link or no camera call the count is merely kept; AttachVoice calls this again for
    // the next link.
    if (m_voice && m_voice->CameraCall())
        m_voice->CameraCall()->SetSharing(m_screenViews > 0);
}

// Files.

Contracts::Texts::CodedText ChatSessionViewModel::RefusedByTechnician()
{
    return { QStringLiteral("file_refused_by_technician"), QStringLiteral("Refusé par le technicien.") };
}

Contracts::Texts::CodedText ChatSessionViewModel::FilesAfterConsent()
{
    return { QStringLiteral("files_after_consent"),
        QStringLiteral("Les fichiers s'échangent une fois la prise en main acceptée.") };
}

QString ChatSessionViewModel::GuestFilesHint() const
{
    const QString format = ChatTexts::GuestFilesHint();
    // Without a host name the placeholder is filled with empty text, and a format that cannot be
    // filled is returned as it stands.
    return Localization::CompositeFormatValues(format, { m_guestHost.value_or(QString()) }).value_or(format);
}

QString ChatSessionViewModel::Hint() const
{
    // The order is the precedence: a chat that is not possible hides the file hints, and a guest
    // host hides the questions of link and consent.
    if (!m_canChat)
        return ChatTexts::AgentNotConnectedHint();
    if (m_guestHost)
        return GuestFilesHint();
    if (m_canSendFiles)
        return FilesTexts::FilesReadyHint();
    if (m_consent)
        return FilesTexts::LinkPending();
    return FilesTexts::FilesAfterConsent();
}

QString ChatSessionViewModel::FilesUnavailableReason() const
{
    // Keeps the order of Hint, without its cases for an impossible chat and for files that are
    // ready.
    if (m_guestHost)
        return GuestFilesHint();
    if (m_consent)
        return FilesTexts::LinkPending();
    return FilesTexts::FilesAfterConsent();
}

FileTransferEngine* ChatSessionViewModel::FileEngine() const
{
    // An engine can stay attached while consent is missing; callers then get null until consent is
    // given.
    return m_consent && !m_guestHost ? m_engine.data() : nullptr;
}

void ChatSessionViewModel::SetCanSendFiles(bool canSend)
{
    SetProperty(m_canSendFiles, canSend, "CanSendFiles", { "Hint" });
}

void ChatSessionViewModel::Attach(FileTransferEngine* engine)
{
    if (!engine)
        throw ArgumentError(QStringLiteral("engine"));
    // Leaves the previous engine; with none attached, Detach returns at once.
    Detach(m_attached);
    m_attached = engine;
    m_engine = engine;
    m_engineEvents = std::make_unique<Core::FileTransferEngineOnUi>(engine);
    connect(m_engineEvents.get(), &Core::FileTransferEngineOnUi::Changed, this,
        [this](FileTransferEngine*, const FileTransferPtr& transfer) { Track(transfer); });
    connect(m_engineEvents.get(), &Core::FileTransferEngineOnUi::Offered, this,
        [this](FileTransferEngine* from, const FileTransferPtr& transfer) { OnOffered(from, transfer); });
    // Read after the connections are made, so a transfer starting in between is not missed. One
    // seen both ways does no harm, as Track finds its row by id.
    for (const FileTransferPtr& transfer : engine->Transfers())
        Track(transfer);
    SetCanSendFiles(m_consent);
    emit FilesChanged();
}

void ChatSessionViewModel::Detach(FileTransferEngine* engine)
{
    // A late call for an engine that has been replaced must not detach its successor.
    if (!engine || engine != m_attached)
        return;
    // Destroying the relay ends its connections to this chat. The file rows already shown stay.
    m_engineEvents.reset();
    m_attached = nullptr;
    m_engine = nullptr;
    SetCanSendFiles(false);
    emit FilesChanged();
}

void ChatSessionViewModel::SetConsent(bool consent)
{
    if (consent == m_consent)
        return;
    m_consent = consent;
    // Consent alone is not enough: files can be sent once an engine is attached too.
    SetCanSendFiles(consent && m_attached);
    // Notified here as well, because without an engine CanSendFiles stays false while the hint
    // moves from missing consent to a pending link.
    OnPropertyChanged("Hint");
    emit FilesChanged();
}

void ChatSessionViewModel::SetGuest(const std::optional<QString>& hostName)
{
    if (hostName == m_guestHost)
        return;
    m_guestHost = hostName;
    // The engine is let go as soon as there is a host. Clearing the name later does not bring it
    // back; that takes a new Attach.
    if (hostName)
        Detach(m_attached);
    OnPropertyChanged("Hint");
    emit FilesChanged();
}

QCoro::Task<void> ChatSessionViewModel::ReportFileOperationAsync(Contracts::App::FileOperationReport report)
{
    co_await m_api.ReportFileOperationAsync(m_requestId, std::move(report));
}

void ChatSessionViewModel::OnOffered(FileTransferEngine* engine, const FileTransferPtr& transfer)
{
    // Clipboard copies are the viewer's to answer; nothing else was asked for.
    if (!engine || !transfer || transfer->Destination() == Clipboard)
        return;
    engine->Reject(transfer->Id(), RefusedByTechnician());
}

void ChatSessionViewModel::Track(const FileTransferPtr& transfer)
{
    if (!transfer)
        return;
    const QUuid id = transfer->Id();
    // A transfer refused for want of consent stays out of this chat: later changes to it make no
    // row, even if consent has come since.
    if (m_ignored.contains(id))
        return;
    // The choices below rest on this one copy, since the transfer can move on while they are made.
    const FileTransferSnapshot snapshot = FileTransferSnapshot::Of(*transfer);
    // A transfer without a destination also differs from the clipboard and takes this branch.
    if (snapshot.Destination != Clipboard) {
        // A file of the commander: no row, but the server hears of it once.
        if (snapshot.State == FileTransferState::Completed && !m_reported.contains(id)) {
            // Noted before the report is sent, so repeated events of a completed transfer give one
            // report. A report that fails is not tried again.
            m_reported.insert(id);
            Report(*transfer);
        }
        return;
    }
    ChatFileItemViewModel* row = m_fileRows.value(id);
    if (!row) {
        // Applies to an incoming offer that has no row yet. An outgoing file, or one already past
        // the offer, gets its row without consent being checked here.
        if (!snapshot.IsOutgoing && snapshot.State == FileTransferState::Offered && !m_consent) {
            // Noted before Reject, so that a change raised by the refusal itself is already
            // ignored.
            m_ignored.insert(id);
            if (m_engine)
                m_engine->Reject(id, FilesAfterConsent());
            return;
        }
        row = new ChatFileItemViewModel(snapshot, this);
        m_fileRows.insert(id, row);
        Append(row);
    } else {
        row->Update(snapshot);
    }
    // Holds for a new row too, since its constructor applies the snapshot: a transfer found
    // complete during Attach is reported as well.
    if (row->IsCompleted() && !m_reported.contains(id)) {
        m_reported.insert(id);
        Report(*transfer);
    }
}

void ChatSessionViewModel::Report(const FileTransfer& transfer)
{
    Contracts::App::FileTransferReport report;
    // The direction is told from the client's side: an outgoing file goes "to_client".
    report.Direction = transfer.IsOutgoing() ? QStringLiteral("to_client") : QStringLiteral("from_client");
    report.FileName = transfer.Name();
    report.Size = transfer.Size();
    // The report owns copies of its values, so the task does not depend on the transfer after this
    // call returns.
    FireAndForget(ReportTransferAsync(m_api, m_requestId, std::move(report)), QStringLiteral("ChatSessionViewModel"));
}

void ChatSessionViewModel::CancelFile(ChatFileItemViewModel* row)
{
    // The row is not changed here; it follows when the engine's change comes back through Track.
    if (row && m_engine)
        m_engine->Cancel(row->Id());
}

void ChatSessionViewModel::OpenFolder(ChatFileItemViewModel* row)
{
    // Sent files carry no local path, so they stop here.
    if (!row || !row->LocalPath())
        return;
    const QString& path = *row->LocalPath();
    const QFileInfo file(path);
    // The disk is asked at the time of the click, as the file may have been moved or deleted since
    // it was received. A relative path, a symbolic link, a folder or a missing file is ignored
    // without a message.
    if (!file.isAbsolute() || file.isSymLink() || !file.isFile())
        return;
    m_opener(file.absoluteFilePath());
}

RelayCommand* ChatSessionViewModel::CancelFileCommand()
{
    // No condition is given to the command; a missing row or engine is caught in CancelFile
    // instead.
    if (!m_cancelFileCommand)
        m_cancelFileCommand
            = new RelayCommand([this](const QVariant& parameter) { CancelFile(RowOf(parameter)); }, {}, this);
    return m_cancelFileCommand;
}

RelayCommand* ChatSessionViewModel::OpenFolderCommand()
{
    if (!m_openFolderCommand)
        m_openFolderCommand
            = new RelayCommand([this](const QVariant& parameter) { OpenFolder(RowOf(parameter)); }, {}, this);
    return m_openFolderCommand;
}

} // namespace Ostrel::App::ViewModels
