/*
 * Composes the messages that set the session switches. The on/off ones share OnOff, which opens an
 * object of the given kind, adds one member as 1 or 0 and closes it; quality instead carries a
 * mode name as text.
 */
#include "SwitchProtocols.h"

#include "contracts/Screen/ComposedText.h"

namespace Ostrel::Contracts::Screen {

namespace {

QString OnOff(QStringView kind, QStringView name, bool on)
{
    QString text = ComposedText::Start(kind);
    ComposedText::AppendInt(text, name, on ? 1 : 0);
    return text + u'}';
}

} // namespace

QString ControlProtocol::Format(bool on)
{
    return OnOff(u"control", u"on", on);
}

QString QualityProtocol::Format(int32_t mode)
{
    // Name returns one of three fixed words, so the value needs no JSON escaping; mode 7 is sent
    // as "auto".
    return ComposedText::Start(u"quality") + QStringLiteral(",\"mode\":\"") + Name(mode) + QStringLiteral("\"}");
}

QString QualityProtocol::Name(int32_t mode)
{
    switch (mode) {
    case 1: return QStringLiteral("speed");
    case 2: return QStringLiteral("quality");
    default: return QStringLiteral("auto");
    }
}

QString AudioProtocol::Format(bool on)
{
    return OnOff(u"audio", u"on", on);
}

QString BackgroundProtocol::Format(bool plain)
{
    return OnOff(u"background", u"plain", plain);
}

} // namespace Ostrel::Contracts::Screen
