#pragma once

#include "contracts/Texts/CodedText.h"

#include <QByteArrayView>

namespace Ostrel::Contracts::Screen {

// Why the agent cannot show a picture.
class ScreenUnavailableProtocol {
public:
    // On false the reason is an empty coded text.
    static bool TryParse(QByteArrayView bytes, Texts::CodedText& reason);
};

} // namespace Ostrel::Contracts::Screen
