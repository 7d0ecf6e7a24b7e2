#pragma once

#include "transport/Files/FileTransferState.h"

#include "contracts/Texts/CodedText.h"

#include "common/CancellationToken.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QFile;

namespace Ostrel::Transport {

class FileTransferEngine;
class Sha256;

// One file going between the two computers. Owned by its engine, shared with
// the engine's users, who only read it; every member can be read from any thread.
class FileTransfer {
public:
    FileTransfer(const QUuid& id, const QString& name, int64_t size, bool isOutgoing,
                 std::optional<QString> destination, std::optional<QString> folder);
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    const QUuid& Id() const { return m_id; }
    // Always a sanitized name, for files sent too.
    const QString& Name() const { return m_name; }
    int64_t Size() const { return m_size; }
    const std::optional<QString>& Destination() const { return m_destination; }
    const std::optional<QString>& Folder() const { return m_folder; }
    bool IsOutgoing() const { return m_isOutgoing; }

    FileTransferState State() const { return m_state.load(std::memory_order_acquire); }
    bool IsActive() const { return IsActiveState(State()); }
    int64_t Transferred() const { return m_transferred.load(std::memory_order_acquire); }
    // The reason of a final state other than Completed.
    std::optional<Contracts::Texts::CodedText> Error() const;
    // Sent: the source file. Received: the saved file, once completed.
    QString LocalPath() const;
    // Sent: the name under which the peer saved the file.
    std::optional<QString> SavedAs() const;

private:
    friend class FileTransferEngine;

    void SetState(FileTransferState state) { m_state.store(state, std::memory_order_release); }
    void AddTransferred(int64_t bytes) { m_transferred.fetch_add(bytes, std::memory_order_acq_rel); }
    void SetError(std::optional<Contracts::Texts::CodedText> error);
    void SetLocalPath(const QString& path);
    void SetSavedAs(std::optional<QString> name);

    const QUuid m_id;
    const QString m_name;
    const int64_t m_size;
    const bool m_isOutgoing;
    const std::optional<QString> m_destination;
    const std::optional<QString> m_folder;

    std::atomic<FileTransferState> m_state { FileTransferState::Offered };
    std::atomic<int64_t> m_transferred { 0 };

    mutable std::mutex m_textMutex;
    std::optional<Contracts::Texts::CodedText> m_error;
    QString m_localPath;
    std::optional<QString> m_savedAs;

    // The engine's own, changed under its lock only.
    CancellationTokenSource m_cancellation;
    std::unique_ptr<QFile> m_partFile;
    std::unique_ptr<Sha256> m_hash;
    QString m_partPath;
    QString m_targetPath;
    bool m_overwrite = false;
    bool m_canResume = false;
    int64_t m_startOffset = 0;
    std::chrono::steady_clock::time_point m_lastProgress {};
};

} // namespace Ostrel::Transport
