/*
 * Checks the exact text of the messages for pointer, keyboard, guide, control, audio, background
 * and quality. A table compares whole strings, so member order, number spelling and escapes all
 * count. A further test parses a message back to show that escaping loses nothing, and the last
 * one covers the input that is refused with an argument error.
 */
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Screen/InputProtocol.h"
#include "contracts/Screen/SwitchProtocols.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::Screen;

namespace {

} // namespace

TEST(ScreenInput, Messages)
{
    // JSON has no NaN, so such a coordinate is written as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates are clamped to 0 to 1 and rounded to five decimals: 1.7 gives 1, 0.123456 gives
    // 0.12346, and 0.999996 rounds up to 1. Screen 0 is left out of the message, while other
    // values, even -1, are written as s. An unknown quality such as 7 falls back to auto.
    struct Case {
        QString text;
        const char* expected;
    } cases[] = {
        { InputProtocol::MoveMessage(0.5, 0.25, 0), R"({"v":1,"t":"move","x":0.5,"y":0.25})" },
        { InputProtocol::MoveMessage(0.5, 0.25, 2), R"({"v":1,"t":"move","x":0.5,"y":0.25,"s":2})" },
        { InputProtocol::MoveMessage(-0.2, 1.7, 0), R"({"v":1,"t":"move","x":0,"y":1})" },
        { InputProtocol::MoveMessage(0.123456, 1.0 / 3, 0), R"({"v":1,"t":"move","x":0.12346,"y":0.33333})" },
        { InputProtocol::MoveMessage(nan, 0.999996, -1), R"({"v":1,"t":"move","x":0,"y":1,"s":-1})" },
        { InputProtocol::ButtonMessage(2, false), R"({"v":1,"t":"up","b":2})" },
        { InputProtocol::ButtonMessage(0, true), R"({"v":1,"t":"down","b":0})" },
        { InputProtocol::WheelMessage(-240), R"({"v":1,"t":"wheel","d":-240})" },
        { InputProtocol::KeyMessage("KeyA", true), R"({"v":1,"t":"keydown","c":"KeyA"})" },
        { InputProtocol::KeyMessage("Digit1", false), R"({"v":1,"t":"keyup","c":"Digit1"})" },
        { InputProtocol::WakeMessage(), R"({"v":1,"t":"wake"})" },
        { InputProtocol::TextMessage(QString::fromUtf8("a\"b\nc é<&")),
          R"({"v":1,"t":"text","text":"a\u0022b\nc \u00E9\u003C\u0026"})" },
        { GuideProtocol::Positioned(u"guide", 0, 0.75, 0), R"({"v":1,"t":"guide","x":0.75,"y":0})" },
        { GuideProtocol::Positioned(u"guide-click", 3, 2, 0.1), R"({"v":1,"t":"guide-click","x":1,"y":0.1,"s":3})" },
        { GuideProtocol::HideMessage(), R"({"v":1,"t":"guide-hide"})" },
        { ControlProtocol::Format(false), R"({"v":1,"t":"control","on":0})" },
        { ControlProtocol::Format(true), R"({"v":1,"t":"control","on":1})" },
        { AudioProtocol::Format(true), R"({"v":1,"t":"audio","on":1})" },
        { BackgroundProtocol::Format(true), R"({"v":1,"t":"background","plain":1})" },
        { BackgroundProtocol::Format(false), R"({"v":1,"t":"background","plain":0})" },
        { QualityProtocol::Format(0), R"({"v":1,"t":"quality","mode":"auto"})" },
        { QualityProtocol::Format(7), R"({"v":1,"t":"quality","mode":"auto"})" },
        { QualityProtocol::Format(1), R"({"v":1,"t":"quality","mode":"speed"})" },
        { QualityProtocol::Format(2), R"({"v":1,"t":"quality","mode":"quality"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

TEST(ScreenInput, TextRoundTripsThroughAnyReader)
{
    // Mixes a quote, both slashes, a control character and a character outside the 16-bit range,
    // which QString holds as a surrogate pair and which must come back whole.
    QString text = QString::fromUtf8("\"\\/\t\x01 \xF0\x9F\x98\x80 ` + '");
    auto parsed = Json::Parse(InputProtocol::TextMessage(text).toUtf8());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Json::AsString(Json::Member(*parsed, "text")), text);
}

TEST(ScreenInput, RefusesBadKeysAndTexts)
{
    // Null and empty codes are refused alike, as are a space, a non-ASCII letter and a quote. The
    // error has to name the argument, here "code".
    for (QString code : { QString(), QString(""), QString("Key A"), QString::fromUtf8("KeyÉ"), QString("Key\"") })
        EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { InputProtocol::KeyMessage(code, true); }), "code") << code.toStdString();
    for (QString text : { QString(), QString(""), QString(2001, u'a') })
        EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { InputProtocol::TextMessage(text); }), "text") << text.size();
    // 2000 characters is the longest text that passes; the 2001 above are one too many.
    EXPECT_EQ(InputProtocol::TextMessage(QString(2000, u'a')),
              QStringLiteral("{\"v\":1,\"t\":\"text\",\"text\":\"") + QString(2000, u'a') + QStringLiteral("\"}"));
}
