/*
 * Matches completed clipboard downloads against an announced list of ids, whichever of the two
 * comes first. Expect stores the list, OnChanged records how each incoming transfer ended, and
 * both finish in TakeBatch, which answers once every id has a path. Everything remembered is
 * guarded by m_mutex. Handing out a batch clears the expectation, so a later change does not
 * return it again.
 */
#include "ClipboardFileBatches.h"

#include "transport/Files/FileTransfer.h"

#include "contracts/Files/FileControlTypes.h"

#include "common/Errors.h"

namespace Ostrel::Transport {

std::optional<QStringList> ClipboardFileBatches::Expect(const QList<QUuid>* ids)
{
    if (!ids)
        throw ArgumentError(QStringLiteral("ids"));
    std::lock_guard lock(m_mutex);
    const bool failed = std::any_of(ids->cbegin(), ids->cend(), [&](const QUuid& id) { return m_failed.contains(id); });
    // A batch holding a failed id cannot complete, and the list it replaces is forgotten as well.
    if (failed)
        m_expected.reset();
    else
        m_expected = *ids;
    return TakeBatch();
}

std::optional<QStringList> ClipboardFileBatches::OnChanged(const FileTransfer* transfer)
{
    if (!transfer)
        throw ArgumentError(QStringLiteral("transfer"));
    if (transfer->IsOutgoing() || transfer->Destination() != Contracts::Files::FileDestinations::Clipboard.toString())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    switch (transfer->State()) {
    case FileTransferState::Completed: {
        const QString path = transfer->LocalPath();
        if (path.isEmpty() || m_completed.contains(transfer->Id()))
            return std::nullopt;
        m_completed.insert(transfer->Id(), path);
        m_arrival.append(transfer->Id());
        while (m_arrival.size() > MaxRemembered)
            m_completed.remove(m_arrival.takeFirst());
        return TakeBatch();
    }
    case FileTransferState::Rejected:
    case FileTransferState::Canceled:
    case FileTransferState::Failed:
        m_failed.insert(transfer->Id());
        if (m_expected && m_expected->contains(transfer->Id()))
            m_expected.reset();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> ClipboardFileBatches::TakeBatch()
{
    if (!m_expected)
        return std::nullopt;
    QStringList paths;
    // Paths follow the order of the announced ids, not of arrival. An empty list yields an empty
    // batch rather than nullopt.
    for (const QUuid& id : std::as_const(*m_expected)) {
        const auto it = m_completed.constFind(id);
        if (it == m_completed.cend())
            return std::nullopt;
        paths.append(*it);
    }
    m_expected.reset();
    return paths;
}

} // namespace Ostrel::Transport
