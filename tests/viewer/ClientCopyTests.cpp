/*
 * Checks the copies that come from a customer's computer and the offer that holds one until
 * somebody takes it. The first four tests pin down what a copy says about itself: its preview, its
 * warnings, its summary and its equality. The others drive an offer along its one path, where
 * Offer places a copy, Previewed marks it as seen and Take hands it over or refuses. Take also
 * reports through its flag: true with a null result means that a copy is still pending and was not
 * given. Time comes from a clock that the tests move by hand, so no test sleeps.
 */
#include "App/Ostrel.App.Core/Viewer/ClientCopy.h"
#include "App/Ostrel.App.Core/Viewer/ClientCopyOffer.h"

#include "appcore/Environment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel::App::Core::Realtime;
using Ostrel::Localization::AppLanguage;
using namespace std::chrono_literals;

namespace {

// Summaries are compared as whole sentences, so these tests share a fixture with Use() to switch
// the language. The offer tests compare no sentences and do without it.
class ClientCopies : public AppCoreTest::CultureTest { };

// Stands after the 200 items of a cut preview and is not counted among them.
const QString Ellipsis = QStringLiteral("…");
const QString Return = QStringLiteral("⏎");
// U+FFFD both replaces a hidden character and stands for itself, so a preview alone cannot tell
// the two apart; HasHiddenCharacters can.
const QString Mark = QStringLiteral("�");
// Lies outside the 16-bit range, so a QString holds it as two code units, a surrogate pair.
const QString Emoji = QStringLiteral("😀");

QString Repeat(const char* unit, int count)
{
    return QString::fromUtf8(unit).repeated(count);
}

// A clock that moves only when told.
class StepClock : public Ostrel::TimeSource {
public:
    std::chrono::steady_clock::time_point Now() const override { return m_now; }
    // A wall clock far off, to show that the offer does not read it.
    QDateTime UtcNow() const override { return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(m_wall); }
    void Advance(std::chrono::milliseconds step) { m_now += step; }
    void MoveWallClock(qint64 milliseconds) { m_wall += milliseconds; }

private:
    // Starts an hour past the epoch: an offer that forgot to note its time would seem an hour old
    // and hand over its copy at once, which the refusal cases would catch.
    std::chrono::steady_clock::time_point m_now { std::chrono::hours(1) };
    qint64 m_wall = 0;
};

// The offer tests compare these pointers, not the texts: Take and Pending must give back the very
// object that was offered.
std::shared_ptr<const ClientCopy> Text(const char* text)
{
    return std::make_shared<const ClientTextCopy>(QString::fromUtf8(text));
}

} // namespace

