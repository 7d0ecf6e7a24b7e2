#pragma once

#include <QByteArray>
#include <QString>

namespace DevServer {

// A QR code of the text as a PNG: black modules on white, a quiet zone of four
// modules and a few pixels a module, so that a phone's camera reads it from a
// screen. Empty when the text does not fit in a QR code.
QByteArray QrCodePng(const QString& text);

} // namespace DevServer
