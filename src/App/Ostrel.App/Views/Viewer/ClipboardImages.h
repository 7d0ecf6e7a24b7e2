#pragma once

#include <QByteArray>

#include <QCoroTask>

#include <optional>

class QClipboard;

namespace Ostrel::App::Views {

// Pictures of the local clipboard as PNG bytes. Failures pass to the caller.
class ClipboardImages {
public:
    // None without a picture; no size limit here, the sender checks.
    static QCoro::Task<std::optional<QByteArray>> ReadPngAsync(QClipboard* clipboard);
    // False, the clipboard untouched, for bytes the customer could not have sent.
    static QCoro::Task<bool> WritePngAsync(QClipboard* clipboard, QByteArray png);
};

} // namespace Ostrel::App::Views
