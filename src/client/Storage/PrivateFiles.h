#pragma once

#include "platform/PrivateFile.h"

#include <QString>

#include <memory>

namespace Ostrel::App::Core::Storage {

// File operations of the protected per-user stores.
class PrivateFiles {
public:
    // The folder and its parents, 0700, when missing.
    static void CreateDirectory(const QString& path);
    // A new file (failing when the name exists), 0600, for writing only.
    static std::unique_ptr<Platform::PrivateFile::NewFile> CreateNew(const QString& path);
};

} // namespace Ostrel::App::Core::Storage
