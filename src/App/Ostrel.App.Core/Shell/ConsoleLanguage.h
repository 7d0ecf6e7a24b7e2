#pragma once

#include "localization/AppLanguage.h"

#include <QString>

#include <mutex>
#include <optional>

namespace Ostrel::App::Core {

// The console's language: the technician's stored choice and the language
// this run speaks. A new choice takes effect at the next start.
class ConsoleLanguage {
public:
    explicit ConsoleLanguage(QString filePath = DefaultFilePath());

    // The process-wide instance, on the default file.
    static ConsoleLanguage& Instance();
    // "language" in the per-user folder; nothing is created here.
    static QString DefaultFilePath();

    const QString& FilePath() const { return m_filePath; }
    // English until Start has run.
    const Localization::AppLanguage& Current() const;

    // Applies the stored choice to the process and to what the server is told.
    const Localization::AppLanguage& Start();
    // Stores the account's language when the technician never chose one;
    // true when that gives another language at the next start.
    bool Adopt(const std::optional<QString>& tag);
    // Whether the choice (none: follow the system) would change the language.
    bool WillChange(const Localization::AppLanguage* choice) const;
    // None removes the file, so that the console follows the system again.
    void Save(const Localization::AppLanguage* choice);

private:
    QString m_filePath;
    mutable std::mutex m_lock;
    const Localization::AppLanguage* m_current = &Localization::AppLanguage::English;
};

} // namespace Ostrel::App::Core
