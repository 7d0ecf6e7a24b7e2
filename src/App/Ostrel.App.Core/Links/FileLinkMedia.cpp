/*
 * Maps the media levels to their names and steps down one level at a time, wrapping from files
 * only to the top so that repeated calls cycle through all three.
 */
#include "FileLinkMedia.h"

namespace Ostrel::App::Core::Links {

QString FileLinkMediaName(FileLinkMedia media)
{
    switch (media) {
    case FileLinkMedia::VoiceAndCamera:
        return QStringLiteral("VoiceAndCamera");
    case FileLinkMedia::Voice:
        return QStringLiteral("Voice");
    case FileLinkMedia::FilesOnly:
        return QStringLiteral("FilesOnly");
    }
    // A value outside the enum, such as a cast 7, comes out as its number "7".
    return QString::number(static_cast<int>(media));
}

FileLinkMedia NextLowerMedia(FileLinkMedia media)
{
    switch (media) {
    case FileLinkMedia::VoiceAndCamera:
        return FileLinkMedia::Voice;
    case FileLinkMedia::Voice:
        return FileLinkMedia::FilesOnly;
    case FileLinkMedia::FilesOnly:
        break;
    }
    return FileLinkMedia::VoiceAndCamera;
}

} // namespace Ostrel::App::Core::Links
