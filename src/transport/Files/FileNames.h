#pragma once

#include <QString>

namespace Ostrel::Transport {

// File names that come from the other computer, made safe to create here.
class FileNames {
public:
    // The last path component, without format characters, control and
    // reserved characters replaced, trimmed, never a device name or a hidden
    // name, at most 200 UTF-16 units and MaxBytes bytes of UTF-8, cut between
    // characters. Never empty ("fichier").
    static QString Sanitize(const QString& name);
    // The full path of folder + name, or of the first free "stem (N).ext";
    // a file, a folder or a link of that name counts as taken. Not atomic with
    // a later creation: create the file exclusively.
    static QString Unique(const QString& folder, const QString& name);

    static constexpr qsizetype MaxLength = 200;
    static constexpr qsizetype MaxExtensionLength = 20;
    // A file name on Linux is at most 255 bytes; a received name must leave
    // room for the " (9999)" that Unique may add and the ".part" of its part file.
    static constexpr qsizetype MaxNameBytes = 255;
    static constexpr qsizetype MaxBytes = MaxNameBytes - 7 - 5;
};

} // namespace Ostrel::Transport
