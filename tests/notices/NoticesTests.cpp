/*
 * Checks how licence notices are read, joined and shown. Small files written to a temporary folder
 * feed ThirdPartyNotices, and its text is compared directly or through the items of a real
 * NoticesWindow. The window fixture builds on the folder fixture and adds the language, the themes
 * and a QML engine. A window keeps the text it was created with, so a test must put its resources
 * in the folder before it opens the window. The embedded test uses no folder: a
 * default-constructed ThirdPartyNotices reads what the build carries.
 */
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/Views/PageViews.h"
#include "App/Ostrel.App/Views/Updates/NoticesWindow.h"
#include "App/Ostrel.App/Views/Updates/ThirdPartyNotices.h"
#include "localization/CurrentLanguage.h"
#include "support/TestSupport.h"
#include "views/ViewPictures.h"

#include <QFont>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <map>

// The views' and the kit's QML modules.
[[maybe_unused]] static const bool viewModules = (Ostrel::App::Views::ImportViewModules(), true);

using Ostrel::App::Views::NoticesWindow;
using Ostrel::App::Views::ThirdPartyNotices;

namespace {

// Aliases of the class's own names, so the tests write exactly the files the reader looks for.
const QString& Native = ThirdPartyNotices::NativeResource;
const QString& Libraries = ThirdPartyNotices::LibrariesResource;
const QString& Assets = ThirdPartyNotices::AssetsResource;

// Resources from a folder of the test's own.
class NoticesFolder : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a folder that
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
    }

    // A new reader for each call: it sees the files as they are at that moment, including those
    // put after an earlier call.
    ThirdPartyNotices Notices() const { return ThirdPartyNotices(m_dir.path()); }

    void Put(const QString& name, const QByteArray& bytes) const { OstrelTest::WriteFile(m_dir.filePath(name), bytes); }

    // Removed with its contents when the fixture goes. gtest makes a fresh fixture for each test,
    // so a test starts with an empty folder.
    QTemporaryDir m_dir;
};

