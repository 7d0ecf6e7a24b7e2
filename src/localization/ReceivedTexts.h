#pragma once

#include "contracts/Texts/CodedText.h"

#include <QString>

namespace Ostrel::Localization {

// The one way to show a coded text that came from the server, the agent or
// the file link: from its code in the current language, else its own text.
class ReceivedTexts {
public:
    static QString Render(const Contracts::Texts::CodedText& text);
};

} // namespace Ostrel::Localization
