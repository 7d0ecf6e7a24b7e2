/*
 * Owns an open package file: disposal closes it, deletes it, then removes its emptied folder.
 */
#include "VerifiedMsi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace Ostrel::App::Core {

VerifiedMsi::VerifiedMsi(int descriptor, QString version, QString path)
    : m_descriptor(descriptor)
    , m_version(std::move(version))
    , m_path(std::move(path))
{
}

VerifiedMsi::~VerifiedMsi()
{
    Dispose();
}

void VerifiedMsi::Dispose()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    // Makes a second Dispose, such as the destructor's after an explicit one, return without
    // touching the path again.
    m_descriptor = -1;
    QFile::remove(m_path);
    const QString folder = QFileInfo(m_path).absolutePath();
    // rmdir removes only an empty folder.
    ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace Ostrel::App::Core
