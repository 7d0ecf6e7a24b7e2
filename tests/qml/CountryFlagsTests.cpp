/*
 * Checks the flag images at two levels. The CountryFlags tests look at the real set: that each
 * listed country has a flag, that sample pixels have the right colours, and that different
 * spellings reach one shared image. The FlagImageCache tests use a temporary folder in place of
 * the real images, so files can be missing, replaced or broken. Throughout, equal cacheKey values
 * are taken as proof that two QImages share the same data, which is stricter than having equal
 * pixels.
 */
#include "localization/Countries.h"
#include "qml/CountryFlags.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel::Localization;
using namespace Ostrel::Qml;

namespace {

// Each channel may differ by up to 39: against a red of 188, 227 passes and 228 does not. The
// pixel must also be fully opaque, so a transparent one fails whatever its colour.
bool IsNear(QRgb pixel, QColor expected)
{
    return std::abs(qRed(pixel) - expected.red()) < 40 && std::abs(qGreen(pixel) - expected.green()) < 40
        && std::abs(qBlue(pixel) - expected.blue()) < 40 && qAlpha(pixel) == 255;
}

QImage SolidImage(QColor colour)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(CountryFlags, EveryCountryHasAFortyByThirtyFlag)
{
    for (const Country& country : Countries::All()) {
        // A missing flag ends the test at once, as there is nothing to measure; a wrong size is
        // recorded and the loop goes on to the next country.
        const QImage flag = CountryFlags::Of(country.Code);
        ASSERT_FALSE(flag.isNull()) << country.Code.toStdString();
        EXPECT_EQ(flag.size(), QSize(40, 30)) << country.Code.toStdString();
    }
}

TEST(CountryFlags, FlagsShowTheirColours)
{
    struct Case {
        const char* Code;
        QPoint Where;
        QColor Colour;
    };
    // Points are x, y in the 40 by 30 image. For horizontal stripes y = 3 and y = 26 fall in the
    // top and bottom ones; for vertical stripes x = 3 and x = 36 fall in the left and right ones.
    const Case cases[] = {
        { "ch", { 3, 3 }, QColor(255, 0, 0) },    // red field
        { "ch", { 20, 15 }, Qt::white },           // the cross
        { "jp", { 20, 15 }, QColor(188, 0, 45) },  // the disc
        { "jp", { 2, 2 }, Qt::white },
        { "de", { 20, 3 }, Qt::black },
        { "de", { 20, 26 }, QColor(255, 206, 0) },
        { "it", { 3, 15 }, QColor(0, 146, 70) },
        { "it", { 36, 15 }, QColor(206, 43, 55) },
    };
    for (const Case& c : cases) {
        const QImage flag = CountryFlags::Of(c.Code);
        const QRgb pixel = flag.pixel(c.Where);
        EXPECT_TRUE(IsNear(pixel, c.Colour))
            << c.Code << " at " << c.Where.x() << "," << c.Where.y() << " is " << QColor(pixel).name().toStdString();
    }
}

TEST(CountryFlags, NeighbouringFlagsDiffer)
{
    QSet<QByteArray> seen;
    for (const char* code : { "ch", "de", "fr", "it", "at", "li", "xk", "us" }) {
        // Images may be decoded into different pixel formats, so they are brought to one before
        // their bytes are compared. At 4 bytes a pixel that is 160 bytes a row and 4800 for the
        // image, with no padding between rows.
        const QImage flag = CountryFlags::Of(code).convertToFormat(QImage::Format_ARGB32);
        // This constructor copies the bytes, so the set's entries outlive the flag of this round.
        const QByteArray pixels(reinterpret_cast<const char*>(flag.constBits()), flag.sizeInBytes());
        EXPECT_FALSE(seen.contains(pixels)) << code;
        seen.insert(pixels);
    }
}

TEST(CountryFlags, SpellingsOfOneCodeShareOneImage)
{
    const QImage first = CountryFlags::Of("ch");
    // Surrounding spaces and letter case are dropped before the lookup; without that, each
    // spelling would load an image of its own.
    EXPECT_EQ(CountryFlags::Of(" CH ").cacheKey(), first.cacheKey());
    EXPECT_EQ(CountryFlags::Of("Ch").cacheKey(), first.cacheKey());
}

TEST(CountryFlags, UnknownCodesHaveNoFlag)
{
    EXPECT_TRUE(CountryFlags::Of(QString()).isNull());
    EXPECT_TRUE(CountryFlags::Of("zz").isNull());
    EXPECT_TRUE(CountryFlags::Of("").isNull());
}

TEST(CountryFlags, ConverterTurnsCodesIntoImages)
{
    CountryFlagConverter* converter = CountryFlags::Converter();
    // Putting a QImage into a QVariant and taking it out shares its data, so the cache key can
    // still be compared with that of the direct lookup.
    const QVariant swiss = converter->Convert(QVariant(QStringLiteral("CH")));
    ASSERT_TRUE(swiss.canConvert<QImage>());
    EXPECT_EQ(swiss.value<QImage>().cacheKey(), CountryFlags::Of("ch").cacheKey());
    // No flag becomes an invalid QVariant, not a valid one holding a null image, so callers can
    // test isValid alone.
    EXPECT_FALSE(converter->Convert(QVariant(QStringLiteral("ZZ"))).isValid());
    EXPECT_FALSE(converter->Convert(QVariant()).isValid());
}

TEST(CountryFlags, LicenceIsEmbedded)
{
    QFile licence(CountryFlags::Folder() + QStringLiteral("/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("MIT License"));
}

TEST(FlagImageCache, MissingImagesAreRememberedAndUnknownCodesAreNot)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(SolidImage(Qt::red).save(folder.filePath("ch.png")));
    FlagImageCache cache(folder.path());

    // A code that is no country is turned away before it takes an entry, so arbitrary input cannot
    // make the cache grow.
    EXPECT_TRUE(cache.Of("zz").isNull());
    EXPECT_EQ(cache.Count(), 0);

    // "de" is a country but has no file here: the null result is stored, which raises the count to
    // 1.
    EXPECT_TRUE(cache.Of("de").isNull());
    EXPECT_EQ(cache.Count(), 1);
    // Looked for once: an image that appears later is not picked up.
    ASSERT_TRUE(SolidImage(Qt::black).save(folder.filePath("de.png")));
    // "DE" finds the entry made for "de", so the count stays at 1 and the new file goes unread.
    EXPECT_TRUE(cache.Of("DE").isNull());
    EXPECT_EQ(cache.Count(), 1);

    const QImage swiss = cache.Of(" ch");
    ASSERT_FALSE(swiss.isNull());
    EXPECT_EQ(swiss.pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(cache.Count(), 2);
    // Cached: a changed file is not read again.
    ASSERT_TRUE(SolidImage(Qt::blue).save(folder.filePath("ch.png")));
    // The file is blue by now, but the same cache key shows that the red image from the first read
    // is still the one given out.
    EXPECT_EQ(cache.Of("CH").cacheKey(), swiss.cacheKey());
}

TEST(FlagImageCache, UndecodableImageIsNone)
{
    QTemporaryDir folder;
    QFile broken(folder.filePath("fr.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    // Closing writes out the buffered text, so the cache meets a file that exists but cannot be
    // decoded.
    broken.close();
    FlagImageCache cache(folder.path());
    EXPECT_TRUE(cache.Of("FR").isNull());
    // A failed decode is remembered just like a missing file: it gives a null image and takes one
    // entry.
    EXPECT_EQ(cache.Count(), 1);
}
