/*
 * Sorts dropped URLs into local files and others, after bringing what QML passes into a plain URL
 * list. A URL counts as local only when it has the file scheme and names no host.
 */
#include "App/Ostrel.App/Themes/FileDropPaths.h"

#include <QJSValue>

namespace Ostrel::App::Themes {

bool FileDropPaths::AllLocal(const QList<QUrl>& urls)
{
    // An empty drop is refused; the loop alone would accept it.
    if (urls.isEmpty())
        return false;
    for (const auto& url : urls) {
        // a file URL naming another host is not a local file here
        if (!url.isLocalFile() || !url.host().isEmpty())
            return false;
    }
    return true;
}

QStringList FileDropPaths::LocalPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const auto& url : urls) {
        if (url.isLocalFile() && url.host().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QList<QUrl> FileDropPaths::ToUrls(const QVariant& urls)
{
    QVariant value = urls;
    // A JavaScript array comes wrapped and is unwrapped first; a ready URL list is then returned
    // as it is, and other lists are converted item by item.
    if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    QList<QUrl> list;
    if (value.metaType() == QMetaType::fromType<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    for (const auto& item : value.toList())
        list.append(item.toUrl());
    return list;
}

} // namespace Ostrel::App::Themes
