#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace Ostrel::Contracts::Screen::Base64 {

// Standard alphabet with padding, nothing else: no white space, no missing or
// misplaced "=", no stray bits in the last group. Nothing when not so.
std::optional<QByteArray> DecodeStrict(QByteArrayView text);

QByteArray Encode(QByteArrayView bytes);

} // namespace Ostrel::Contracts::Screen::Base64
