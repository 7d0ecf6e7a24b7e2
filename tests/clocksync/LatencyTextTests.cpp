/*
 * Checks the wording of a latency report, as a one-line summary and as a multi-line detail, in
 * English and in French. Both language tests render the same filled report, so their numbers must
 * agree line by line. The remaining tests start from an empty report, where lines have to
 * disappear, and go through the rounding that the texts rely on.
 */
#include "App/Ostrel.App.Core/Realtime/LatencyText.h"

#include "appcore/Environment.h"

#include <gtest/gtest.h>

using namespace Ostrel::App::Core::Realtime;
using Ostrel::Contracts::Screen::ScreenClock;
using Ostrel::Localization::AppLanguage;
using Ostrel::Media::LatencySummary;

namespace {

class LatencyTexts : public AppCoreTest::CultureTest {
protected:
    static LatencyReport Full()
    {
        LatencyReport report;
        report.RoundTrip = 23.5;
        // Screen indexes count from 0 here and from 1 in the text. The two durations print as 4 /
        // 10 and 3 / 3; the number after the index is not shown.
        report.Encoders = { ScreenClock { 0, 1, 4.4, 9.5, QStringLiteral("openh264") },
                            ScreenClock { 1, 2, 2.5, 3.49, QStringLiteral("nvenc") } };
        // The text uses the first two numbers of each summary: 30.2 and 41.6 become 30 / 42. The
        // last two do not appear in it.
        report.Arrival = LatencySummary { 30.2, 41.6, 50, 10 };
        report.Queue = LatencySummary { 0.4, 1.5, 2, 10 };
        report.Decode = LatencySummary { 6, 8, 9, 10 };
        report.Convert = LatencySummary { 1.2, 1.8, 2, 10 };
        report.Display = LatencySummary { 12, 16.5, 20, 10 };
        // 1234.5 has to give 1235 in both texts; rounding ties to even would give 1234.
        report.EndToEnd = LatencySummary { 1234.5, 2000.4, 2500, 10 };
        return report;
    }
};

} // namespace

TEST_F(LatencyTexts, SummaryAndDetailInEnglish)
{
    const LatencyReport report = Full();
    EXPECT_EQ(LatencyText::Summary(report), QStringLiteral("latency 1235 ms"));
    EXPECT_EQ(LatencyText::Detail(report),
              QStringLiteral("Image latency (median / 95% of recent images):\n"
                             "· from capture to display: 1235 / 2000 ms\n"
                             "· encoding, screen 1 (openh264): 4 / 10 ms\n"
                             "· encoding, screen 2 (nvenc): 3 / 3 ms\n"
                             "· from capture to reception (encoding, sending, network): 30 / 42 ms\n"
                             "· wait before decoding: 0 / 2 ms\n"
                             "· decoding and conversion: 6 / 8 ms\n"
                             "· of which conversion: 1 / 2 ms\n"
                             "· display: 12 / 17 ms\n"
                             "· network round trip: 24 ms"));
}

TEST_F(LatencyTexts, SummaryAndDetailInFrench)
{
    // The language is switched before any text is built. The other tests make no such call and
    // count on English from the fixture.
    Use(AppLanguage::French, "fr-FR");
    const LatencyReport report = Full();
    EXPECT_EQ(LatencyText::Summary(report), QStringLiteral("latence 1235 ms"));
    EXPECT_EQ(LatencyText::Detail(report),
              QStringLiteral("Latence de l'image (médiane / 95 % des images récentes) :\n"
                             "· de la capture à l'affichage : 1235 / 2000 ms\n"
                             "· encodage, écran 1 (openh264) : 4 / 10 ms\n"
                             "· encodage, écran 2 (nvenc) : 3 / 3 ms\n"
                             "· de la capture à la réception (encodage, envoi, réseau) : 30 / 42 ms\n"
                             "· attente avant décodage : 0 / 2 ms\n"
                             "· décodage et conversion : 6 / 8 ms\n"
                             "· dont conversion : 1 / 2 ms\n"
                             "· affichage : 12 / 17 ms\n"
                             "· aller-retour réseau : 24 ms"));
}

TEST_F(LatencyTexts, EmptyRingsAreLeftOut)
{
    LatencyReport report;
    // The summary needs the end-to-end figure, so it stays empty below too, once decoding times
    // exist.
    EXPECT_EQ(LatencyText::Summary(report), QString());
    EXPECT_EQ(LatencyText::Detail(report), QStringLiteral("Image latency (median / 95% of recent images):"));

    // One sample is enough for a line.
    report.Decode = LatencySummary { 2.5, 3.5, 4, 1 };
    EXPECT_EQ(LatencyText::Summary(report), QString());
    EXPECT_EQ(LatencyText::Detail(report), QStringLiteral("Image latency (median / 95% of recent images):\n"
                                                          "· decoding and conversion: 3 / 4 ms"));
}

TEST_F(LatencyTexts, MillisecondsRoundHalfAwayFromZero)
{
    // Ties to even would turn 0.5 into 0 and 2.5 into 2. NaN reads as 0, and 100000 has no digit
    // grouping.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0" }, { 0.49, "0" }, { 0.5, "1" }, { 2.5, "3" }, { 99999.5, "100000" },
        { -0.5, "-1" }, { std::nan(""), "0" },
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(LatencyText::Ms(value), QString::fromLatin1(text));
    }
}
