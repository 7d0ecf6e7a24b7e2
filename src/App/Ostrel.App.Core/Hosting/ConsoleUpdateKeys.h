#pragma once

#include <QString>
#include <QStringList>

namespace Ostrel::App::Core {

// The public keys that console manifests must be signed with, embedded in
// the program (UpdateKeys.cmake). The shell reads them once and hands them
// to what checks signatures.
class ConsoleUpdateKeys {
public:
    ConsoleUpdateKeys() = delete;

    static inline const QString ResourceName = QStringLiteral(":/Ostrel.App.Core.console-update-keys.txt");

    // The embedded list; empty when the program embeds none.
    static QStringList Load();
    // A key list file: UTF-8 unless a byte-order mark says otherwise.
    static QStringList Load(const QString& path);
};

} // namespace Ostrel::App::Core
