#pragma once

#include "App/Ostrel.App.Core/Viewer/CapturedScreen.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Ostrel::App::Core::Realtime {

// A screenshot of every shown remote screen, and the name of its PNG file.
class ScreenCapture {
public:
    // One picture of all screens at their desktop places, at (0, 0); gaps stay
    // opaque black and later screens cover earlier ones. A single screen comes
    // back with its own buffer. Throws ArgumentError for an empty list, a
    // picture shorter than its size says, or a result beyond 2^31 - 1 bytes.
    static CapturedScreen Compose(const QList<CapturedScreen>& screens);

    // "Screenshot <computer> <yyyy-MM-dd HH-mm-ss>.png" in the current
    // language. The name keeps no character that Windows refuses in a file
    // name, since the file may travel there, nor any control character.
    static QString FileName(const QString& computerName, const QDateTime& localTime);
};

} // namespace Ostrel::App::Core::Realtime
