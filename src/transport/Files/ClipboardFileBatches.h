#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <mutex>
#include <optional>

namespace Ostrel::Transport {

class FileTransfer;

// Gathers the files that arrive for the remote clipboard and gives the local
// paths of an announced batch once, when all its files are saved.
class ClipboardFileBatches {
public:
    static constexpr int MaxRemembered = 40;

    // A null list is an argument error naming "ids".
    std::optional<QStringList> Expect(const QList<QUuid>* ids);
    std::optional<QStringList> Expect(const QList<QUuid>& ids) { return Expect(&ids); }
    // A null transfer is an argument error naming "transfer".
    std::optional<QStringList> OnChanged(const FileTransfer* transfer);

private:
    // Under the lock.
    std::optional<QStringList> TakeBatch();

    std::mutex m_mutex;
    QHash<QUuid, QString> m_completed;
    QList<QUuid> m_arrival;
    QSet<QUuid> m_failed;
    std::optional<QList<QUuid>> m_expected;
};

} // namespace Ostrel::Transport
