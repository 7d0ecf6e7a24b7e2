#pragma once

#include <QString>

namespace Ostrel::App::Core::Links {

// What a file link asks the agent to carry besides files.
enum class FileLinkMedia {
    VoiceAndCamera = 0,
    Voice = 1,
    FilesOnly = 2,
};

// "VoiceAndCamera", "Voice" or "FilesOnly".
QString FileLinkMediaName(FileLinkMedia media);

// The level to ask for after a refusal when no connection has opened yet:
// one lower, and from files only back to voice and camera.
FileLinkMedia NextLowerMedia(FileLinkMedia media);

} // namespace Ostrel::App::Core::Links
