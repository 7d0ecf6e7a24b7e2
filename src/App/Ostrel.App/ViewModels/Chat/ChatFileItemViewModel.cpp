/*
 * Turns a file transfer into the values a chat row displays. The transfer is first copied into a
 * snapshot, whose fields then feed the percentage, the state line and the flags. The constructor
 * stores the fixed fields and hands the rest to the same update that later snapshots go through.
 * Progress is computed before the state line, because that line can quote it.
 */
#include "ChatFileItemViewModel.h"

#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "App/Ostrel.App/ViewModels/Chat/DestinationLabels.h"
#include "localization/CompositeFormat.h"
#include "localization/Plural.h"
#include "localization/ReceivedTexts.h"

#include <algorithm>

namespace Ostrel::App::ViewModels {

using Texts::FilesTexts;
using Transport::FileTransferState;

namespace {

// A format that cannot be filled in is shown as it stands rather than leaving the row without
// text.
QString Format(const QString& format, const QVariantList& args)
{
    return Localization::CompositeFormatValues(format, args).value_or(format);
}

} // namespace

FileTransferSnapshot FileTransferSnapshot::Of(const Transport::FileTransfer& transfer)
{
    FileTransferSnapshot snapshot;
    snapshot.Id = transfer.Id();
    snapshot.Name = transfer.Name();
    snapshot.Size = transfer.Size();
    snapshot.IsOutgoing = transfer.IsOutgoing();
    snapshot.Destination = transfer.Destination();
    snapshot.Folder = transfer.Folder();
    // The state first: a final state's path, name and error are set before it.
    snapshot.State = transfer.State();
    snapshot.Transferred = transfer.Transferred();
    snapshot.LocalPath = transfer.LocalPath();
    snapshot.SavedAs = transfer.SavedAs();
    snapshot.Error = transfer.Error();
    return snapshot;
}

ChatFileItemViewModel::ChatFileItemViewModel(const FileTransferSnapshot& transfer, QObject* parent)
    : ChatItemViewModel(TimeLabelOf(QDateTime::currentDateTime()), transfer.IsOutgoing, parent)
    , m_id(transfer.Id)
    , m_name(transfer.Name)
    , m_sizeLabel(Localization::FileSize::Format(transfer.Size))
{
    Update(transfer);
}

double ChatFileItemViewModel::ProgressOf(const FileTransferSnapshot& transfer)
{
    // An empty file would mean a division by zero below, so it counts as fully done, even while it
    // is merely offered.
    if (transfer.Size == 0)
        return 100;
    // Multiplied as doubles, so a large count cannot overflow an integer: 512 of 2048 bytes gives
    // 25. The clamp holds the result at 100 if the count passes the size.
    return std::clamp(
        static_cast<double>(transfer.Transferred) * 100.0 / static_cast<double>(transfer.Size), 0.0, 100.0);
}

QString ChatFileItemViewModel::StateLabelOf(const FileTransferSnapshot& transfer, double progress)
{
    // The transfer's own folder wins over the label of its destination; with neither, the label of
    // "downloads" is used.
    const QString folder = transfer.Folder
        ? *transfer.Folder
        : DestinationLabels::LabelOf(transfer.Destination.value_or(QStringLiteral("downloads")));
    const QString error = transfer.Error ? Localization::ReceivedTexts::Render(*transfer.Error) : QString();
    switch (transfer.State) {
    case FileTransferState::Offered:
        return transfer.IsOutgoing ? Format(FilesTexts::SendingTo(), { folder }) : FilesTexts::ClientSending();
    case FileTransferState::Transferring:
        return Format(transfer.IsOutgoing ? FilesTexts::Sending() : FilesTexts::Receiving(), { progress });
    case FileTransferState::Completed:
        if (!transfer.IsOutgoing)
            return Format(FilesTexts::SavedTo(), { transfer.LocalPath });
        // A file "a.txt" saved as "a (1).txt" gets the line with the new name; an unchanged name
        // gives just the folder.
        if (transfer.SavedAs && *transfer.SavedAs != transfer.Name)
            return Format(FilesTexts::SavedAtClientAs(), { folder, *transfer.SavedAs });
        return Format(FilesTexts::SavedAtClient(), { folder });
    case FileTransferState::Rejected:
        return Format(FilesTexts::Refused(), { error });
    case FileTransferState::Canceled:
        return FilesTexts::Canceled();
    case FileTransferState::Failed:
        return Format(FilesTexts::Failed(), { error });
    }
    return {};
}

void ChatFileItemViewModel::Update(const FileTransferSnapshot& transfer)
{
    const double progress = ProgressOf(transfer);
    SetProperty(m_progress, progress, "Progress");
    const FileTransferState state = transfer.State;
    SetProperty(m_isActive, Transport::IsActiveState(state), "IsActive");
    SetProperty(m_isCompleted, state == FileTransferState::Completed, "IsCompleted");
    SetProperty(m_isFailed,
        state == FileTransferState::Rejected || state == FileTransferState::Canceled
            || state == FileTransferState::Failed,
        "IsFailed");
    // A sent file's path is left out, which also keeps CanOpen false for it.
    std::optional<QString> localPath;
    if (!transfer.IsOutgoing && !transfer.LocalPath.isEmpty())
        localPath = transfer.LocalPath;
    SetProperty(m_localPath, localPath, "LocalPath");
    // These two read members set above, so they must stay after them.
    SetProperty(m_canCancel, m_isActive, "CanCancel");
    SetProperty(m_canOpen, m_isCompleted && m_localPath.has_value(), "CanOpen");
    SetProperty(m_stateLabel, StateLabelOf(transfer, progress), "StateLabel");
}

} // namespace Ostrel::App::ViewModels
