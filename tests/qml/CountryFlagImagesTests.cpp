#include "qml/CountryFlagImages.h"
#include "qml/CountryFlags.h"
#include "qml/TrExtension.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

using namespace Ostrel::Qml;

TEST(CountryFlagImages, OnlyTwoAsciiLettersWithAFlagBecomeASource)
{
    // Accepted codes come out in lower case, so "CH" and "ch" give one address. Refused codes give
    // an empty source, which QString compares as equal to a null one.
    const struct {
        QString Code;
        QString Source;
    } rows[] = {
        { QStringLiteral("CH"), QStringLiteral("image://countryflag/ch") },
        { QStringLiteral("fr"), QStringLiteral("image://countryflag/fr") },
        { QStringLiteral("It"), QStringLiteral("image://countryflag/it") },
        { QString(), QString() },
        { QStringLiteral("ZZ"), QString() },         // no such country
        { QStringLiteral("C"), QString() },
        { QStringLiteral("CHE"), QString() },
        { QStringLiteral(" ch"), QString() },        // the table would trim it; an address takes it as it is
        { QStringLiteral("c/"), QString() },
        { QStringLiteral(".."), QString() },
        { QStringLiteral("c1"), QString() },
        { QString::fromUtf8("\xc3\x87h"), QString() },         // a letter, not an ASCII one
        { QString::fromUtf8("\xef\xbd\x83\xef\xbd\x88"), QString() }, // full-width "ch"
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Code.toStdString());
        EXPECT_EQ(CountryFlagSource::SourceOf(row.Code), row.Source);
    }
}

TEST(CountryFlagImages, TheProviderGivesTheFlagAtTheSizeAskedAndNothingForOtherIds)
{
    CountryFlagProvider provider;
    QSize size;
    const QImage small = provider.requestImage(QStringLiteral("ch"), &size, QSize(20, 15));
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.size(), QSize(20, 15));
    EXPECT_EQ(size, QSize(20, 15));
    // An invalid requested size means no scaling. The equal cache keys show that the provider
    // hands out the very image CountryFlags holds, not a copy of its pixels, and that an
    // upper-case id is accepted here as well.
    const QImage full = provider.requestImage(QStringLiteral("CH"), &size, QSize());
    EXPECT_EQ(full.cacheKey(), CountryFlags::Of(QStringLiteral("ch")).cacheKey());
    EXPECT_EQ(size, QSize(40, 30));
    // Ids can reach the provider without passing through SourceOf, so it has to turn down paths,
    // file names and overlong codes itself.
    for (const char* id : { "zz", "", "../ch", "ch/../de", "ch.png", "chx" }) {
        SCOPED_TRACE(id);
        // Starts from a non-empty size, so a provider that left the out parameter untouched would
        // fail the check below.
        size = QSize(1, 1);
        EXPECT_TRUE(provider.requestImage(QString::fromLatin1(id), &size, QSize(20, 15)).isNull());
        EXPECT_TRUE(size.isEmpty());
    }
}

// The markup's way: the singleton puts the provider on its engine, so the
// source it gives loads there.
TEST(CountryFlagImages, AnImageOfTheSourceLoadsOnAnyEngine)
{
    // The static makes registration happen once per process, even when the test is repeated.
    static const bool once = [] {
        TrExtension::RegisterQmlType();
        return true;
    }();
    (void)once;
    QQmlEngine engine;
    // Without a provider before the load, the check after it shows that using the singleton in the
    // markup is what installed it.
    EXPECT_EQ(engine.imageProvider(CountryFlagProvider::Name()), nullptr);
    QQmlComponent component(&engine);
    // The aliases expose the two inner images as properties of the root, which is how the C++ side
    // reaches them.
    component.setData(R"(
import QtQuick
import Ostrel.Localization
Item {
    property alias known: known
    property alias unknown: unknown
    Image { id: known; source: CountryFlag.source("de"); sourceSize: Qt.size(40, 30); width: 20; height: 15 }
    Image { id: unknown; source: CountryFlag.source("zz") }
}
)",
        QUrl(QStringLiteral("qrc:/qmltests/Flags.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The caller owns the created object. Declared after the engine and the component, it is
    // destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root);
    QCoreApplication::processEvents();
    EXPECT_NE(engine.imageProvider(CountryFlagProvider::Name()), nullptr);
    // The images are handled as QQuickItem and read by property name, since Qt has no public C++
    // class for the QML Image type.
    auto* known = root->property("known").value<QQuickItem*>();
    auto* unknown = root->property("unknown").value<QQuickItem*>();
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(known->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(known->property("sourceSize").toSize(), QSize(40, 30));
    // An unknown code leaves the source empty, so the image stays in its null state and does not
    // report a load error.
    EXPECT_TRUE(unknown->property("source").toUrl().isEmpty());
    EXPECT_EQ(unknown->property("status").toInt(), 0); // Image.Null
}
