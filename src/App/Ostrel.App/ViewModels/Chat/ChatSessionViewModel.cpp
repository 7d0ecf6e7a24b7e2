#include "ChatSessionViewModel.h"

#include "App/Ostrel.App.Core/UiThread/FileTransferEngineOnUi.h"
#include "App/Ostrel.App/Texts/ChatTexts.h"
#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "client/Api/ApiClient.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "client/Stores/ChatHistoryStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Crypto/CryptographicError.h"
#include "localization/CompositeFormat.h"
#include "localization/CurrentLanguage.h"

#include <QFileInfo>

#include <algorithm>
#include <new>

namespace Ostrel::App::ViewModels {

using Contracts::App::ChatMessageDto;
using Texts::ChatTexts;
using Texts::FilesTexts;
using Transport::FileTransfer;
using Transport::FileTransferEngine;
using Transport::FileTransferPtr;
using Transport::FileTransferState;

namespace {

constexpr qsizetype MaxTransferredMessages = 500;

const QString Clipboard = QStringLiteral("clipboard");

ChatSessionViewModel::ItemList* MakeItems(QObject* parent)
{
    using Row = ChatItemViewModel*;
    return new ChatSessionViewModel::ItemList([](const Row& row) { return row; },
        { { "item", [](const Row& row) { return QVariant::fromValue<QObject*>(row); } },
            { "kind",
                [](const Row& row) {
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
        throw;
    } catch (...) {
        Trace(QStringLiteral("Échange de fichier non déclaré : "), std::current_exception());
    }
}

ChatFileItemViewModel* RowOf(const QVariant& parameter)
{
    return qobject_cast<ChatFileItemViewModel*>(parameter.value<QObject*>());
}

} // namespace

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
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("history"));
    for (const ChatMessageDto& message : m_store->Load(m_requestId))
        Add(message, false);
}

ChatSessionViewModel::~ChatSessionViewModel() = default;

// Messages.

bool ChatSessionViewModel::Add(const ChatMessageDto& message, bool save)
{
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
    QList<ChatItemViewModel*> rows = m_items->Rows();
    rows.append(row);
    m_items->Update(std::move(rows));
    OnPropertyChanged("IsEmpty");
}

void ChatSessionViewModel::SaveHistory()
{
    // The chat goes on with what it shows; the file keeps its last good state.
    const QString prefix = QStringLiteral("Historique de la discussion non enregistré : ");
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
    if (message.Author == QLatin1String("client") && m_openViews == 0) {
        SetUnread(m_unread + 1);
        emit AttentionNeeded();
    }
}

void ChatSessionViewModel::LoadTransferred(const Contracts::Records::List<ChatMessageDto>& history)
{
    if (!history)
        throw ArgumentError(QStringLiteral("history"));
    QList<ChatMessageDto> last = history->size() > MaxTransferredMessages
        ? history->sliced(history->size() - MaxTransferredMessages)
        : *history;
    std::stable_sort(
        last.begin(), last.end(), [](const ChatMessageDto& a, const ChatMessageDto& b) { return a.SentAt < b.SentAt; });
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
    m_openViews = std::max(0, m_openViews - 1);
}

void ChatSessionViewModel::SetTitle(const QString& title)
{
    SetProperty(m_title, title, "Title");
}

void ChatSessionViewModel::SetCanChat(bool canChat)
{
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
    if (m_unread > 9)
        return QStringLiteral("9+");
    return Localization::CurrentLanguage::FormattingCulture().FormatInteger(m_unread);
}

void ChatSessionViewModel::NotifySendCommand()
{
    if (m_sendCommand)
        m_sendCommand->NotifyCanExecuteChanged();
}

bool ChatSessionViewModel::CanSend() const
{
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
    QPointer<ChatSessionViewModel> self(this);
    SetIsSending(true);
    SetErrorMessage(std::nullopt);
    const QString text = m_draft;
    std::exception_ptr failure;
    try {
        const ChatMessageDto answered = co_await m_api.SendChatAsync(m_requestId, text);
        if (self) {
            Add(answered, true);
            // What was typed while the message was on its way stays in the box.
            if (m_draft.startsWith(text))
                SetDraft(m_draft.mid(text.size()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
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
    return Localization::CompositeFormatValues(format, { m_guestHost.value_or(QString()) }).value_or(format);
}

QString ChatSessionViewModel::Hint() const
{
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
    if (m_guestHost)
        return GuestFilesHint();
    if (m_consent)
        return FilesTexts::LinkPending();
    return FilesTexts::FilesAfterConsent();
}

FileTransferEngine* ChatSessionViewModel::FileEngine() const
{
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
    Detach(m_attached);
    m_attached = engine;
    m_engine = engine;
    m_engineEvents = std::make_unique<Core::FileTransferEngineOnUi>(engine);
    connect(m_engineEvents.get(), &Core::FileTransferEngineOnUi::Changed, this,
        [this](FileTransferEngine*, const FileTransferPtr& transfer) { Track(transfer); });
    connect(m_engineEvents.get(), &Core::FileTransferEngineOnUi::Offered, this,
        [this](FileTransferEngine* from, const FileTransferPtr& transfer) { OnOffered(from, transfer); });
    for (const FileTransferPtr& transfer : engine->Transfers())
        Track(transfer);
    SetCanSendFiles(m_consent);
    emit FilesChanged();
}

void ChatSessionViewModel::Detach(FileTransferEngine* engine)
{
    if (!engine || engine != m_attached)
        return;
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
    SetCanSendFiles(consent && m_attached);
    OnPropertyChanged("Hint");
    emit FilesChanged();
}

void ChatSessionViewModel::SetGuest(const std::optional<QString>& hostName)
{
    if (hostName == m_guestHost)
        return;
    m_guestHost = hostName;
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
    if (m_ignored.contains(id))
        return;
    const FileTransferSnapshot snapshot = FileTransferSnapshot::Of(*transfer);
    if (snapshot.Destination != Clipboard) {
        // A file of the commander: no row, but the server hears of it once.
        if (snapshot.State == FileTransferState::Completed && !m_reported.contains(id)) {
            m_reported.insert(id);
            Report(*transfer);
        }
        return;
    }
    ChatFileItemViewModel* row = m_fileRows.value(id);
    if (!row) {
        if (!snapshot.IsOutgoing && snapshot.State == FileTransferState::Offered && !m_consent) {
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
    if (row->IsCompleted() && !m_reported.contains(id)) {
        m_reported.insert(id);
        Report(*transfer);
    }
}

void ChatSessionViewModel::Report(const FileTransfer& transfer)
{
    Contracts::App::FileTransferReport report;
    report.Direction = transfer.IsOutgoing() ? QStringLiteral("to_client") : QStringLiteral("from_client");
    report.FileName = transfer.Name();
    report.Size = transfer.Size();
    FireAndForget(ReportTransferAsync(m_api, m_requestId, std::move(report)), QStringLiteral("ChatSessionViewModel"));
}

void ChatSessionViewModel::CancelFile(ChatFileItemViewModel* row)
{
    if (row && m_engine)
        m_engine->Cancel(row->Id());
}

void ChatSessionViewModel::OpenFolder(ChatFileItemViewModel* row)
{
    if (!row || !row->LocalPath())
        return;
    const QString& path = *row->LocalPath();
    const QFileInfo file(path);
    if (!file.isAbsolute() || file.isSymLink() || !file.isFile())
        return;
    m_opener(file.absoluteFilePath());
}

RelayCommand* ChatSessionViewModel::CancelFileCommand()
{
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
