/*
 * Keeps one device tab in step with the server's list and supplies the text of its delete button,
 * which depends on whether the delete confirmation is armed. Update takes over an entry of a
 * listing; count and selection are set separately by the page.
 */
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabViewModel.h"

#include "App/Ostrel.App/Texts/DevicesTexts.h"
#include "App/Ostrel.App/ViewModels/Confirmation.h"

namespace Ostrel::App::ViewModels {

using Texts::DevicesTexts;

DeviceTabViewModel::DeviceTabViewModel(std::optional<QUuid> id, QString name, const TimeSource& time, QObject* parent)
    : ObservableObject(parent)
    , m_id(std::move(id))
    , m_name(name)
    , m_editName(std::move(name))
    , m_deleteConfirmation(new Confirmation(time, this))
{
    // DeleteLabel has no field of its own, so a change in the confirmation announces it again.
    connect(
        m_deleteConfirmation, &ObservableObject::PropertyChanged, this, [this] { OnPropertyChanged("DeleteLabel"); });
}

DeviceTabViewModel::~DeviceTabViewModel() = default;

void DeviceTabViewModel::SetEditName(const QString& name)
{
    SetProperty(m_editName, name, "EditName");
}

void DeviceTabViewModel::SetCount(int count)
{
    SetProperty(m_count, count, "Count");
}

void DeviceTabViewModel::SetSelected(bool selected)
{
    SetProperty(m_selected, selected, "IsSelected");
}

QString DeviceTabViewModel::DeleteLabel() const
{
    return m_deleteConfirmation->IsArmed() ? DevicesTexts::ConfirmDeleteTab() : DevicesTexts::DeleteTab();
}

void DeviceTabViewModel::Update(const Contracts::App::DeviceTabDto& dto, int tabCount)
{
    // A name that stays leaves a rename the technician is typing alone.
    if (SetProperty(m_name, dto.Name, "Name"))
        SetEditName(dto.Name);
    m_position = dto.Position;
    QSet<QUuid> ids;
    if (dto.DeviceIds)
        ids = QSet<QUuid>(dto.DeviceIds->begin(), dto.DeviceIds->end());
    m_deviceIds = std::move(ids);
    // Positions count from 0: of 3 tabs, the one at 0 can only move right and the one at 2 only
    // left; a single tab can't move.
    SetProperty(m_canMoveLeft, dto.Position > 0, "CanMoveLeft");
    SetProperty(m_canMoveRight, dto.Position < tabCount - 1, "CanMoveRight");
}

} // namespace Ostrel::App::ViewModels
