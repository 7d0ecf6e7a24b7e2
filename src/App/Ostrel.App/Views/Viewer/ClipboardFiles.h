#pragma once

#include "ClipboardFileCopy.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

class QClipboard;
class QMimeData;

namespace Ostrel::App::Views {

// Files of the local clipboard as local file URLs, written for file managers
// as text/uri-list and "x-special/gnome-copied-files". Failures pass to the
// caller.
class ClipboardFiles {
public:
    static constexpr const char* GnomeFormat = "x-special/gnome-copied-files";

    // None when no entry has a local path. Once the copy is not shareable,
    // no further length is read.
    static QCoro::Task<std::optional<ClipboardFileCopy>> ReadAsync(QClipboard* clipboard);
    static std::optional<ClipboardFileCopy> Read(const QMimeData* data);
    // Every file still found at the paths; whether at least one was put.
    static QCoro::Task<bool> WritePathsAsync(QClipboard* clipboard, QStringList paths);
};

} // namespace Ostrel::App::Views
