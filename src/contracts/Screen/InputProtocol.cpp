/*
 * Composes the JSON messages for pointer, button, wheel, key, text and guide actions. Those whose
 * parts need no escaping are put together by hand on ComposedText, while free text goes through
 * JsonWriter. Move and guide messages share one helper, and a bad key code or text throws
 * ArgumentError instead of giving a message.
 */
#include "InputProtocol.h"

#include "common/Errors.h"
#include "contracts/Json/JsonWriter.h"
#include "contracts/Screen/ComposedText.h"

namespace Ostrel::Contracts::Screen {

namespace {

// Shared by MoveMessage and GuideProtocol. The kind "move" with 0.5, 2 and screen 1 gives
// {"v":1,"t":"move","x":0.5,"y":1,"s":1}, the 2 being clamped.
QString Positioned(QStringView kind, double x, double y, int32_t screen)
{
    QString text = ComposedText::Start(kind);
    text += QStringLiteral(",\"x\":");
    ComposedText::AppendFraction(text, x);
    text += QStringLiteral(",\"y\":");
    ComposedText::AppendFraction(text, y);
    // Screen 0 is left out, so a message without "s" stands for screen 0.
    if (screen != 0)
        ComposedText::AppendInt(text, u"s", screen);
    text += u'}';
    return text;
}

bool IsKeyCode(const QString& code)
{
    if (code.isEmpty())
        return false;
    for (QChar c : code) {
        char16_t u = c.unicode();
        // Plain ASCII ranges, since QChar's own letter test would also accept accented and
        // non-Latin letters.
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

} // namespace

QString InputProtocol::MoveMessage(double x, double y, int32_t screen)
{
    return Positioned(u"move", x, y, screen);
}

QString InputProtocol::ButtonMessage(int32_t button, bool pressed)
{
    QString text = ComposedText::Start(pressed ? u"down" : u"up");
    ComposedText::AppendInt(text, u"b", button);
    return text + u'}';
}

QString InputProtocol::WheelMessage(int32_t delta)
{
    QString text = ComposedText::Start(u"wheel");
    ComposedText::AppendInt(text, u"d", delta);
    return text + u'}';
}

QString InputProtocol::KeyMessage(const QString& code, bool pressed)
{
    if (!IsKeyCode(code))
        throw ArgumentError(QStringLiteral("code"), QStringLiteral("Nom de touche invalide."));
    // Letters and digits only: nothing to escape.
    return ComposedText::Start(pressed ? u"keydown" : u"keyup") + QStringLiteral(",\"c\":\"") + code
        + QStringLiteral("\"}");
}

QString InputProtocol::WakeMessage()
{
    return QStringLiteral("{\"v\":1,\"t\":\"wake\"}");
}

QString InputProtocol::TextMessage(const QString& text)
{
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of them.
    if (text.isEmpty() || text.size() > MaxTextLength)
        throw ArgumentError(QStringLiteral("text"),
                            QStringLiteral("Texte vide ou trop long (2000 caractères au plus)."));
    Json::JsonWriter writer;
    writer.StartObject().Int(u"v", 1).String(u"t", u"text").String(u"text", text).EndObject();
    return writer.Text();
}

QString GuideProtocol::Positioned(QStringView kind, int32_t screen, double x, double y)
{
    // The qualifier picks the helper at the top. An unqualified call would find this method and
    // recurse, with the numbers silently converted, as the two take the screen at different
    // places.
    return Screen::Positioned(kind, x, y, screen);
}

QString GuideProtocol::HideMessage()
{
    return QStringLiteral("{\"v\":1,\"t\":\"guide-hide\"}");
}

} // namespace Ostrel::Contracts::Screen
