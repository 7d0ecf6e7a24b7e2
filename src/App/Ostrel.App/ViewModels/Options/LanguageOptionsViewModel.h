#pragma once

#include "App/Ostrel.App.Core/Shell/ConsoleLanguage.h"
#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "localization/AppLanguage.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace Ostrel::App::ViewModels {

// An entry of the language picker: one of the four languages, or none for
// the system's language.
struct LanguageChoice {
    const Localization::AppLanguage* Language = nullptr;
    QString Label;

    bool operator==(const LanguageChoice&) const = default;
};

// The language page of the options: the system's language or one of the
// four. A change is saved on this computer and, without waiting, in the
// technician's account; it takes effect at the next start, which the page
// offers (RestartCommand) when the choice changes the language in effect
// and the can-restart test allows it. UI thread only.
//
// A view binds the picker to SelectedIndex, as the audio page's pickers are
// bound (the kit's ComboBox selectedIndex/picked).
class LanguageOptionsViewModel : public PageViewModel {
    Q_OBJECT
    // Roles "Label" and "Code" (null for the system choice).
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Choices READ ChoicesModel CONSTANT)
    // -1 for none; a write out of range is ignored.
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY SelectedChoiceChanged)
    Q_PROPERTY(bool RestartNeeded READ RestartNeeded NOTIFY RestartNeededChanged)
    Q_PROPERTY(Ostrel::App::ViewModels::RelayCommand* RestartCommand READ RestartCommand CONSTANT)
public:
    // Stores the language code ("en", "fr", "de", "it"; none for the
    // system's) in the technician's account.
    using SaveToAccount = std::function<QCoro::Task<void>(std::optional<QString> code)>;
    using ChoiceList = RowListModel<LanguageChoice, QString>;

    // language: the console's (AppServices::Language()); a null one is refused.
    // canRestart: whether restarting is allowed now (no agent connected);
    // restart: restarts the console (AppRestart::Now).
    LanguageOptionsViewModel(Core::ConsoleLanguage* language, SaveToAccount saveToAccount,
        std::function<bool()> canRestart, std::function<void()> restart, QObject* parent = nullptr);

    const QList<LanguageChoice>& Choices() const { return m_choices->Rows(); }
    ValueListModel* ChoicesModel() const { return m_choices; }

    const std::optional<LanguageChoice>& SelectedChoice() const { return m_selected; }
    void SetSelectedChoice(std::optional<LanguageChoice> choice);
    int SelectedIndex() const;
    void SetSelectedIndex(int index);

    bool RestartNeeded() const { return m_restartNeeded; }
    RelayCommand* RestartCommand();
    bool CanRestart() const;

    bool IsLoading() const { return m_loading; }

    // Awaits the account's save; a failure of the server layer leaves one
    // trace line (the choice stays saved here), any other stays in the task.
    QCoro::Task<void> SaveToAccountAsync(std::optional<QString> code);

signals:
    void SelectedChoiceChanged();
    void RestartNeededChanged();

private:
    void Save();
    void Restart();

    Core::ConsoleLanguage* m_language = nullptr;
    SaveToAccount m_saveToAccount;
    std::function<bool()> m_canRestart;
    std::function<void()> m_restart;
    ChoiceList* m_choices = nullptr;
    std::optional<LanguageChoice> m_selected;
    bool m_restartNeeded = false;
    RelayCommand* m_restartCommand = nullptr;
    bool m_loading = false;
};

} // namespace Ostrel::App::ViewModels
