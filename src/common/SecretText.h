#pragma once

#include <QChar>
#include <QString>

#include <algorithm>

namespace Ostrel {

// Overwrites a secret's characters in place, then lets the text go. A copy
// still shared elsewhere is its owner's to wipe.
inline void Wipe(QString& text)
{
    if (!text.isEmpty())
        std::fill_n(text.data(), text.size(), QChar(u'\0'));
    text = QString();
}

} // namespace Ostrel
