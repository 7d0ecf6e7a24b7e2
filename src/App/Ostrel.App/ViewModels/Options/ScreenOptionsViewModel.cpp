/*
 * Loads the screen options once and writes them back on each change of the setting, with m_loading
 * holding back the save during construction.
 */
#include "ScreenOptionsViewModel.h"

#include "common/Errors.h"

namespace Ostrel::App::ViewModels {

ScreenOptionsViewModel::ScreenOptionsViewModel(std::shared_ptr<const Client::ScreenOptionsStore> store, QObject* parent)
    : PageViewModel(parent)
    , m_store(std::move(store))
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    m_options = m_store->Load();
    m_loading = true;
    // A stored true goes through the setter and notifies without saving; a stored false equals the
    // field's initial value and returns at once.
    SetWindowPerSupport(m_options.WindowPerSupport);
    m_loading = false;
}

void ScreenOptionsViewModel::SetWindowPerSupport(bool on)
{
    if (on == m_windowPerSupport)
        return;
    OnPropertyChanging("WindowPerSupport");
    m_windowPerSupport = on;
    if (!m_loading) {
        m_options.WindowPerSupport = on;
        m_store->Save(m_options);
    }
    OnPropertyChanged("WindowPerSupport");
}

} // namespace Ostrel::App::ViewModels
