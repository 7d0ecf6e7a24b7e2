// The transfer steps: offers, decisions, end records, streaming, receiving and
// completion, and the answers to the peer's own requests.
#include "FileTransferEngine.h"

#include "transport/Files/FileNames.h"
#include "transport/Files/Sha256.h"
#include "transport/Texts/TransferTexts.h"

#include "contracts/Files/FileControlTypes.h"
#include "contracts/Files/FileTransferProtocol.h"

#include "localization/CompositeFormat.h"
#include "localization/Plural.h"

#include "common/Errors.h"
#include "common/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

namespace Ostrel::Transport {

using Contracts::Files::FileControl;
using Contracts::Files::FileControlTypes;
using Contracts::Files::FileTransferProtocol;
using Contracts::Texts::CodedText;

namespace {

constexpr qsizetype StreamBuffer = 16384;
constexpr int64_t PauseAbove = 1048576;
constexpr int64_t DiskReserve = 536870912;
constexpr qsizetype RehashBuffer = 65536;

CodedText Coded(const char* code, const QString& text)
{
    return CodedText(QString::fromLatin1(code), text);
}

CodedText WithMessage(const char* code, const QString& prefix, const QString& message)
{
    return CodedText(QString::fromLatin1(code), prefix + message + QStringLiteral(")."), QStringList { message });
}

FileControl Control(QStringView type, const QUuid& id)
{
    FileControl control;
    control.Type = type.toString();
    control.Id = id;
    return control;
}

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

const CodedText& LinkNotEstablished()
{
    static const CodedText text = Coded("file_link_not_established", QStringLiteral("La liaison avec l'autre poste n'est pas établie."));
    return text;
}

const CodedText& LinkLost()
{
    static const CodedText text = Coded("file_link_lost", QStringLiteral("La liaison avec l'autre poste a été perdue."));
    return text;
}

const CodedText& RejectedByPeer()
{
    static const CodedText text = Coded("file_rejected_by_peer", QStringLiteral("Refusé par l'autre poste."));
    return text;
}

const CodedText& CanceledByPeer()
{
    static const CodedText text = Coded("file_canceled_by_peer", QStringLiteral("Annulé par l'autre poste."));
    return text;
}

// An input/output failure of a file step, with the platform's text.
struct FileStepError {
    QString Message;
    bool MissingFolder = false;
};

// The source changed length while it was being sent.
struct FileChanged {
};

// Opens a part file for this transfer only: never through a link, and locked
// so that a second engine cannot write into it at the same time.
int OpenExclusive(const QString& path, int flags, mode_t mode = 0)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw FileStepError { ErrnoText(errno) };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileStepError { ErrnoText(error) };
    }
    return fd;
}

std::unique_ptr<QFile> Wrap(int fd, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileStepError { file->errorString() };
    }
    return file;
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(value & 0777);
            }
        }
    }
    return 022;
}

} // namespace

FileTransferPtr FileTransferEngine::Send(const QString& path, const std::optional<QString>& destination,
                                         const std::optional<QString>& folder, const QUuid& id, bool overwrite)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    std::lock_guard lock(m_engineLock);
    if (TryGetTransfer(id))
        throw InvalidOperation(QStringLiteral("Échange %1 déjà en cours sur cette liaison.").arg(id.toString(QUuid::WithoutBraces)));
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw FileNotFoundError(Texts::TransferTexts::FileNotFound(), path);
    const int64_t size = info.size();
    const int64_t limit = FileTransferProtocol::MaxFileSizeFor(m_peerCapabilities.load(std::memory_order_acquire));
    if (size > limit) {
        const QStringList sizes { Localization::FileSize::Format(size), Localization::FileSize::Format(limit) };
        throw InvalidOperation(Localization::CompositeFormat(Texts::TransferTexts::FileTooLarge(), sizes)
                                   .value_or(Texts::TransferTexts::FileTooLarge()));
    }
    auto transfer = std::make_shared<FileTransfer>(id, FileNames::Sanitize(info.fileName()), size, true,
                                                   folder ? std::nullopt : destination, folder);
    transfer->SetLocalPath(info.absoluteFilePath());
    {
        std::lock_guard tables(m_tablesMutex);
        m_transfers.insert(id, transfer);
    }
    if (!IsClosed()) {
        FileControl offer = Control(FileControlTypes::Offer, id);
        offer.Name = transfer->Name();
        offer.Size = size;
        offer.Destination = transfer->Destination();
        offer.Folder = folder;
        offer.Capabilities = OwnCapabilities;
        offer.Overwrite = folder.has_value() && overwrite;
        if (SendControl(offer)) {
            RaiseChanged(transfer);
            return transfer;
        }
    }
    transfer->SetError(LinkNotEstablished());
    ReleaseFile(*transfer, false);
    transfer->SetState(FileTransferState::Failed);
    transfer->m_cancellation.Cancel();
    RaiseChanged(transfer);
    return transfer;
}

