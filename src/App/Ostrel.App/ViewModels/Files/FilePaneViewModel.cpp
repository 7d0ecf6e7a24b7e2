/*
 * Lists one folder of a side at a time and turns its entries into rows for the view. Going up and
 * opening a folder row both end in LoadAsync, which awaits the side, then publishes folder,
 * selection and rows before it emits Loaded. A generation counter, advanced by each load and by
 * SetUnavailable, tells a resumed listing whether it is still current. Top-level paths are
 * remembered so that going up from one of them leads back to the top-level list.
 */
#include "FilePaneViewModel.h"

#include "App/Ostrel.App.Core/Files/SidePaths.h"
#include "App/Ostrel.App.Core/Presentation/ClientPaths.h"
#include "App/Ostrel.App/Texts/FilesTexts.h"
#include "localization/ReceivedTexts.h"

#include <QPointer>

namespace Ostrel::App::ViewModels {

using Core::Files::SidePaths;
using Core::Presentation::ClientPaths;
using Texts::FilesTexts;
using Transport::FolderListing;

namespace {

QString Folded(const QString& path)
{
    return path.toCaseFolded();
}

} // namespace

FilePaneViewModel::FilePaneViewModel(QString title, bool isClient, QObject* parent)
    : ViewModelBase(parent)
    , m_title(std::move(title))
    , m_isClient(isClient)
{
    m_rows = new RowList([](const FileRowPtr& row) { return row.get(); },
        {
            { "name", [](const FileRowPtr& row) { return QVariant(row->Name()); } },
            { "icon", [](const FileRowPtr& row) { return QVariant(row->Icon()); } },
            { "sizeLabel", [](const FileRowPtr& row) { return QVariant(row->SizeLabel()); } },
            { "modifiedLabel", [](const FileRowPtr& row) { return QVariant(row->ModifiedLabel()); } },
            { "isParent", [](const FileRowPtr& row) { return QVariant(row->IsParent()); } },
            { "isFile", [](const FileRowPtr& row) { return QVariant(row->Entry() && row->Entry()->IsFile); } },
            { "path", [](const FileRowPtr& row) { return QVariant(row->Entry() ? row->Entry()->Path : QString()); } },
        },
        this);
}

QString FilePaneViewModel::Location() const
{
    if (m_folder)
        return *m_folder;
    return m_isClient ? FilesTexts::ClientLocations() : FilesTexts::MyLocations();
}

void FilePaneViewModel::SetFolder(const std::optional<QString>& folder)
{
    SetProperty(m_folder, folder, "Folder", { "Location" }, {});
}

void FilePaneViewModel::SetIsActive(bool active)
{
    SetProperty(m_isActive, active, "IsActive");
}

void FilePaneViewModel::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, "IsBusy");
}

void FilePaneViewModel::SetMessage(const std::optional<QString>& message)
{
    SetProperty(m_message, message, "Message", { "HasMessage" }, {});
}

void FilePaneViewModel::SetIsMessageError(bool error)
{
    SetProperty(m_isMessageError, error, "IsMessageError");
}

void FilePaneViewModel::ShowError(const QString& message)
{
    SetMessage(message);
    SetIsMessageError(true);
}

void FilePaneViewModel::SetUnavailableReason(const std::optional<QString>& reason)
{
    SetProperty(m_unavailableReason, reason, "UnavailableReason", { "IsAvailable" }, {});
}

QCoro::Task<void> FilePaneViewModel::LoadAsync(std::optional<QString> folder, std::optional<QString> select)
{
    if (!m_side)
        co_return;
    // This copy keeps the side alive across the await, even if SetSide or SetUnavailable drops the
    // pane's own reference meanwhile.
    const std::shared_ptr<Core::Files::IFileSide> side = m_side;
    // The number is compared for equality alone, so order and wrapping do not matter: if load 5
    // starts while load 4 waits, load 4 resumes, finds 5 and leaves the pane alone.
    const uint32_t generation = ++m_generation;
    SetIsBusy(true);
    SetMessage(std::nullopt);
    SetIsMessageError(false);

    const QPointer<FilePaneViewModel> self(this);
    FolderListing listing;
    try {
        listing = co_await side->ListAsync(folder, {});
    } catch (...) {
        // A superseded load must not clear the flag, which may now belong to a newer load.
        if (self && m_generation == generation)
            SetIsBusy(false);
        throw;
    }
    // The pane may be gone after the await, so self is tested before any member is read.
    if (!self || m_generation != generation)
        co_return;

    // A listing error replaces just the message; the previous folder, rows and roots stay.
    if (listing.Error) {
        ShowError(Localization::ReceivedTexts::Render(*listing.Error));
    } else {
        SetFolder(listing.Folder ? listing.Folder : folder);
        if (!folder) {
            m_roots.clear();
            for (const Contracts::Files::FolderEntry& entry : listing.Entries)
                m_roots.insert(Folded(entry.Path));
        }
        m_selectAfterLoad = select;
        QList<FileRowPtr> rows;
        rows.reserve(listing.Entries.size() + 1);
        if (m_folder)
            rows.append(FileRowViewModel::Parent());
        for (Contracts::Files::FolderEntry& entry : listing.Entries)
            rows.append(std::make_shared<const FileRowViewModel>(std::move(entry)));
        m_rows->Update(std::move(rows));
        // The loop above moved out the elements but not the list itself, so isEmpty still tells
        // whether the side returned anything.
        if (listing.Entries.isEmpty() && m_folder) {
            SetMessage(FilesTexts::EmptyFolder());
            SetIsMessageError(false);
        }
        emit Loaded();
    }
    // Slots of Loaded can start another load or delete the pane, so both conditions are tested
    // again.
    if (self && m_generation == generation)
        SetIsBusy(false);
}

QCoro::Task<void> FilePaneViewModel::UpAsync()
{
    if (!m_folder)
        co_return;
    const QString folder = *m_folder;
    // A root has no parent to list, whatever its path looks like: with "c:\" among the folded
    // roots, going up from "C:\" passes none and loads the top-level list.
    const std::optional<QString> parent
        = m_roots.contains(Folded(folder)) ? std::nullopt : ClientPaths::Parent(folder);
    std::optional<QString> select = SidePaths::NameOf(folder);
    co_await LoadAsync(parent, std::move(select));
}

QCoro::Task<void> FilePaneViewModel::OpenAsync(FileRowPtr row)
{
    if (!row)
        co_return;
    if (row->IsParent()) {
        co_await UpAsync();
        co_return;
    }
    if (row->IsFolder())
    {
        std::optional<QString> path = row->Entry()->Path;
        co_await LoadAsync(std::move(path), std::nullopt);
    }
}

void FilePaneViewModel::SetUnavailable(const std::optional<QString>& reason)
{
    m_side.reset();
    SetUnavailableReason(reason);
    m_rows->Update({});
    // A listing still awaited now holds an older number and is dropped when it resumes.
    ++m_generation;
}

} // namespace Ostrel::App::ViewModels
