#pragma once

#include "contracts/Screen/ScreenInfo.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Ostrel::Contracts::Screen {

// Which screens the console wants ("show") and what the agent has ("layout").
class ScreenLayoutProtocol {
public:
    static constexpr int MaxScreens = 4;
    static constexpr int32_t MaxSide = 16384;

    // The indices distinct and ascending.
    static QString FormatShow(const QList<int32_t>& indices);

    // On false: no screens, every capability false but clipboard images (true),
    // annotations 0. The screens come ordered by index.
    static bool TryParseLayout(QByteArrayView bytes, QList<ScreenInfo>& screens, bool& guide, bool& clipboardFiles,
                               bool& clipboardImages, bool& plainBackground, bool& resolution, int32_t& annotations);

    // The media id of the screen's video track.
    static QString TrackMid(int32_t index);
};

} // namespace Ostrel::Contracts::Screen
