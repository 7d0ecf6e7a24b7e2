/*
 * Keeps the process-wide language and the two cultures derived from it in one state guarded by a
 * mutex. ApplyPreference resolves a language from the stored preference and the system's list and
 * passes it to Apply, which replaces all the fields together and then raises Changed. The getters
 * for cultures return copies taken under the lock, so a caller can keep using one while another
 * thread applies a new language.
 */
#include "CurrentLanguage.h"

#include "common/Errors.h"
#include "localization/SystemLanguages.h"

#include <QLocale>

#include <mutex>

namespace Ostrel::Localization {

namespace {

struct State {
    std::mutex mutex;
    std::optional<Culture> system;
    Culture ui { QStringLiteral("en") };
    Culture formatting;
    const AppLanguage* current = &AppLanguage::English;
};

State& GetState()
{
    static State state;
    return state;
}

// The caller must already hold the mutex: this fills state.system without locking, and a
// std::mutex cannot be taken twice by one thread.
Culture CaptureSystem(State& state)
{
    if (!state.system)
        state.system = Culture::FromLocale(QLocale::system());
    return *state.system;
}

} // namespace

CurrentLanguage& CurrentLanguage::Instance()
{
    static auto* instance = new CurrentLanguage(); // lives to process exit
    return *instance;
}

const AppLanguage& CurrentLanguage::Current()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return *state.current;
}

Culture CurrentLanguage::SystemFormattingCulture()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return CaptureSystem(state);
}

Culture CurrentLanguage::UiCulture()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.ui;
}

Culture CurrentLanguage::FormattingCulture()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.formatting;
}

void CurrentLanguage::Apply(const AppLanguage* language)
{
    if (!language)
        throw ArgumentError(QStringLiteral("language"));
    State& state = GetState();
    {
        std::lock_guard lock(state.mutex);
        Culture system = CaptureSystem(state);
        Culture formatting = language->FormatCulture(&system);
        state.ui = Culture(language->Code());
        state.formatting = formatting;
        // Only the pointer is kept, and Current hands out a reference after unlocking, so the
        // language object must outlive its use here.
        state.current = language;
        QLocale::setDefault(formatting.Locale());
    }
    // Emitted after the lock is released: directly connected slots run inside this call and may
    // ask for UiCulture, which would deadlock on the same mutex.
    emit Instance().Changed();
}

const AppLanguage& CurrentLanguage::ApplyPreference(const std::optional<QString>& preference)
{
    QStringList tags = SystemLanguages::Preferred();
    const AppLanguage& language = AppLanguage::Resolve(preference, &tags);
    Apply(&language);
    return language;
}

void CurrentLanguage::SetSystemFormattingCultureForTesting(const Culture& culture)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.system = culture;
}

} // namespace Ostrel::Localization
