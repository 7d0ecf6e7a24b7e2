#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace Ostrel::Contracts::Screen::ComposedText {

// The fixed start {"v":1,"t":"KIND" of a composed message; the kind goes in
// as it stands.
QString Start(QStringView kind);

// ,"name":VALUE with an integer in invariant decimal.
void AppendInt(QString& text, QStringView name, int64_t value);

// A fraction of a screen side: NaN and infinities become 0, then clamped to
// 0..1, then "0.#####".
void AppendFraction(QString& text, double value);

} // namespace Ostrel::Contracts::Screen::ComposedText
