/*
 * Reads the stored language, applies it at start and works out whether another choice would alter
 * the next run. Start is the one place that changes the current language; Adopt and Save touch
 * only the file. The mutex guards the current-language pointer, not the file.
 */
#include "ConsoleLanguage.h"

#include "client/ServerHttp.h"
#include "client/Stores/UserDataFolder.h"
#include "common/Trace.h"
#include "localization/CurrentLanguage.h"
#include "localization/LanguagePreference.h"
#include "localization/SystemLanguages.h"

#include <system_error>

namespace Ostrel::App::Core {

using Localization::AppLanguage;

namespace {

// Reads the file anew on each call; null means that no known language is stored.
const AppLanguage* StoredChoice(const QString& path)
{
    return AppLanguage::FromTag(Localization::LanguagePreference::Read(path));
}

} // namespace

ConsoleLanguage::ConsoleLanguage(QString filePath)
    : m_filePath(std::move(filePath))
{
}

ConsoleLanguage& ConsoleLanguage::Instance()
{
    static ConsoleLanguage instance;
    return instance;
}

QString ConsoleLanguage::DefaultFilePath()
{
    return Client::UserDataFolder() + QStringLiteral("/language");
}

const AppLanguage& ConsoleLanguage::Current() const
{
    std::lock_guard lock(m_lock);
    return *m_current;
}

const AppLanguage& ConsoleLanguage::Start()
{
    const AppLanguage* stored = StoredChoice(m_filePath);
    const AppLanguage& applied
        = Localization::CurrentLanguage::ApplyPreference(stored ? std::optional<QString>(stored->Code()) : std::nullopt);
    {
        // Held only for the pointer. The mutex is not recursive, so code holding it must not call
        // Current or WillChange.
        std::lock_guard lock(m_lock);
        m_current = &applied;
    }
    Client::ServerHttp::SetDisplayLanguage(applied.Code());
    return applied;
}

bool ConsoleLanguage::Adopt(const std::optional<QString>& tag)
{
    if (StoredChoice(m_filePath))
        return false;
    const AppLanguage* language = AppLanguage::FromTag(tag);
    if (!language)
        return false;
    // Stored even when it matches the running language; the result then only tells whether a
    // restart would make a difference.
    Save(language);
    return WillChange(language);
}

bool ConsoleLanguage::WillChange(const AppLanguage* choice) const
{
    const QStringList system = Localization::SystemLanguages::Preferred();
    const AppLanguage& resolved
        = AppLanguage::Resolve(choice ? std::optional<QString>(choice->Code()) : std::nullopt, &system);
    // Languages are compared by address, not by code, so this relies on one shared object per
    // language.
    return &resolved != &Current();
}

void ConsoleLanguage::Save(const AppLanguage* choice)
{
    try {
        Localization::LanguagePreference::Write(m_filePath, choice);
    } catch (const std::system_error& e) {
        Trace(QStringLiteral("Langue non enregistrée : "), e);
    }
}

} // namespace Ostrel::App::Core