TEST_F(NoticesFolder, JoinsThePresentResourcesInOrder)
{
    // The resources are raw bytes because encodings and line ends are under test. A name left out
    // of the map means no file, which is not the same as a file with no bytes.
    struct Case {
        const char* name;
        std::map<QString, QByteArray> resources;
        QString expected;
    };
    // Each text is trimmed, then joined with three line feeds, which show as two blank lines.
    // "A\r\n" becomes "A" before joining. White space alone trims to nothing but still counts as
    // present, so A and C end up 3 + 3 = 6 line feeds apart. The UTF-16 case passes its length, 6,
    // because the bytes contain zeros, and its literal is split after \xFE because the A would
    // otherwise be read as one more hex digit.
    const QList<Case> cases {
        { "none gives the fallback", {}, ThirdPartyNotices::Fallback },
        { "only the assets, without leading blank lines", { { Assets, "\n\n  \tFlags\nMIT\n\n" } },
            QStringLiteral("Flags\nMIT") },
        { "all three in table order",
            { { Assets, "C" }, { Native, "A\r\n" }, { Libraries, "B" } }, QStringLiteral("A\n\n\nB\n\n\nC") },
        { "white space alone keeps the separator on both sides",
            { { Native, "A" }, { Libraries, " \n\t\n " }, { Assets, "C" } }, QStringLiteral("A\n\n\n\n\n\nC") },
        { "an empty resource alone is an empty text, not the fallback", { { Libraries, "" } }, QString() },
        { "a UTF-8 mark is dropped", { { Native, "\xEF\xBB\xBFZ\xC3\xBCrich" } }, QStringLiteral("Zürich") },
        { "a UTF-16 mark decides the encoding", { { Native, QByteArray("\xFF\xFE" "A\0\xE9\0", 6) } },
            QStringLiteral("Aé") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. Without this, the "A" of an earlier case would still be
        // joined into the ones after it. Removing a file that is not there does no harm.
        for (const QString& name : ThirdPartyNotices::ResourceNames())
            QFile::remove(m_dir.filePath(name));
        for (const auto& [name, bytes] : c.resources)
            Put(name, bytes);
        EXPECT_EQ(Notices().Read(), c.expected);
    }
}

TEST_F(NoticesFolder, AMissingResourceIsNone)
{
    Put(Native, "  text \n");
    // One resource is trimmed in the same way as the joined text.
    EXPECT_EQ(Notices().ReadResource(Native), QStringLiteral("text"));
    EXPECT_EQ(Notices().ReadResource(Libraries), std::nullopt);
    // A name that leads out of the folder gives nothing, although the plain name has a file at
    // this point.
    EXPECT_EQ(Notices().ReadResource(QStringLiteral("../") + Native), std::nullopt);
}

// The build embeds what it links: each resource names its libraries and
// carries licence texts.
TEST(EmbeddedNotices, NameWhatTheBuildContains)
{
    struct Case {
        QString resource;
        QStringList names;
    };
    // Names are looked for as substrings, so a package may carry a version suffix: "libnice" also
    // matches "libnice10".
    const QList<Case> cases {
        { Native, { "libdatachannel.so", "libnice", "libglib2.0", "libssl3", "libsrtp2", "usrsctp" } },
        { Libraries, { "libqt6core6", "libqt6quick6", "libqcoro6core", "nlohmann-json3-dev", "libavcodec", "libavutil",
                         "libswscale", "libopenh264", "libopus0", "zlib1g", "libfido2" } },
        { Assets, { "flag-icons", "Panayiotis Lipiridis", "@fontsource/archivo", "@fontsource/ibm-plex-mono",
                      "Inter", "DB-IP", "CC BY 4.0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource.toStdString());
        const auto text = ThirdPartyNotices().ReadResource(c.resource);
        // The optional is dereferenced from here on, so an absent resource has to end the test.
        ASSERT_TRUE(text);
        // A byte-order mark or a blank left at the start is neither a letter nor an equals sign
        // and would fail here.
        EXPECT_TRUE(text->startsWith(u'=') || text->at(0).isLetter());
        for (const QString& name : c.names)
            EXPECT_TRUE(text->contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(ThirdPartyNotices().ReadResource(Native)->contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
    // Packages of one source share their copyright file and its section.
    EXPECT_EQ(ThirdPartyNotices().ReadResource(Libraries)->count(QStringLiteral("Upstream-Name: qtbase")), 1);
    const QString all = ThirdPartyNotices().Read();
    // The joined text has to begin with the native part and end with the assets, the same order as
    // in the folder test.
    EXPECT_TRUE(all.startsWith(*ThirdPartyNotices().ReadResource(Native)));
    EXPECT_TRUE(all.endsWith(*ThirdPartyNotices().ReadResource(Assets)));
}

// Opens real windows over the folder's resources. A test's window is a local of its body, so it is
// gone before the engine and the application are.
class NoticesWindowTest : public NoticesFolder {
protected:
    void SetUp() override
    {
        // This override replaces the base's SetUp, so the folder check has to be called by hand.
        NoticesFolder::SetUp();
        // The title and the intro are compared with English text, so the language is set before a
        // window exists.
        Ostrel::Localization::CurrentLanguage::Apply(&Ostrel::Localization::AppLanguage::English);
        ViewTest::StartThemes(application, engine);
    }

    // May return null, which callers assert on. Events are processed after showing so that layout
    // has settled before a test reads sizes.
    std::unique_ptr<NoticesWindow> Open()
    {
        auto window = NoticesWindow::Create(engine, nullptr, Notices());
        if (window) {
            window->show();
            QCoreApplication::processEvents();
        }
        return window;
    }

    // Searches the whole object tree by objectName and gives null when nothing matches.
    static QQuickItem* Find(const NoticesWindow& window, const char* name)
    {
        return window.findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // The state keeps apart the pictures one test takes, such as "notices" and "narrow". Taking
    // them changes the theme, so later checks see a window that has been through those changes.
    void Picture(NoticesWindow& window, const QString& state)
    {
        ViewTest::Pictures(window, QStringLiteral("ostrel-notices-shots"), state);
    }

    // Declared before the engine, so it is destroyed after it.
    Ostrel::App::Themes::ThemeApplication application { nullptr };
    QQmlEngine engine;
};

TEST_F(NoticesWindowTest, ShowsTheNoticesWrappedWithoutHorizontalScrolling)
{
    // 46 characters twelve times make a line of 552, far too wide for a window of 640 pixels
    // unless it wraps.
    const QByteArray longLine = QByteArray("Permission is hereby granted, free of charge, ").repeated(12);
    QByteArray body;
    // Forty short lines make the text taller than the window, which the scrolling checks need.
    for (int i = 0; i < 40; ++i)
        body += "Line " + QByteArray::number(i) + "\n";
    Put(Native, "libexample 1.0\n==============\n" + longLine + "\n" + body);
    Put(Assets, "  \nflags\n");
    auto window = Open();
    ASSERT_TRUE(window);

    EXPECT_EQ(window->title(), QStringLiteral("Third-party licenses — Tavrin"));
    EXPECT_EQ(window->size(), QSize(640, 560));
    EXPECT_EQ(window->minimumSize(), QSize(380, 300));
    EXPECT_FALSE(window->icon().isNull());
    QQuickItem* notices = Find(*window, "Notices");
    ASSERT_TRUE(notices);
    EXPECT_EQ(notices->property("text").toString(), Notices().Read());
    EXPECT_TRUE(notices->property("text").toString().endsWith(QStringLiteral("Line 39\n\n\nflags")));
    EXPECT_EQ(notices->property("textFormat").toInt(), 0); // plain text
    EXPECT_EQ(Find(*window, "Intro")->property("text").toString(),
        QStringLiteral("Tavrin uses these third-party libraries, under their respective licenses."));
    EXPECT_TRUE(Find(*window, "IpDataAttribution")->property("text").toString().contains(QStringLiteral("DB-IP")));

    // The long line wraps inside the scroll area, which only scrolls down.
    QQuickItem* scroller = Find(*window, "NoticesScroller");
    ASSERT_TRUE(scroller);
    EXPECT_GT(notices->property("lineCount").toInt(), 2 + 40 + 3);
    EXPECT_LE(notices->x() + notices->width(), scroller->width());
    // Content no wider than its viewport leaves nothing to scroll sideways.
    EXPECT_LE(scroller->property("contentWidth").toReal(), scroller->width());
    EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height());
    // An ASSERT inside the helper leaves only the helper; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(Picture(*window, QStringLiteral("notices")));
    // The scroll bar shows with a thumb of a real size, in the text's right margin.
    QQuickItem* bar = scroller->findChild<QQuickItem*>(QStringLiteral("NoticesScrollBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(bar->x(), notices->x() + notices->width());
    EXPECT_LE(bar->x() + bar->width(), scroller->width());
    EXPECT_GT(bar->height(), scroller->height() / 2);
    // The conversion gives null if the property is missing or holds something else, hence the
    // assertion before its size is read.
    auto* thumb = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(thumb);
    EXPECT_GT(thumb->width(), 0);
    EXPECT_GT(thumb->height(), 0);
    // The theme changes of the pictures keep the window's monospace families.
    EXPECT_EQ(notices->property("font").value<QFont>().families(),
        QStringList({ QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") }));

    // Narrow: still no horizontal scrolling.
    window->resize(380, 300);
    // Lets the layout follow the new size before the widths are compared.
    QCoreApplication::processEvents();
    EXPECT_LE(notices->x() + notices->width(), scroller->width());
    EXPECT_LE(scroller->property("contentWidth").toReal(), scroller->width());
    ASSERT_NO_FATAL_FAILURE(Picture(*window, QStringLiteral("narrow")));
}

TEST_F(NoticesWindowTest, ShowsTheFallbackAndRaisesClosedOnce)
{
    auto window = Open();
    ASSERT_TRUE(window);
    // Nothing was put in the folder, so the window shows the fallback.
    EXPECT_EQ(Find(*window, "Notices")->property("text").toString(), ThirdPartyNotices::Fallback);
    int closed = 0;
    QObject::connect(window.get(), &NoticesWindow::Closed, [&] { ++closed; });
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, 1);
    // Closing a window that is already closed must not raise the signal again, or its owner would
    // be told twice.
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
}

// Each window reads the notices again.
TEST_F(NoticesWindowTest, ReadsTheTextForEachWindow)
{
    Put(Libraries, "first");
    auto first = Open();
    ASSERT_TRUE(first);
    // Overwrites the file while the first window is open; that window keeps the text it has.
    Put(Libraries, "second");
    auto second = Open();
    ASSERT_TRUE(second);
    EXPECT_EQ(Find(*first, "Notices")->property("text").toString(), QStringLiteral("first"));
    EXPECT_EQ(Find(*second, "Notices")->property("text").toString(), QStringLiteral("second"));
}

} // namespace
