/*
 * Shows a file through the file manager on a D-Bus bus, or else opens its folder by URL. An
 * unconnected bus falls back at once; a failed call does so later, since neither entry point waits
 * for the answer.
 */
#include "FolderOpener.h"

#include "common/Trace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace Ostrel::App::ViewModels {

namespace {

// A file manager silent for five seconds counts as an error, which brings the fallback.
constexpr int ShowItemsTimeoutMs = 5000;

void OpenFolderOf(const QString& filePath)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        Trace(QStringLiteral("Dossier non ouvert : ") + folder.toString());
}

void ShowThrough(QDBusConnection bus, const QString& filePath)
{
    if (!bus.isConnected()) {
        OpenFolderOf(filePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ShowItemsTimeoutMs));
    // The path is copied because the lambda runs after this function has returned; the watcher has
    // no parent and must delete itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [filePath](QDBusPendingCallWatcher* done) {
        if (done->isError())
            OpenFolderOf(filePath);
        done->deleteLater();
    });
}

} // namespace

void DesktopFolderOpener::Show(const QString& filePath)
{
    ShowThrough(QDBusConnection::sessionBus(), filePath);
}

void DesktopFolderOpener::ShowOn(const QString& busAddress, const QString& filePath)
{
    // Named after the address, so a second call for the same bus reuses the connection.
    ShowThrough(
        QDBusConnection::connectToBus(busAddress, QStringLiteral("ostrel-file-manager ") + busAddress), filePath);
}

} // namespace Ostrel::App::ViewModels