void FileTransferEngine::RecordOffer(const FileControl& control)
{
    FileTransferPtr transfer;
    std::optional<PendingFetch> fetch;
    {
        std::lock_guard lock(m_engineLock);
        if (TryGetTransfer(control.Id))
            return;
        {
            std::lock_guard tables(m_tablesMutex);
            if (m_transfers.size() >= 1000) {
                for (auto it = m_transfers.begin(); it != m_transfers.end();) {
                    if (it.value()->IsActive())
                        ++it;
                    else
                        it = m_transfers.erase(it);
                }
            }
        }
        if (Transfers().size() >= 1000) {
            FileControl reject = Control(FileControlTypes::Reject, control.Id);
            reject.Reason = Coded("file_too_many_transfers", QStringLiteral("Trop de fichiers pour cette liaison."));
            SendControl(reject);
            return;
        }
        m_peerCapabilities.fetch_or(control.Capabilities, std::memory_order_acq_rel);
        transfer = std::make_shared<FileTransfer>(control.Id, FileNames::Sanitize(control.Name.value_or(QString())),
                                                  std::max<int64_t>(control.Size, 0), false, control.Destination, control.Folder);
        transfer->m_canResume = (control.Capabilities & ResumeFlag) != 0;
        int waiting = 0;
        {
            std::lock_guard tables(m_tablesMutex);
            m_transfers.insert(control.Id, transfer);
            for (const FileTransferPtr& other : std::as_const(m_transfers))
                if (!other->IsOutgoing() && other->State() == FileTransferState::Offered)
                    ++waiting;
        }
        if (waiting > 20) {
            Refuse(transfer, Coded("file_too_many_pending", QStringLiteral("Trop de fichiers en attente.")));
            return;
        }
        RaiseChanged(transfer);
        std::lock_guard tables(m_tablesMutex);
        if (const auto it = m_pendingFetches.find(control.Id); it != m_pendingFetches.end()) {
            fetch = *it;
            m_pendingFetches.erase(it);
        }
    }
    if (fetch) {
        try {
            Accept(control.Id, fetch->LocalPath, fetch->Overwrite);
        } catch (const ArgumentError&) {
            Refuse(transfer, Coded("file_destination_missing", QStringLiteral("Le dossier de destination n'existe pas.")));
        }
        fetch->Completion->TrySet(std::nullopt);
        return;
    }
    emit Offered(this, transfer);
}

