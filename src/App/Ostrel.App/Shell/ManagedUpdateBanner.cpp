/*
 * Derives a code from the updater's status, the running version and the UTC time, and turns it
 * into the window's notice, once at start and then on each timer tick. The last text written is
 * remembered, which is how a refresh tells its own notice from one set elsewhere.
 */
#include "ManagedUpdateBanner.h"

#include "App/Ostrel.App.Core/Hosting/ConsoleInstallation.h"
#include "App/Ostrel.App/Texts/ShellTexts.h"
#include "client/ClientInfo.h"
#include "localization/CompositeFormat.h"

namespace Ostrel::App {

using Core::ConsoleInstallation;

std::unique_ptr<ManagedUpdateBanner> ManagedUpdateBanner::Start(ViewModels::MainWindowViewModel* window)
{
    if (!ConsoleInstallation::IsMachineWide())
        return nullptr;
    std::unique_ptr<ManagedUpdateBanner> banner(new ManagedUpdateBanner(window));
    banner->m_timer.start();
    banner->Refresh();
    return banner;
}

ManagedUpdateBanner::ManagedUpdateBanner(ViewModels::MainWindowViewModel* window)
    : m_window(window)
{
    m_timer.setInterval(Interval);
    connect(&m_timer, &QTimer::timeout, this, &ManagedUpdateBanner::Refresh);
}

ManagedUpdateBanner::~ManagedUpdateBanner()
{
    Dispose();
}

void ManagedUpdateBanner::Dispose()
{
    m_timer.stop();
}

bool ManagedUpdateBanner::IsInstalling()
{
    // Code 4 has no case in Refresh, so an installation under way shows no banner text.
    return ConsoleInstallation::Classify(ConsoleInstallation::ReadUpdaterStatus(), Client::ClientInfo::CurrentVersion(),
               QDateTime::currentDateTimeUtc())
        == 4;
}

void ManagedUpdateBanner::Refresh()
{
    if (!m_window)
        return;
    const auto status = ConsoleInstallation::ReadUpdaterStatus();
    const int code
        = ConsoleInstallation::Classify(status, Client::ClientInfo::CurrentVersion(), QDateTime::currentDateTimeUtc());
    std::optional<QString> format;
    switch (code) {
    case 1:
        format = Texts::ShellTexts::ManagedUpdateReady();
        break;
    case 2:
        format = Texts::ShellTexts::ManagedUpdateByAdministrator();
        break;
    case 3:
        format = Texts::ShellTexts::ManagedUpdateFailed();
        break;
    default:
        break;
    }
    std::optional<QString> text;
    if (format) {
        // A missing status or version is formatted as an empty string; when formatting gives no
        // value, the raw format is shown.
        const QString version = status ? status->Version.value_or(QString()) : QString();
        text = Localization::CompositeFormat(*format, { version }).value_or(*format);
    }
    // If the banner wrote "A" and the notice is now "B", this returns and m_lastText stays "A". If
    // it is still "A" and the code no longer has a text, the notice is cleared.
    const auto& current = m_window->Notice();
    if (current && !current->isEmpty() && (!m_lastText || *current != *m_lastText))
        return;
    m_window->SetNotice(text);
    m_lastText = text;
}

} // namespace Ostrel::App
