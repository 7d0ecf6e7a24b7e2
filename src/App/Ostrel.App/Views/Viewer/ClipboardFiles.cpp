/*
 * Converts between clipboard data and lists of local files. Reading gathers the paths and judges
 * whether the whole set may be shared; writing offers the files that exist in two formats.
 */
#include "ClipboardFiles.h"

#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace Ostrel::App::Views {

std::optional<ClipboardFileCopy> ClipboardFiles::Read(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return std::nullopt;
    ClipboardFileCopy copy;
    // Once false this stays false: later paths are still listed, but their files are no longer
    // examined.
    bool shareable = urls.size() <= ClipboardFileCopy::MaxFiles;
    qint64 total = 0;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            shareable = false;
            continue;
        }
        const QString path = url.toLocalFile();
        copy.Paths.append(path);
        if (!shareable)
            continue;
        const QFileInfo info(path);
        // A link is shared as what it points to, as a file manager would.
        if (info.isFile())
            total += info.size();
        else
            shareable = false;
    }
    // Links to web pages alone do not count as files.
    if (copy.Paths.isEmpty())
        return std::nullopt;
    // The limit is inclusive: exactly 268,435,456 bytes still passes.
    copy.Shareable = shareable && total <= ClipboardFileCopy::MaxBytes;
    return copy;
}

QCoro::Task<std::optional<ClipboardFileCopy>> ClipboardFiles::ReadAsync(QClipboard* clipboard)
{
    co_return clipboard ? Read(clipboard->mimeData()) : std::nullopt;
}

QCoro::Task<bool> ClipboardFiles::WritePathsAsync(QClipboard* clipboard, QStringList paths)
{
    if (!clipboard)
        co_return false;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.exists())
            urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // Returning here leaves the clipboard's present content untouched.
    if (urls.isEmpty())
        co_return false;
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The word copy, then one encoded URL a line without a final line break: two files make three
    // lines.
    QByteArray gnome("copy");
    for (const QUrl& url : urls)
        gnome += '\n' + url.toEncoded();
    data->setData(QString::fromLatin1(GnomeFormat), gnome);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    co_return true;
}

} // namespace Ostrel::App::Views
