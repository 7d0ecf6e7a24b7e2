#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Ostrel::App::Core {

// The public keys that console manifests must be signed with, embedded in
// the program (UpdateKeys.cmake) and read once.
class ConsoleUpdateKeys {
public:
    ConsoleUpdateKeys() = delete;

    static inline const QString ResourceName = QStringLiteral(":/Ostrel.App.Core.console-update-keys.txt");

    // The embedded list; empty when the program embeds none.
    static QStringList Load();
    // A key list file: UTF-8 unless a byte-order mark says otherwise.
    static QStringList Load(const QString& path);
    // Load() of the first call; the same list for the whole run.
    static QStringList All();
    // Replaces the list of All() (none: read the embedded one again); for tests.
    static void UseForTests(std::optional<QStringList> keys);
};

} // namespace Ostrel::App::Core
