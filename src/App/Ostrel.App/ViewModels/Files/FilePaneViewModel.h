#pragma once

#include "App/Ostrel.App.Core/Files/IFileSide.h"
#include "App/Ostrel.App/ViewModels/Files/FileRowViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "App/Ostrel.App/ViewModels/ViewModelBase.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// One pane of the file commander: a folder of one side, or that side's
// top-level locations. Only the newest listing ever reaches the rows: a
// listing that comes back after a newer load started, or after the pane was
// made unavailable, is dropped. UI thread only.
class FilePaneViewModel : public ViewModelBase {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(bool IsClient READ IsClient CONSTANT)
    Q_PROPERTY(QAbstractListModel* Rows READ RowsModel CONSTANT)
    Q_PROPERTY(QString Folder READ FolderText NOTIFY FolderChanged)
    Q_PROPERTY(QString Location READ Location NOTIFY LocationChanged)
    Q_PROPERTY(bool IsActive READ IsActive WRITE SetIsActive NOTIFY IsActiveChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(QString Message READ MessageText NOTIFY MessageChanged)
    Q_PROPERTY(bool HasMessage READ HasMessage NOTIFY HasMessageChanged)
    Q_PROPERTY(bool IsMessageError READ IsMessageError NOTIFY IsMessageErrorChanged)
    Q_PROPERTY(QString UnavailableReason READ UnavailableReasonText NOTIFY UnavailableReasonChanged)
    Q_PROPERTY(bool IsAvailable READ IsAvailable NOTIFY IsAvailableChanged)
public:
    // Roles "name", "icon", "sizeLabel", "modifiedLabel", "isParent",
    // "isFile" and "path"; keyed by the row object.
    using RowList = RowListModel<FileRowPtr, const FileRowViewModel*>;

    FilePaneViewModel(QString title, bool isClient, QObject* parent = nullptr);

    const QString& Title() const { return m_title; }
    bool IsClient() const { return m_isClient; }
    RowList* Rows() const { return m_rows; }
    QAbstractListModel* RowsModel() const { return m_rows; }

    const std::shared_ptr<Core::Files::IFileSide>& Side() const { return m_side; }
    void SetSide(std::shared_ptr<Core::Files::IFileSide> side) { m_side = std::move(side); }

    // None: the top-level list.
    const std::optional<QString>& Folder() const { return m_folder; }
    QString FolderText() const { return m_folder.value_or(QString()); }
    QString Location() const;
    bool IsActive() const { return m_isActive; }
    void SetIsActive(bool active);
    bool IsBusy() const { return m_isBusy; }
    void SetIsBusy(bool busy);
    const std::optional<QString>& Message() const { return m_message; }
    QString MessageText() const { return m_message.value_or(QString()); }
    void SetMessage(const std::optional<QString>& message);
    bool HasMessage() const { return m_message && !m_message->isEmpty(); }
    bool IsMessageError() const { return m_isMessageError; }
    void SetIsMessageError(bool error);
    // A message line in the error style.
    void ShowError(const QString& message);
    const std::optional<QString>& UnavailableReason() const { return m_unavailableReason; }
    QString UnavailableReasonText() const { return m_unavailableReason.value_or(QString()); }
    void SetUnavailableReason(const std::optional<QString>& reason);
    bool IsAvailable() const { return !m_unavailableReason; }
    // The name the view selects at the next Loaded; none: the first row.
    const std::optional<QString>& SelectAfterLoad() const { return m_selectAfterLoad; }
    void SetSelectAfterLoad(const std::optional<QString>& name) { m_selectAfterLoad = name; }

    // Paths of the last top-level list loaded without error, folded for a
    // comparison that ignores case.
    const QSet<QString>& Roots() const { return m_roots; }
    uint32_t LoadGeneration() const { return m_generation; }

    // Lists the folder (none: the top-level list) through the side and
    // selects `select` afterwards. Nothing without a side. A failure of the
    // side propagates once the busy flag is cleared.
    QCoro::Task<void> LoadAsync(std::optional<QString> folder, std::optional<QString> select = std::nullopt);
    // The parent folder, with the folder just left selected.
    QCoro::Task<void> UpAsync();
    // A folder row opens it, the ".." row goes up, a file row does nothing.
    QCoro::Task<void> OpenAsync(FileRowPtr row);
    // Empties the pane and shows why it cannot be used; a listing on its way
    // is dropped. Folder, message and busy flag stay.
    void SetUnavailable(const std::optional<QString>& reason);

signals:
    void Loaded();

    void FolderChanged();
    void LocationChanged();
    void IsActiveChanged();
    void IsBusyChanged();
    void MessageChanged();
    void HasMessageChanged();
    void IsMessageErrorChanged();
    void UnavailableReasonChanged();
    void IsAvailableChanged();

private:
    void SetFolder(const std::optional<QString>& folder);

    const QString m_title;
    const bool m_isClient;
    RowList* m_rows = nullptr;
    std::shared_ptr<Core::Files::IFileSide> m_side;
    std::optional<QString> m_folder;
    bool m_isActive = false;
    bool m_isBusy = false;
    std::optional<QString> m_message;
    bool m_isMessageError = false;
    std::optional<QString> m_unavailableReason;
    std::optional<QString> m_selectAfterLoad;
    QSet<QString> m_roots;
    uint32_t m_generation = 0; // wraps
};

} // namespace Ostrel::App::ViewModels
