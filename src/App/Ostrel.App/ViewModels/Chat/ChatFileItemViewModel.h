#pragma once

#include "App/Ostrel.App/ViewModels/Chat/ChatItemViewModel.h"
#include "contracts/Texts/CodedText.h"
#include "transport/Files/FileTransfer.h"

#include <QUuid>

#include <cstdint>
#include <optional>

namespace Ostrel::App::ViewModels {

// What a file row shows of its transfer, read in one go: the engine's thread
// moves the transfer on meanwhile.
struct FileTransferSnapshot {
    QUuid Id;
    QString Name;
    int64_t Size = 0;
    bool IsOutgoing = false;
    std::optional<QString> Destination;
    std::optional<QString> Folder;
    Transport::FileTransferState State = Transport::FileTransferState::Offered;
    int64_t Transferred = 0;
    QString LocalPath;
    std::optional<QString> SavedAs;
    std::optional<Contracts::Texts::CodedText> Error;

    static FileTransferSnapshot Of(const Transport::FileTransfer& transfer);
};

// A clipboard file of the chat, with its progress and its state line. Only
// the fields that change notify, each for itself.
class ChatFileItemViewModel : public ChatItemViewModel {
    Q_OBJECT
    Q_PROPERTY(QUuid Id READ Id CONSTANT)
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(QString SizeLabel READ SizeLabel CONSTANT)
    Q_PROPERTY(double Progress READ Progress NOTIFY ProgressChanged)
    Q_PROPERTY(bool IsActive READ IsActive NOTIFY IsActiveChanged)
    Q_PROPERTY(bool IsCompleted READ IsCompleted NOTIFY IsCompletedChanged)
    Q_PROPERTY(bool IsFailed READ IsFailed NOTIFY IsFailedChanged)
    Q_PROPERTY(QString LocalPath READ LocalPathText NOTIFY LocalPathChanged)
    Q_PROPERTY(bool CanCancel READ CanCancel NOTIFY CanCancelChanged)
    Q_PROPERTY(bool CanOpen READ CanOpen NOTIFY CanOpenChanged)
    Q_PROPERTY(QString StateLabel READ StateLabel NOTIFY StateLabelChanged)
public:
    // Made at the current local time, then brought to the transfer.
    explicit ChatFileItemViewModel(const FileTransferSnapshot& transfer, QObject* parent = nullptr);

    const QUuid& Id() const { return m_id; }
    const QString& Name() const { return m_name; }
    const QString& SizeLabel() const { return m_sizeLabel; }
    double Progress() const { return m_progress; }
    bool IsActive() const { return m_isActive; }
    bool IsCompleted() const { return m_isCompleted; }
    bool IsFailed() const { return m_isFailed; }
    // Received files only, once the engine named the file.
    const std::optional<QString>& LocalPath() const { return m_localPath; }
    QString LocalPathText() const { return m_localPath.value_or(QString()); }
    bool CanCancel() const { return m_canCancel; }
    bool CanOpen() const { return m_canOpen; }
    const QString& StateLabel() const { return m_stateLabel; }

    void Update(const FileTransferSnapshot& transfer);

    // The state line of a transfer, in the current language.
    static QString StateLabelOf(const FileTransferSnapshot& transfer, double progress);
    static double ProgressOf(const FileTransferSnapshot& transfer);

signals:
    void ProgressChanged();
    void IsActiveChanged();
    void IsCompletedChanged();
    void IsFailedChanged();
    void LocalPathChanged();
    void CanCancelChanged();
    void CanOpenChanged();
    void StateLabelChanged();

private:
    const QUuid m_id;
    const QString m_name;
    const QString m_sizeLabel;
    double m_progress = 0;
    bool m_isActive = false;
    bool m_isCompleted = false;
    bool m_isFailed = false;
    std::optional<QString> m_localPath;
    bool m_canCancel = false;
    bool m_canOpen = false;
    QString m_stateLabel;
};

} // namespace Ostrel::App::ViewModels
