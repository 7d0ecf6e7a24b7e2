#pragma once

#include <QString>

#include <functional>

namespace Ostrel::App::ViewModels {

// Shows a file in its folder for the technician. Given only the full path of
// an existing regular file.
using FolderOpener = std::function<void(const QString& filePath)>;

class DesktopFolderOpener {
public:
    // Asks the desktop's file manager over D-Bus to show the file selected
    // (org.freedesktop.FileManager1.ShowItems); where none answers, opens the
    // file's folder through the desktop's URL handler. Never a shell or a
    // command line of ours.
    static void Show(const QString& filePath);
    // The same through the bus at that address (a private bus in tests).
    static void ShowOn(const QString& busAddress, const QString& filePath);
};

} // namespace Ostrel::App::ViewModels
