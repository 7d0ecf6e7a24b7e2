/*
 * Passes a tick of the check box on to the filing callback.
 */
#include "App/Ostrel.App/ViewModels/Devices/DeviceTabChoice.h"

namespace Ostrel::App::ViewModels {

DeviceTabChoice::DeviceTabChoice(QString name, QUuid tabId, QUuid deviceId, FilingCallback filing, QObject* parent)
    : ObservableObject(parent)
    , m_name(std::move(name))
    , m_tabId(tabId)
    , m_deviceId(deviceId)
    , m_filing(std::move(filing))
{
}

void DeviceTabChoice::SetIsChecked(bool checked)
{
    if (m_checked == checked)
        return;
    OnPropertyChanging("IsChecked");
    m_checked = checked;
    // m_checked already holds the new value here, so a callback that reads IsChecked sees what it
    // has to file.
    if (m_ready && m_filing)
        m_filing(*this, checked);
    OnPropertyChanged("IsChecked");
}

} // namespace Ostrel::App::ViewModels
