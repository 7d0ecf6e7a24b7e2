/*
 * Checks the viewer's small helpers one by one: choosing a remote resolution for a window,
 * composing screens into one picture, naming a capture file, reopening when an image is late, and
 * passing keys on. Pictures are built from 32-bit pixels by the helpers below and read back at
 * chosen places, mostly corners and edges, where an error of one pixel would show. Larger sets of
 * inputs go in tables whose rows carry a name, printed when a case fails. The tests share no data,
 * but those on file names depend on the language and culture set through their fixture.
 */
#include "App/Ostrel.App.Core/Viewer/ResolutionFit.h"
#include "App/Ostrel.App.Core/Viewer/ScreenCapture.h"
#include "App/Ostrel.App.Core/Viewer/ScreenRefresh.h"
#include "App/Ostrel.App.Core/Viewer/TechnicianKeys.h"

#include "appcore/Environment.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace Ostrel::App::Core::Realtime;
using Ostrel::Contracts::Screen::ScreenSize;
using Ostrel::Localization::AppLanguage;

namespace {

// Turns a missing size into text, so one table can expect either a size or none.
std::string Show(const std::optional<ScreenSize>& size)
{
    return size ? size->ToString().toStdString() : std::string("none");
}

// A picture of one colour, 0xAARRGGBB.
CapturedScreen Filled(int x, int y, int width, int height, uint32_t argb)
{
    // Left uninitialised because the loop writes each pixel. The cast comes before the
    // multiplication, so a large picture is not counted in int.
    CapturedScreen screen { x, y, width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized) };
    for (qsizetype i = 0; i < qsizetype(width) * height; ++i)
        std::memcpy(screen.Bgra.data() + i * 4, &argb, 4);
    return screen;
}

uint32_t Pixel(const CapturedScreen& picture, int x, int y)
{
    uint32_t argb = 0;
    // Rows follow each other without padding, so one row is Width * 4 bytes. There is no bounds
    // check: x and y must lie inside the picture.
    std::memcpy(&argb, picture.Bgra.constData() + (qsizetype(y) * picture.Width + x) * 4, 4);
    return argb;
}

void SetPixel(CapturedScreen& picture, int x, int y, uint32_t argb)
{
    std::memcpy(picture.Bgra.data() + (qsizetype(y) * picture.Width + x) * 4, &argb, 4);
}

// Opaque, so a gap is expected to have full alpha and not just zero bytes.
constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;
// Its alpha is not 0xFF, so finding it unchanged shows that pixels are copied without blending and
// keep their alpha.
constexpr uint32_t Marker = 0x80123456;

} // namespace