TEST_F(ClientCopies, PreviewShowsWhatWouldBePasted)
{
    struct Case {
        const char* name;
        QString text;
        QString preview;
    };
    const QList<Case> cases = {
        { "200 characters", Repeat("a", 200), Repeat("a", 200) },
        { "201 characters", Repeat("a", 201), Repeat("a", 200) + Ellipsis },
        { "CR LF is one item", QStringLiteral("a\r\nb"), u'a' + Return + u'b' },
        { "a lone CR", QStringLiteral("a\rb"), u'a' + Return + u'b' },
        { "a lone LF", QStringLiteral("a\nb"), u'a' + Return + u'b' },
        { "LF CR is two", QStringLiteral("\n\r"), Return + Return },
        { "CR CR LF is two", QStringLiteral("\r\r\n"), Return + Return },
        { "a tab is a space", QStringLiteral("a\tb"), QStringLiteral("a b") },
        { "zero-width space", QString::fromUtf16(u"a\u200Bb"), u'a' + Mark + u'b' },
        { "Braille blank", QString::fromUtf16(u"a\u2800b"), u'a' + Mark + u'b' },
        { "right-to-left override", QString::fromUtf16(u"a\u202Eb"), u'a' + Mark + u'b' },
        { "a bell", QString::fromUtf16(u"a\u0007b"), u'a' + Mark + u'b' },
        { "a lone high surrogate", QStringLiteral("a") + QChar(0xD800) + u'b', u'a' + Mark + u'b' },
        { "a lone low surrogate at the end", QStringLiteral("a") + QChar(0xDC00), u'a' + Mark },
        { "an emoji is one item, whole", Repeat("a", 199) + Emoji + QStringLiteral("bc"),
            Repeat("a", 199) + Emoji + Ellipsis },
        { "the LF of a last CR LF is no cut", Repeat("a", 199) + QStringLiteral("\r\n"), Repeat("a", 199) + Return },
        { "a line break after 200 items is", Repeat("a", 200) + QStringLiteral("\r\n"), Repeat("a", 200) + Ellipsis },
        { "the replacement character itself", QString::fromUtf16(u"\uFFFD"), Mark },
        { "empty", QString(), QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientTextCopy(c.text).Preview(), c.preview) << c.name;
}

TEST_F(ClientCopies, WarnsOfLineBreaksAndHiddenCharacters)
{
    struct Case {
        QString text;
        bool lineBreak;
        bool hidden;
    };
    // The two flags are independent, as the last row shows. CR and LF count as line breaks and not
    // as hidden, while U+2028, a line separator, counts as hidden and not as a line break. Tab,
    // emoji and no-break space raise neither.
    const QList<Case> cases = {
        { QStringLiteral("dir C:\\"), false, false },
        { QStringLiteral("a\tb"), false, false },
        { QStringLiteral("rm -rf /\n"), true, false },
        { QStringLiteral("a\rb"), true, false },
        { QString::fromUtf16(u"a\u200Bb"), false, true },
        { QChar(0xFEFF) + QStringLiteral("bom"), false, true },
        { QString::fromUtf16(u"a\u2028b"), false, true },
        { QString::fromUtf16(u"a\u3164b"), false, true },
        { QStringLiteral("a") + QChar(0xDBFF), false, true },
        { Emoji + QString::fromUtf16(u"\u00E9\u00A0"), false, false },
        { QString::fromUtf16(u"\u2800\r\n"), true, true },
    };
    for (const Case& c : cases) {
        const ClientTextCopy copy(c.text);
        EXPECT_EQ(copy.HasLineBreak(), c.lineBreak) << c.text.toStdString();
        EXPECT_EQ(copy.HasHiddenCharacters(), c.hidden) << c.text.toStdString();
    }

    // Includes the edges of ranges: 0x1F is the last control before the space, 0xD800 and 0xDFFF
    // are the ends of the surrogates, and 0x110000 is one past the last code point.
    for (char32_t hidden : { 0x0000, 0x001F, 0x007F, 0x0085, 0x00AD, 0x061C, 0x115F, 0x1160, 0x200B, 0x200D, 0x2028,
             0x2029, 0x2060, 0x2800, 0x3164, 0xFEFF, 0xFFA0, 0xD800, 0xDFFF, 0xE0001, 0x110000 })
        EXPECT_TRUE(ClientTextCopy::IsHidden(hidden)) << std::hex << uint32_t(hidden);
    // Tab, LF and CR are control characters too, but the preview shows them in its own way, so
    // they must not be reported as hidden.
    for (char32_t visible : { 0x09, 0x0A, 0x0D, 0x20, 0x41, 0x00A0, 0x00E9, 0x2026, 0xFFFD, 0x1F600, 0x10FFFD })
        EXPECT_FALSE(ClientTextCopy::IsHidden(visible)) << std::hex << uint32_t(visible);
}

TEST_F(ClientCopies, SummariesAndDescriptions)
{
    const ClientTextCopy plain(QStringLiteral("ipconfig"));
    EXPECT_EQ(plain.Summary(), QStringLiteral("Text copied on the customer's computer (8 characters):\nipconfig"));
    // Describe is the summary with one closing sentence, so a change of the summary carries over
    // to it.
    EXPECT_EQ(
        plain.Describe(), plain.Summary() + QStringLiteral("\n\nNothing reaches your clipboard without this click."));

    // Its length counts UTF-16 code units; the warnings come in this order.
    const ClientTextCopy risky(Emoji + QString::fromUtf16(u"\u200B\r\n"));
    // The 5 is two units for the emoji, one for the zero-width space and two for CR LF, though the
    // preview shows three items.
    EXPECT_EQ(risky.Summary(),
        QStringLiteral("Text copied on the customer's computer (5 characters):\n") + Emoji + Mark + Return
            + QStringLiteral("\n\nCaution: it contains a line break. Pasted into a terminal, it runs at once.")
            + QStringLiteral("\n\nCaution: it contains invisible characters (shown here as �)."));

    // The bytes are no real image: the summary does not depend on decoding them.
    EXPECT_EQ(ClientImageCopy(QByteArray("png")).Summary(), QStringLiteral("Image copied on the customer's computer."));
    // Files are summed up by their number; the paths do not appear.
    EXPECT_EQ(ClientFilesCopy({ QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b") }).Summary(),
        QStringLiteral("Files copied on the customer's computer: 2."));

    Use(AppLanguage::French, "fr-FR");
    // The 2 counts the letter and its line feed. Without hidden characters only the first warning
    // follows.
    EXPECT_EQ(ClientTextCopy(QStringLiteral("a\n")).Summary(),
        QStringLiteral("Texte copié sur l'ordinateur du client (2 caractères) :\na⏎\n\n")
            + QStringLiteral(
                "Attention : il contient un saut de ligne. Collé dans un terminal, il s'exécute aussitôt."));
}

TEST_F(ClientCopies, CompareByKindAndValue)
{
    // A hex escape goes on as long as hex digits follow; the P ends it, which leaves four bytes.
    const QByteArray png("\x89PNG", 4);
    EXPECT_TRUE(ClientTextCopy(QStringLiteral("a")) == ClientTextCopy(QStringLiteral("a")));
    EXPECT_FALSE(ClientTextCopy(QStringLiteral("a")) == ClientTextCopy(QStringLiteral("b")));
    // The right side has a buffer of its own, so equality must rest on the bytes and not on shared
    // storage.
    EXPECT_TRUE(ClientImageCopy(png) == ClientImageCopy(QByteArray(png.constData(), png.size())));
    EXPECT_FALSE(ClientImageCopy(png) == ClientImageCopy(QByteArray("png")));
    EXPECT_TRUE(ClientFilesCopy({ QStringLiteral("a") }) == ClientFilesCopy({ QStringLiteral("a") }));
    EXPECT_FALSE(
        ClientFilesCopy({ QStringLiteral("a") }) == ClientFilesCopy({ QStringLiteral("a"), QStringLiteral("b") }));
    // The same path as text and as a file are different copies.
    EXPECT_FALSE(ClientTextCopy(QStringLiteral("a")) == ClientFilesCopy({ QStringLiteral("a") }));
    // Asked in both orders, since each side's kind must be checked whichever copy stands on the
    // left.
    EXPECT_FALSE(ClientFilesCopy({ QStringLiteral("a") }) == ClientTextCopy(QStringLiteral("a")));
}

TEST(ClientCopyOffer, AnUnpreviewedCopyNeedsASecond)
{
    struct Case {
        std::chrono::milliseconds after;
        bool taken;
    };
    // The wait ends at exactly 1000 ms: 999 is still refused. Each case gets a new clock and
    // offer, so no earlier refusal weighs on it.
    for (const Case& c : { Case { 0ms, false }, Case { 500ms, false }, Case { 900ms, false }, Case { 999ms, false },
             Case { 1000ms, true }, Case { 1100ms, true } }) {
        StepClock clock;
        ClientCopyOffer offer(&clock);
        const auto copy = Text("hello");
        offer.Offer(copy);
        clock.Advance(c.after);
        // A wall clock set back cannot hold the copy, nor one set forward free it early.
        clock.MoveWallClock(c.taken ? -3'600'000 : 3'600'000);
        // Starts at the opposite of the expected value, so the check fails unless Take writes the
        // flag in both outcomes.
        bool changed = !c.taken;
        const auto taken = offer.Take(changed);
        EXPECT_EQ(changed, !c.taken) << c.after.count();
        EXPECT_EQ(taken, c.taken ? copy : nullptr) << c.after.count();
        // A refusal leaves the copy pending for a later click; a successful Take empties the
        // offer.
        EXPECT_EQ(offer.Pending(), c.taken ? nullptr : copy) << c.after.count();
    }
}

TEST(ClientCopyOffer, APreviewCoversOnlyTheCopyItShowed)
{
    StepClock clock;
    ClientCopyOffer offer(&clock);
    // Starts true to show that Take clears it when there is nothing to give.
    bool changed = true;
    EXPECT_EQ(offer.Take(changed), nullptr);
    EXPECT_FALSE(changed) << "nothing on offer";

    // Seen at once: no need to wait.
    const auto a = Text("A");
    offer.Offer(a);
    offer.Previewed();
    EXPECT_EQ(offer.Take(changed), a);
    EXPECT_FALSE(changed);

    // The preview showed A, then B came.
    offer.Offer(a);
    offer.Previewed();
    const auto b = Text("B");
    offer.Offer(b);
    clock.Advance(10s);
    // Ten seconds are far beyond the wait, yet B is refused: the preview on screen was of A, and
    // time does not make up for that. Previewing B then frees it with the clock standing still.
    EXPECT_EQ(offer.Take(changed), nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(offer.Pending(), b);
    offer.Previewed();
    EXPECT_EQ(offer.Take(changed), b);
    EXPECT_FALSE(changed);
    // Taking B emptied the offer, so a second click finds nothing and reports no change.
    EXPECT_EQ(offer.Take(changed), nullptr);
    EXPECT_FALSE(changed);

    // A preview is forgotten with its copy: the next one waits its second again.
    offer.Offer(Text("C"));
    clock.Advance(100ms);
    // At 100 ms C is refused, which it would not be if B's preview still counted.
    EXPECT_EQ(offer.Take(changed), nullptr);
    EXPECT_TRUE(changed);

    // A preview with nothing on offer covers nothing that comes later.
    offer.Withdraw();
    EXPECT_EQ(offer.Pending(), nullptr);
    offer.Previewed();
    offer.Offer(Text("D"));
    // D came at this very instant, so a preview remembered from the empty offer would show up here
    // as a copy handed over.
    EXPECT_EQ(offer.Take(changed), nullptr);
    EXPECT_TRUE(changed);
}

TEST(ClientCopyOffer, RefusesANullCopy)
{
    ClientCopyOffer offer;
    // The error must name the argument, so renaming it in Offer's check breaks this test.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { offer.Offer(nullptr); }), "copy");
}
