/*
 * Joins a fixed folder name to Qt's generic per-user data location, without creating the folder.
 */
#include "UserDataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace Ostrel::Client {

QString UserDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).absoluteFilePath(QStringLiteral("Ostrel"));
}

} // namespace Ostrel::Client
