/*
 * Forwards directory and file creation to Platform::PrivateFile; the caller owns the returned
 * NewFile.
 */
#include "PrivateFiles.h"

namespace Ostrel::App::Core::Storage {

void PrivateFiles::CreateDirectory(const QString& path)
{
    Platform::PrivateFile::CreateDirectory(path);
}

std::unique_ptr<Platform::PrivateFile::NewFile> PrivateFiles::CreateNew(const QString& path)
{
    return std::make_unique<Platform::PrivateFile::NewFile>(path);
}

} // namespace Ostrel::App::Core::Storage