void FileTransferEngine::Accept(const QUuid& id, const QString& targetPath, bool overwrite)
{
    if (targetPath.isEmpty())
        throw ArgumentError(QStringLiteral("targetPath"));
    const FileTransferPtr transfer = TryGetTransfer(id);
    if (!transfer || transfer->IsOutgoing())
        return;
    std::optional<PartialReceipt> receipt;
    if (const std::shared_ptr<PartialReceipts> store = Receipts(); store && transfer->m_canResume)
        receipt = store->Take(id);
    bool receiptInUse = false;
    bool accepted = false;
    int64_t offset = 0;
    {
        std::lock_guard lock(m_engineLock);
        if (transfer->State() == FileTransferState::Offered) {
            int64_t toCome = 0;
            for (const FileTransferPtr& other : Transfers())
                if (other != transfer && !other->IsOutgoing() && other->State() == FileTransferState::Transferring)
                    toCome += std::max<int64_t>(other->Size() - other->Transferred(), 0);
            std::unique_ptr<QFile> resumed;
            try {
                const QFileInfo info(targetPath);
                const QString absolute = QDir::cleanPath(info.absoluteFilePath());
                const QString name = QFileInfo(absolute).fileName();
                // A bare name or a folder alone is no place to save a file.
                if (!targetPath.contains(QLatin1Char('/')) || name.isEmpty() || targetPath.endsWith(QLatin1Char('/')))
                    throw FileStepError { QStringLiteral("Dossier de destination invalide.") };
                const QString folder = QFileInfo(absolute).absolutePath();
                if (!QFileInfo(folder).isDir())
                    throw FileStepError { QStringLiteral("Le dossier de destination n'existe pas."), true };
                if (receipt && receipt->Matches(absolute, overwrite, transfer->Size()) && QFileInfo::exists(receipt->PartPath)) {
                    try {
                        auto file = Wrap(OpenExclusive(receipt->PartPath, O_RDWR), QIODevice::ReadWrite);
                        // An empty kept part has nothing to go on from: the download starts afresh.
                        if (file->size() > 0 && file->size() <= transfer->Size() && file->seek(file->size())) {
                            offset = file->size();
                            resumed = std::move(file);
                        }
                    } catch (const FileStepError& error) {
                        Trace(QStringLiteral("Fichier partiel non repris : ") + error.Message);
                    }
                }
                const int64_t available = m_freeSpace(folder).value_or(INT64_MAX);
                const __int128 room = static_cast<__int128>(available) - toCome - DiskReserve;
                if (room < transfer->Size() - offset) {
                    resumed.reset();
                    offset = 0;
                    Refuse(transfer, Coded("file_disk_full", QStringLiteral("Espace disque insuffisant.")));
                } else {
                    transfer->m_targetPath = absolute;
                    transfer->m_overwrite = overwrite;
                    if (resumed) {
                        transfer->m_partPath = receipt->PartPath;
                        transfer->m_partFile = std::move(resumed);
                        receiptInUse = true;
                    } else {
                        const QString partPath = FileNames::Unique(folder, name + QStringLiteral(".part"));
                        transfer->m_partFile = Wrap(OpenExclusive(partPath, O_WRONLY | O_CREAT | O_EXCL, 0600), QIODevice::WriteOnly);
                        transfer->m_partPath = partPath;
                        transfer->m_hash = std::make_unique<Sha256>();
                    }
                    transfer->SetState(FileTransferState::Transferring);
                    accepted = true;
                }
            } catch (const FileStepError& error) {
                offset = 0;
                if (receiptInUse) {
                    // The kept file stays with the receipt below.
                    transfer->m_partPath.clear();
                    receiptInUse = false;
                }
                ReleaseFile(*transfer, true);
                Refuse(transfer, error.MissingFolder
                           ? Coded("file_destination_missing", QStringLiteral("Le dossier de destination n'existe pas."))
                           : WithMessage("file_write_failed", QStringLiteral("Écriture impossible ("), error.Message));
            }
        }
    }
    if (receipt && !receiptInUse)
        receipt->Delete();
    if (!accepted)
        return;
    if (offset == 0) {
        SendAccept(transfer, 0);
        return;
    }
    RaiseChanged(transfer);
    StartTask([this, transfer, offset] { Rehash(transfer, offset); });
}

void FileTransferEngine::SendAccept(const FileTransferPtr& transfer, int64_t offset)
{
    FileControl accept = Control(FileControlTypes::Accept, transfer->Id());
    accept.Offset = offset;
    if (SendControl(accept)) {
        RaiseChanged(transfer);
        return;
    }
    std::lock_guard lock(m_engineLock);
    KeepPartial(*transfer);
    FailTransfer(transfer, LinkLost(), false);
}

