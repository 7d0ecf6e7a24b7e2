#pragma once

#include <QString>
#include <QStringView>

namespace Ostrel::Utf16 {

// Length in UTF-16 code units.
inline qsizetype Length(QStringView text) { return text.size(); }

// The first `limit` code units of the text (the text itself when not longer).
// A cut never splits a surrogate pair: when the last kept unit would be a high
// surrogate, it goes too, so that the result still converts to valid UTF-8.
QString Cut(const QString& text, qsizetype limit);

} // namespace Ostrel::Utf16
