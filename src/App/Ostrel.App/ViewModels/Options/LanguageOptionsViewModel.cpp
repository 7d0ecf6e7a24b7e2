/*
 * Offers the system language and the known ones, and carries a choice to the local preference, the
 * restart state and the account. SetSelectedChoice is the way in for the picker as for the
 * constructor, and calls Save, which writes locally first and then sends the code without waiting
 * for the outcome. A null language pointer stands for the system choice throughout and reaches the
 * account as a missing code.
 */
#include "LanguageOptionsViewModel.h"

#include "App/Ostrel.App/Texts/OptionsTexts.h"
#include "client/ServerFailures.h"
#include "common/Errors.h"
#include "common/Trace.h"
#include "localization/LanguagePreference.h"

namespace Ostrel::App::ViewModels {

using Localization::AppLanguage;

namespace {

std::optional<QString> CodeOf(const AppLanguage* language)
{
    return language ? std::optional<QString>(language->Code()) : std::nullopt;
}

} // namespace

LanguageOptionsViewModel::LanguageOptionsViewModel(Core::ConsoleLanguage* language, SaveToAccount saveToAccount,
    std::function<bool()> canRestart, std::function<void()> restart, QObject* parent)
    : PageViewModel(parent)
    , m_language(language)
    , m_saveToAccount(std::move(saveToAccount))
    , m_canRestart(std::move(canRestart))
    , m_restart(std::move(restart))
{
    if (!m_language)
        throw ArgumentError(QStringLiteral("language"));
    m_choices = new ChoiceList([](const LanguageChoice& choice) { return CodeOf(choice.Language).value_or(QString()); },
        { { "Label", [](const LanguageChoice& choice) { return QVariant(choice.Label); } },
            { "Code",
                [](const LanguageChoice& choice) {
                    return choice.Language ? QVariant(choice.Language->Code()) : QVariant();
                } } },
        this);
    // The system choice comes first, so the picker's index 0 has no language and the languages
    // follow from 1.
    QList<LanguageChoice> choices { { nullptr, Texts::OptionsTexts::SystemLanguage() } };
    for (const AppLanguage* each : AppLanguage::All())
        choices.append({ each, each->NativeName() });
    m_choices->Reset(std::move(choices));

    // A missing, unreadable or unknown preference is the system choice.
    const AppLanguage* stored = AppLanguage::FromTag(Localization::LanguagePreference::Read(m_language->FilePath()));
    // Selecting the stored language must not write it back or send it to the account.
    m_loading = true;
    // Languages match by pointer, so FromTag has to return the same objects that All lists.
    for (const LanguageChoice& choice : Choices())
        if (choice.Language == stored)
            SetSelectedChoice(choice);
    m_loading = false;
}

int LanguageOptionsViewModel::SelectedIndex() const
{
    return m_selected ? static_cast<int>(Choices().indexOf(*m_selected)) : -1;
}

void LanguageOptionsViewModel::SetSelectedIndex(int index)
{
    if (index >= 0 && index < Choices().size())
        SetSelectedChoice(Choices()[index]);
}

void LanguageOptionsViewModel::SetSelectedChoice(std::optional<LanguageChoice> choice)
{
    if (choice == m_selected)
        return;
    OnPropertyChanging("SelectedChoice");
    m_selected = std::move(choice);
    // Comes before the changed notice, so a listener that reads RestartNeeded then gets the answer
    // for the new choice.
    Save();
    OnPropertyChanged("SelectedChoice");
    emit SelectedChoiceChanged();
}

void LanguageOptionsViewModel::Save()
{
    if (m_loading || !m_selected)
        return;
    const AppLanguage* language = m_selected->Language;
    m_language->Save(language);
    // Notifies only when the answer flips; moving between two languages that both need a restart
    // raises nothing here.
    SetProperty(m_restartNeeded, m_language->WillChange(language), "RestartNeeded");
    RestartCommand()->NotifyCanExecuteChanged();
    Launch(SaveToAccountAsync(CodeOf(language)));
}

RelayCommand* LanguageOptionsViewModel::RestartCommand()
{
    return Command(m_restartCommand, &LanguageOptionsViewModel::Restart,
        [this](const QVariant&) { return CanRestart(); });
}

bool LanguageOptionsViewModel::CanRestart() const
{
    // Without a callback a restart counts as impossible, and the command's condition is false.
    return m_canRestart && m_canRestart();
}

void LanguageOptionsViewModel::Restart()
{
    if (CanRestart() && m_restart)
        m_restart();
}

QCoro::Task<void> LanguageOptionsViewModel::SaveToAccountAsync(std::optional<QString> code)
{
    if (!m_saveToAccount)
        co_return;
    // The local preference is already written, so a server failure is only traced and the choice
    // stands; other exceptions leave through the task.
    try {
        co_await m_saveToAccount(std::move(code));
    } catch (const Client::ServerFailure& failure) {
        Trace(QStringLiteral("Langue non enregistrée dans le compte : "), failure);
    }
}

} // namespace Ostrel::App::ViewModels
