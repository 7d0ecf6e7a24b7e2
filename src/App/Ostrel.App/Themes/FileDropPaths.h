#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Ostrel::App::Themes {

// The local paths of dropped file URLs, for the kit's FileDropArea:
//     onDropped: (drop) => paths = FileDropPaths.localPaths(drop.urls)
class FileDropPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // True when there is at least one URL and every one is a local file.
    static bool AllLocal(const QList<QUrl>& urls);
    // The local path of each local file URL, in order; other URLs are left out.
    static QStringList LocalPaths(const QList<QUrl>& urls);

    Q_INVOKABLE bool allLocal(const QVariant& urls) const { return AllLocal(ToUrls(urls)); }
    Q_INVOKABLE QStringList localPaths(const QVariant& urls) const { return LocalPaths(ToUrls(urls)); }

private:
    static QList<QUrl> ToUrls(const QVariant& urls);
};

} // namespace Ostrel::App::Themes