// Modes larger than the window in either direction drop out. Among those with at least 90 % of the
// largest remaining area, the closest shape wins, then the larger area, then the first given.
TEST(ResolutionFit, ChoosesTheLargestFitThenTheWindowsShape)
{
    struct Case {
        const char* name;
        QList<ScreenSize> modes;
        int width;
        int height;
        const char* expected;
    };
    // For example, in a 2000 × 1100 window, 1920 × 1080 has 99 % of the area of 1900 × 1100 and a
    // ratio of 1.78 against 1.73, closer to the window's 1.82. Shapes are compared by proportion:
    // in a 1000 × 500 window, ratios 4 and 1 are each a factor of two from 2, so they tie. Plain
    // subtraction would always prefer 400 × 400. In the last case, 65536 × 65536 is 2^32, which
    // would wrap to 0 in 32 bits.
    const QList<Case> cases = {
        { "only one reaches 90 % of the largest fit", { { 1920, 1080 }, { 1680, 1050 }, { 1280, 1024 } }, 1700, 1100,
            "1680 × 1050" },
        { "window smaller than every mode", { { 1920, 1080 }, { 1280, 1024 } }, 1000, 700, "none" },
        { "window without width", { { 800, 600 } }, 0, 700, "none" },
        { "window with a negative height", { { 800, 600 } }, 1000, -1, "none" },
        { "no modes", {}, 1000, 1000, "none" },
        { "a mode of exactly the window's size fits", { { 1024, 768 } }, 1024, 768, "1024 × 768" },
        { "a mode one pixel too high does not", { { 1024, 769 } }, 1024, 768, "none" },
        { "same shape within 90 %: the larger", { { 1600, 900 }, { 1680, 945 } }, 1700, 1000, "1680 × 945" },
        { "within 90 %, the closer shape beats the larger area", { { 1900, 1100 }, { 1920, 1080 } }, 2000, 1100,
            "1920 × 1080" },
        { "below 90 %, the closer shape loses", { { 1280, 720 }, { 1600, 1050 } }, 1920, 1080, "1600 × 1050" },
        { "exactly 90 % of the largest counts", { { 1000, 1000 }, { 900, 1000 } }, 1000, 1100, "900 × 1000" },
        { "just below 90 % does not", { { 1000, 1000 }, { 899, 1000 } }, 1000, 1100, "1000 × 1000" },
        { "equal area and distance: the first given", { { 800, 200 }, { 400, 400 } }, 1000, 500, "800 × 200" },
        { "equal area and distance, other order", { { 400, 400 }, { 800, 200 } }, 1000, 500, "400 × 400" },
        { "empty, negative and repeated modes are ignored",
            { { 0, 0 }, { -800, 600 }, { 800, -600 }, { 640, 480 }, { 640, 480 } }, 1000, 1000, "640 × 480" },
        { "areas beyond 32 bits", { { 70000, 70000 }, { 65536, 65536 } }, 70000, 70000, "70000 × 70000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(ResolutionFit::Choose(c.modes, c.width, c.height)), c.expected) << c.name;
}

TEST(ScreenCapture, ComposesScreensAtTheirDesktopPlaces)
{
    // The secondary screen sits left of the primary and lower.
    CapturedScreen primary = Filled(0, 0, 1920, 1080, Red);
    // The desktop box runs from -1280 to 1920 across and from 0 to 1224 down, hence 3200 × 1224.
    // Composing shifts x by 1280, so this screen starts at column 0.
    CapturedScreen left = Filled(-1280, 200, 1280, 1024, Blue);
    // The markers sit in opposite corners, the primary's first pixel and the left screen's last,
    // and are expected at (1280, 0) and (1279, 1223).
    SetPixel(primary, 0, 0, Marker);
    SetPixel(left, 1279, 1023, Marker);

    const CapturedScreen picture = ScreenCapture::Compose({ primary, left });
    EXPECT_EQ(picture.X, 0);
    EXPECT_EQ(picture.Y, 0);
    ASSERT_EQ(picture.Width, 3200);
    ASSERT_EQ(picture.Height, 1224);
    ASSERT_EQ(picture.Bgra.size(), 3200 * 1224 * 4);

    // The 1280 × 200 corner above the left screen, and the strip below the primary.
    EXPECT_EQ(Pixel(picture, 0, 0), Black);
    EXPECT_EQ(Pixel(picture, 1279, 199), Black);
    EXPECT_EQ(Pixel(picture, 1280, 1080), Black);
    EXPECT_EQ(Pixel(picture, 3199, 1223), Black);
    EXPECT_EQ(Pixel(picture, 0, 200), Blue);
    EXPECT_EQ(Pixel(picture, 1279, 1223), Marker);
    EXPECT_EQ(Pixel(picture, 1280, 0), Marker);
    EXPECT_EQ(Pixel(picture, 3199, 1079), Red);
}

TEST(ScreenCapture, LaterScreensCoverEarlierOnesAndGapsStayBlack)
{
    const CapturedScreen first = Filled(0, 0, 4, 4, Red);
    const CapturedScreen second = Filled(2, 2, 4, 4, Blue);
    const CapturedScreen apart = Filled(10, 0, 2, 2, Blue);

    // The box is 6 × 6 and the screens overlap from (2, 2) to (3, 3). The corners at (5, 0) and
    // (0, 5) belong to neither.
    const CapturedScreen redBelow = ScreenCapture::Compose({ first, second });
    EXPECT_EQ(Pixel(redBelow, 3, 3), Blue);
    EXPECT_EQ(Pixel(redBelow, 1, 1), Red);
    EXPECT_EQ(Pixel(redBelow, 5, 0), Black);
    EXPECT_EQ(Pixel(redBelow, 0, 5), Black);

    EXPECT_EQ(Pixel(ScreenCapture::Compose({ second, first }), 3, 3), Red);

    const CapturedScreen gap = ScreenCapture::Compose({ first, apart });
    EXPECT_EQ(gap.Width, 12);
    EXPECT_EQ(gap.Height, 4);
    EXPECT_EQ(Pixel(gap, 7, 0), Black);
    // Below the second screen, which is two rows high in a box of four.
    EXPECT_EQ(Pixel(gap, 11, 3), Black);
    EXPECT_EQ(Pixel(gap, 11, 1), Blue);
}

TEST(ScreenCapture, OneScreenKeepsItsBuffer)
{
    const CapturedScreen screen = Filled(-1920, 300, 3, 2, Red);
    const CapturedScreen picture = ScreenCapture::Compose({ screen });
    EXPECT_EQ(picture.X, 0);
    EXPECT_EQ(picture.Y, 0);
    EXPECT_EQ(picture.Width, 3);
    EXPECT_EQ(picture.Height, 2);
    // Equal pointers show that the pixels were shared, not copied. constData is needed here, as
    // data() on a shared QByteArray would detach it.
    EXPECT_EQ(picture.Bgra.constData(), screen.Bgra.constData());
}

TEST(ScreenCapture, RefusesWhatCannotBeComposed)
{
    const int max = std::numeric_limits<int32_t>::max();
    CapturedScreen shortRows = Filled(0, 0, 4, 4, Red);
    // Leaves 63 of the 64 bytes that 4 × 4 pixels need.
    shortRows.Bgra.chop(1);
    struct Case {
        const char* name;
        QList<CapturedScreen> screens;
    };
    // Two tiny screens can still span a huge box. With one at 23170, the side is 23171 and the box
    // needs 2,147,580,964 bytes, just over the limit of 2,147,483,647; a side of 23170 would still
    // fit. In the last case the width is twice the 32-bit maximum, so it must be computed in a
    // wider type. The negative width is built by hand because Filled would ask for a buffer of
    // negative size.
    const QList<Case> cases = {
        { "no screen", {} },
        { "a picture shorter than its size, alone", { shortRows } },
        { "a picture shorter than its size, beside another", { Filled(8, 0, 1, 1, Red), shortRows } },
        { "a negative width", { Filled(0, 0, 1, 1, Red), CapturedScreen { 0, 0, -1, 1, QByteArray(4, 0) } } },
        { "a box beyond 2^31 - 1 bytes", { Filled(0, 0, 1, 1, Red), Filled(23170, 23170, 1, 1, Red) } },
        { "a box beyond 32-bit coordinates", { Filled(max - 1, 0, 1, 1, Red), Filled(-max, 0, 1, 1, Red) } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { ScreenCapture::Compose(c.screens); }), "screens") << c.name;

    try {
        ScreenCapture::Compose({});
        // Reached if nothing was thrown; it also leaves the test.
        FAIL();
    } catch (const Ostrel::ArgumentError& error) {
        // Compares the beginning alone, so the error may add details after the sentence.
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Aucun écran à capturer.")));
    }
}

class CaptureFileName : public AppCoreTest::CultureTest { };

TEST_F(CaptureFileName, KeepsOnlyWhatEveryFileSystemTakes)
{
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 7, 9));
    struct Case {
        QString name;
        const char* expected;
    };
    // Refused characters are removed, not replaced, and control characters go too, including
    // U+0085 and a final null. Spaces inside the name stay while those at its ends go, and a name
    // with nothing left also loses its separating space. The time uses hyphens because a colon is
    // itself refused.
    const QList<Case> cases = {
        { QStringLiteral("PC:01\t"), "Screenshot PC01 2024-03-05 14-07-09.png" },
        { QString(), "Screenshot 2024-03-05 14-07-09.png" },
        { QStringLiteral(""), "Screenshot 2024-03-05 14-07-09.png" },
        { QStringLiteral("<>:\"/\\|?*"), "Screenshot 2024-03-05 14-07-09.png" },
        { QStringLiteral("a<b>c:d\"e/f\\g|h?i*j"), "Screenshot abcdefghij 2024-03-05 14-07-09.png" },
        { QStringLiteral("  PC de Paul \r\n"), "Screenshot PC de Paul 2024-03-05 14-07-09.png" },
        { QString::fromUtf16(u"A\u0001B\u007FC\u0085D") + QChar(0), "Screenshot ABCD 2024-03-05 14-07-09.png" },
        { QString::fromUtf16(u"Poste-Ré\u00E9 😀"), "Screenshot Poste-Réé 😀 2024-03-05 14-07-09.png" },
        { QStringLiteral(" \t "), "Screenshot 2024-03-05 14-07-09.png" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCapture::FileName(c.name, time), QString::fromUtf8(c.expected)) << c.name.toStdString();
}

TEST_F(CaptureFileName, StampIsInvariantAndTheWordsFollowTheLanguage)
{
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5));
    Use(AppLanguage::French, "fr-FR");
    EXPECT_EQ(ScreenCapture::FileName(QStringLiteral("PC01"), time),
        QStringLiteral("Capture d'écran PC01 2026-01-02 03-04-05.png"));
    // Language and culture are set apart: the word is German while the culture is one whose
    // customary digits and calendar differ, and the stamp must follow neither.
    Use(AppLanguage::German, "ar-SA");
    EXPECT_EQ(ScreenCapture::FileName(QString(), time), QStringLiteral("Bildschirmfoto 2026-01-02 03-04-05.png"));
}