void FileTransferEngine::Rehash(const FileTransferPtr& transfer, int64_t offset)
{
    const CancellationToken token = transfer->m_cancellation.Token();
    QString partPath;
    QFile* opened = nullptr;
    {
        std::lock_guard lock(m_engineLock);
        partPath = transfer->m_partPath;
        opened = transfer->m_partFile.get();
    }
    auto hash = std::make_unique<Sha256>();
    try {
        // A reader of its own: the transfer's file may be closed by a cancel meanwhile.
        QFile reader(partPath);
        if (partPath.isEmpty() || !reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw FileStepError { reader.errorString() };
        QByteArray buffer(RehashBuffer, Qt::Uninitialized);
        int64_t read = 0;
        while (read < offset) {
            if (token.IsCancellationRequested())
                throw FileStepError { QStringLiteral("Opération annulée.") };
            const qint64 n = reader.read(buffer.data(), std::min<int64_t>(offset - read, RehashBuffer));
            if (n < 0)
                throw FileStepError { reader.errorString() };
            if (n == 0)
                throw FileStepError { QStringLiteral("Fichier partiel raccourci.") };
            hash->Add(QByteArrayView(buffer.constData(), n));
            read += n;
        }
    } catch (const FileStepError& error) {
        FailTransfer(transfer, WithMessage("file_read_failed", QStringLiteral("Lecture impossible ("), error.Message), true);
        return;
    }
    {
        std::lock_guard lock(m_engineLock);
        if (transfer->State() != FileTransferState::Transferring || transfer->m_partFile.get() != opened || !opened)
            return;
        transfer->m_hash = std::move(hash);
        transfer->AddTransferred(offset);
    }
    SendAccept(transfer, offset);
}

bool FileTransferEngine::Reject(const QUuid& id, const CodedText& reason)
{
    const FileTransferPtr transfer = TryGetTransfer(id);
    if (!transfer || transfer->IsOutgoing())
        return false;
    std::lock_guard lock(m_engineLock);
    if (transfer->State() != FileTransferState::Offered)
        return false;
    Refuse(transfer, reason);
    return true;
}

void FileTransferEngine::Cancel(const QUuid& id)
{
    const FileTransferPtr transfer = TryGetTransfer(id);
    if (!transfer)
        return;
    {
        std::lock_guard lock(m_engineLock);
        if (!transfer->IsActive())
            return;
        transfer->SetError(Coded("file_canceled", QStringLiteral("Annulé.")));
        ReleaseFile(*transfer, true);
        transfer->SetState(FileTransferState::Canceled);
        transfer->m_cancellation.Cancel();
        RaiseChanged(transfer);
    }
    FileControl cancel = Control(FileControlTypes::Cancel, id);
    cancel.Reason = CanceledByPeer();
    SendControl(cancel);
}

void FileTransferEngine::Refuse(const FileTransferPtr& transfer, const CodedText& reason)
{
    std::lock_guard lock(m_engineLock);
    transfer->SetError(reason);
    ReleaseFile(*transfer, true);
    transfer->SetState(FileTransferState::Rejected);
    transfer->m_cancellation.Cancel();
    RaiseChanged(transfer);
    FileControl reject = Control(FileControlTypes::Reject, transfer->Id());
    reject.Reason = reason;
    SendControl(reject);
}

void FileTransferEngine::Finish(const FileTransferPtr& transfer, FileTransferState state, const std::optional<CodedText>& reason)
{
    std::lock_guard lock(m_engineLock);
    transfer->SetError(reason);
    ReleaseFile(*transfer, state != FileTransferState::Completed);
    transfer->SetState(state);
    transfer->m_cancellation.Cancel();
    RaiseChanged(transfer);
}

void FileTransferEngine::OnTransferRecord(const FileTransferPtr& transfer, const FileControl& control)
{
    const QString& type = control.Type;
    if (type == FileControlTypes::Accept) {
        if (!transfer->IsOutgoing())
            return;
        bool accepted = false;
        {
            std::lock_guard lock(m_engineLock);
            if (transfer->State() != FileTransferState::Offered)
                return;
            if (control.Offset > transfer->Size() || control.Offset < 0) {
                FailTransfer(transfer, Coded("file_incomplete", QStringLiteral("Fichier incomplet.")), true);
                return;
            }
            transfer->m_startOffset = control.Offset;
            transfer->SetState(FileTransferState::Transferring);
            accepted = true;
        }
        if (accepted) {
            RaiseChanged(transfer);
            StartTask([this, transfer] { Stream(transfer); });
        }
        return;
    }
    if (type == FileControlTypes::End) {
        if (!transfer->IsOutgoing())
            CompleteIncoming(transfer, control);
        return;
    }
    if (type == FileControlTypes::Done) {
        if (!transfer->IsOutgoing())
            return;
        std::lock_guard lock(m_engineLock);
        if (transfer->State() != FileTransferState::Transferring)
            return;
        transfer->SetSavedAs(control.SavedAs);
        transfer->SetError(std::nullopt);
        transfer->SetState(FileTransferState::Completed);
        transfer->m_cancellation.Cancel();
        RaiseChanged(transfer);
        return;
    }
    if (type == FileControlTypes::Reject) {
        if (!transfer->IsOutgoing())
            return;
        std::lock_guard lock(m_engineLock);
        if (transfer->State() == FileTransferState::Offered)
            Finish(transfer, FileTransferState::Rejected, control.Reason ? *control.Reason : RejectedByPeer());
        return;
    }
    if (type == FileControlTypes::Error || type == FileControlTypes::Cancel) {
        const bool cancel = type == FileControlTypes::Cancel;
        std::lock_guard lock(m_engineLock);
        if (!transfer->IsActive())
            return;
        const CodedText fallback = cancel ? CanceledByPeer() : Coded("file_failed_at_peer", QStringLiteral("Échec chez l'autre poste."));
        Finish(transfer, cancel ? FileTransferState::Canceled : FileTransferState::Failed, control.Reason ? *control.Reason : fallback);
    }
}

void FileTransferEngine::OnIncomingData(const QUuid& id, QByteArrayView payload)
{
    const FileTransferPtr transfer = TryGetTransfer(id);
    if (!transfer || transfer->IsOutgoing())
        return;
    bool written = false;
    {
        std::lock_guard lock(m_engineLock);
        if (transfer->State() != FileTransferState::Transferring || !transfer->m_partFile || !transfer->m_hash)
            return;
        if (transfer->Transferred() + payload.size() > transfer->Size()) {
            FailTransfer(transfer, Coded("file_too_large", QStringLiteral("Le fichier reçu dépasse la taille annoncée.")), true);
            return;
        }
        QFile& file = *transfer->m_partFile;
        if (file.write(payload.data(), payload.size()) != payload.size()) {
            FailTransfer(transfer, WithMessage("file_write_failed", QStringLiteral("Écriture impossible ("), file.errorString()), true);
            return;
        }
        transfer->m_hash->Add(payload);
        transfer->AddTransferred(payload.size());
        written = true;
    }
    if (written)
        ReportProgress(*transfer);
}

void FileTransferEngine::CompleteIncoming(const FileTransferPtr& transfer, const FileControl& control)
{
    if (!control.Hash)
        return;
    QString savedName;
    {
        std::lock_guard lock(m_engineLock);
        if (transfer->State() != FileTransferState::Transferring || !transfer->m_partFile || !transfer->m_hash)
            return;
        if (transfer->Transferred() != transfer->Size()) {
            FailTransfer(transfer, Coded("file_incomplete", QStringLiteral("Fichier incomplet.")), true);
            return;
        }
        const QString computed = QString::fromLatin1(transfer->m_hash->Finish().toHex());
        if (computed.compare(*control.Hash, Qt::CaseInsensitive) != 0) {
            FailTransfer(transfer, Coded("file_altered", QStringLiteral("Fichier altéré pendant l'échange (empreinte différente).")), true);
            return;
        }
        try {
            QFile& file = *transfer->m_partFile;
            if (!file.flush())
                throw FileStepError { file.errorString() };
            if (::fsync(file.handle()) != 0)
                throw FileStepError { ErrnoText(errno) };
            // The saved file takes the usual permissions, never execute bits.
            if (::fchmod(file.handle(), 0666 & ~CurrentUmask()) != 0)
                throw FileStepError { ErrnoText(errno) };
            file.close();
            transfer->m_partFile.reset();
            const QFileInfo target(transfer->m_targetPath);
            const QString finalPath = transfer->m_overwrite ? transfer->m_targetPath : FileNames::Unique(target.absolutePath(), target.fileName());
            const QByteArray from = QFile::encodeName(transfer->m_partPath);
            const QByteArray to = QFile::encodeName(finalPath);
            // Without overwrite a file that appeared after the name was chosen stays as it is.
            const int moved = transfer->m_overwrite ? ::rename(from.constData(), to.constData())
                                                    : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
            if (moved != 0)
                throw FileStepError { ErrnoText(errno) };
            // No alternate data streams here: never a sibling file in place of the mark.
            Trace(QStringLiteral("Marque « venu d'Internet » non posée : ") + ErrnoText(ENOTSUP));
            transfer->m_partPath.clear();
            transfer->SetLocalPath(finalPath);
            transfer->SetError(std::nullopt);
            transfer->m_hash.reset();
            transfer->SetState(FileTransferState::Completed);
            transfer->m_cancellation.Cancel();
            RaiseChanged(transfer);
            savedName = QFileInfo(finalPath).fileName();
        } catch (const FileStepError& error) {
            FailTransfer(transfer, WithMessage("file_save_failed", QStringLiteral("Enregistrement impossible ("), error.Message), true);
            return;
        }
    }
    FileControl done = Control(FileControlTypes::Done, transfer->Id());
    done.SavedAs = savedName;
    SendControl(done);
}

void FileTransferEngine::Stream(const FileTransferPtr& transfer)
{
    const CancellationToken token = transfer->m_cancellation.Token();
    const QUuid id = transfer->Id();
    const int64_t size = transfer->Size();
    int64_t start = 0;
    {
        std::lock_guard lock(m_engineLock);
        start = transfer->m_startOffset;
    }
    Sha256 hash;
    QFile source(transfer->LocalPath());
    try {
        if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw FileStepError { source.errorString() };
        QByteArray buffer(StreamBuffer, Qt::Uninitialized);
        int64_t read = 0;
        while (read < start) {
            const qint64 n = source.read(buffer.data(), std::min<int64_t>(start - read, StreamBuffer));
            if (n < 0)
                throw FileStepError { source.errorString() };
            if (n == 0)
                throw FileChanged {};
            hash.Add(QByteArrayView(buffer.constData(), n));
            read += n;
        }
        transfer->AddTransferred(start);
        for (;;) {
            if (token.IsCancellationRequested())
                return;
            const qint64 n = source.read(buffer.data(), StreamBuffer);
            if (n < 0)
                throw FileStepError { source.errorString() };
            if (n == 0) {
                if (read != size)
                    throw FileChanged {};
                FileControl end = Control(FileControlTypes::End, id);
                end.Hash = QString::fromLatin1(hash.Finish().toHex());
                SendControl(end);
                return;
            }
            while (m_channel->BufferedAmount() > PauseAbove) {
                if (token.IsCancellationRequested())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (token.IsCancellationRequested())
                return;
            if (read + n > size)
                throw FileChanged {};
            if (!m_channel->TrySend(FileTransferProtocol::FormatData(id, QByteArrayView(buffer.constData(), n)))) {
                FailTransfer(transfer, LinkLost(), false);
                return;
            }
            hash.Add(QByteArrayView(buffer.constData(), n));
            read += n;
            transfer->AddTransferred(n);
            ReportProgress(*transfer);
        }
    } catch (const FileChanged&) {
        FailTransfer(transfer, Coded("file_changed_during_send", QStringLiteral("Le fichier a changé pendant l'envoi.")), true);
    } catch (const FileStepError& error) {
        FailTransfer(transfer, WithMessage("file_read_failed", QStringLiteral("Lecture impossible ("), error.Message), true);
    }
}

void FileTransferEngine::ReportProgress(FileTransfer& transfer)
{
    const auto now = std::chrono::steady_clock::now();
    FileTransferPtr shared;
    {
        std::lock_guard lock(m_engineLock);
        if (transfer.m_lastProgress != std::chrono::steady_clock::time_point {} && now - transfer.m_lastProgress < std::chrono::milliseconds(200))
            return;
        transfer.m_lastProgress = now;
    }
    if ((shared = TryGetTransfer(transfer.Id())))
        RaiseChanged(shared);
}

void FileTransferEngine::StartTask(std::function<void()> task)
{
    {
        std::lock_guard lock(m_tasksMutex);
        ++m_tasks;
    }
    std::thread([this, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            ReportUnobserved(std::current_exception(), QStringLiteral("échange de fichiers"));
        }
        std::lock_guard lock(m_tasksMutex);
        --m_tasks;
        m_tasksSignal.notify_all();
    }).detach();
}

void FileTransferEngine::AnswerListRequest(const FileControl& control)
{
    FileControl answer = Control(FileControlTypes::Folders, control.Id);
    answer.Reason = Coded("folders_not_listed", QStringLiteral("Ce poste ne liste pas ses dossiers."));
    SendControl(answer);
}

void FileTransferEngine::AnswerFetchRequest(const FileControl& control)
{
    AnswerOperationRequest(control);
}

void FileTransferEngine::AnswerOperationRequest(const FileControl& control)
{
    FileControl answer = Control(FileControlTypes::Reject, control.Id);
    answer.Reason = RejectedByPeer();
    SendControl(answer);
}

} // namespace Ostrel::Transport
