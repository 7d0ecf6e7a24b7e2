/*
 * Stores the sign-in state, turning an absent e-mail into a null string, and replaces the
 * information line on request.
 */
#include "LoginViewModel.h"

namespace Ostrel::App::ViewModels {

LoginViewModel::LoginViewModel(Navigator* navigator, std::optional<QString> email,
                               std::optional<QString> information, QObject* parent)
    : ViewModelBase(parent)
    , m_navigator(navigator)
    , m_email(email.value_or(QString()))
    , m_information(std::move(information))
{
}

void LoginViewModel::SetInformationMessage(std::optional<QString> information)
{
    // HasInformation is computed from this value, so it is announced too.
    SetProperty(m_information, std::move(information), "InformationMessage", { "HasInformation" });
}

} // namespace Ostrel::App::ViewModels