TEST(ScreenRefresh, ReopensOnceWhenTheImageIsThreeSecondsLate)
{
    ScreenRefresh refresh;
    EXPECT_FALSE(refresh.ShouldReopen(1'000'000)) << "nothing awaited";

    // A RequestedAt of 0 means that no image is awaited. The limit is inclusive: 2,999 after the
    // request is too early, 3,000 is late. A clock reading before the request does not count as
    // late.
    refresh.RequestedAt = 10'000;
    EXPECT_FALSE(refresh.ShouldReopen(9'000));
    EXPECT_FALSE(refresh.ShouldReopen(12'999));
    EXPECT_TRUE(refresh.ShouldReopen(13'000));
    // ShouldReopen changes state: answering true clears the request, so a caller that polls it
    // reopens once per request.
    EXPECT_EQ(refresh.RequestedAt, 0);
    EXPECT_FALSE(refresh.ShouldReopen(20'000)) << "until the next request";

    refresh.RequestedAt = 30'000;
    refresh.ImageShown(29'999);
    EXPECT_EQ(refresh.RequestedAt, 30'000) << "an image older than the request answers nothing";
    // An image shown at the very time of the request answers it.
    refresh.ImageShown(30'000);
    EXPECT_EQ(refresh.RequestedAt, 0);
    EXPECT_FALSE(refresh.ShouldReopen(40'000));

    // The smallest time that still counts as a request, against the largest clock value: the
    // difference fits in 64 bits, but adding to the clock value would overflow.
    refresh.RequestedAt = 1;
    EXPECT_TRUE(refresh.ShouldReopen(std::numeric_limits<int64_t>::max()));
}

TEST(TechnicianKeys, EveryKeyReachesTheRemoteComputerAsPressed)
{
    // Includes keys that a local desktop or window often takes for itself, such as Meta, Tab and
    // Escape; their codes must come back unchanged too.
    for (const char* code : { "MetaLeft", "MetaRight", "KeyA", "Tab", "Escape", "F4" })
        EXPECT_EQ(TechnicianKeys::ForRemote(QString::fromLatin1(code)), QString::fromLatin1(code));
}
