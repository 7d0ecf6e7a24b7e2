#pragma once

#include <QByteArrayView>
#include <QString>

namespace Ostrel::Contracts::Screen {

// Clipboard text, both ways.
class ClipboardProtocol {
public:
    static constexpr qsizetype MaxTextLength = 50000;
    static constexpr qsizetype MaxMessageBytes = 200000;

    // False for an empty text, more than 50,000 code units, or a message of
    // more than 200,000 bytes.
    static bool TryFormat(const QString& text, QString& message);
    static bool TryParse(QByteArrayView bytes, QString& text);
};

} // namespace Ostrel::Contracts::Screen
