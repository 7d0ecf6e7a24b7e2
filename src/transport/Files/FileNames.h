#pragma once

#include <QString>

namespace Ostrel::Transport {

// File names that come from the other computer, made safe to create here.
class FileNames {
public:
    // The last path component, without format characters, control and
    // reserved characters replaced, trimmed, never a device name or a hidden
    // name, at most 200 UTF-16 units. Never empty ("fichier").
    static QString Sanitize(const QString& name);
    // The full path of folder + name, or of the first free "stem (N).ext";
    // a file, a folder or a link of that name counts as taken. Not atomic with
    // a later creation: create the file exclusively.
    static QString Unique(const QString& folder, const QString& name);

    static constexpr qsizetype MaxLength = 200;
    static constexpr qsizetype MaxExtensionLength = 20;
};

} // namespace Ostrel::Transport
