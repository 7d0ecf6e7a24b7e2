/*
 * Checks how the four option stores turn small JSON files into records and back. Loading falls
 * back to defaults when the file is missing, unreadable or malformed; saving replaces the file
 * whole, and a failure is traced instead of thrown. Each load goes through a newly built store, so
 * what it returns comes from the disk and not from an earlier object. The last tests cover the
 * default paths and the choice between light and dark.
 */
#include "TraceCapture.h"

#include "client/Stores/OptionStores.h"
#include "common/Errors.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace Ostrel::Client;

namespace {

class OptionStoreTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }
    // Each test has a fixture of its own and so starts with an empty folder.
    QTemporaryDir m_dir;
};

// The store type must be named by the caller, since the arguments don't reveal it. An empty text
// still makes a file, which is a different case from a missing one.
template <class Store>
auto LoadText(const QString& path, const char* content)
{
    OstrelTest::WriteFile(path, QByteArray(content));
    return Store(path).Load();
}

} // namespace

TEST_F(OptionStoreTest, MissingFileGivesDefaults)
{
    // The parent folder is missing as well, so loading must cope with that too. One path serves
    // all four stores because nothing is there to read.
    const QString path = PathOf("absent/options.json");
    AppearanceOptions appearance = AppearanceOptionsStore(path).Load();
    EXPECT_EQ(appearance.Family, ThemeFamily::Tavrin);
    EXPECT_EQ(appearance.Brightness, ThemeBrightness::System);
    AudioOptions audio = AudioOptionsStore(path).Load();
    EXPECT_FALSE(audio.MicrophoneAtStart);
    EXPECT_TRUE(audio.ClientSoundAtStart);
    // Null means that no device was chosen; comparing with an empty string would not tell the two
    // apart.
    EXPECT_TRUE(audio.OutputId.isNull());
    EXPECT_EQ(CameraOptionsStore(path).Load(), CameraOptions::Default);
    EXPECT_EQ(ScreenOptionsStore(path).Load().Placement(), ScreenPlacement::Tab);
}

TEST_F(OptionStoreTest, SavedFilesHoldCamelCaseMembersAndLoadBack)
{
    struct Saved {
        const char* file;
        std::function<void(const QString&)> save;
        std::function<bool(const QString&)> loadsBack;
        const char* json;
    } cases[] = {
        { "appearance.json",
          [](const QString& p) { AppearanceOptionsStore(p).Save({ ThemeFamily::Contrast, ThemeBrightness::Dark }); },
          [](const QString& p) {
              return AppearanceOptionsStore(p).Load() == AppearanceOptions{ ThemeFamily::Contrast, ThemeBrightness::Dark };
          },
          R"({"family":"Contrast","brightness":"Dark"})" },
        { "audio.json",
          [](const QString& p) {
              // The input has an empty id but a null name. The file must keep them apart, as ""
              // and null.
              AudioOptionsStore(p).Save({ QStringLiteral("{0.0.1}"), QStringLiteral("Haut-parleurs « avant »"), QStringLiteral(""),
                                          QString(), true, false });
          },
          [](const QString& p) {
              AudioOptions loaded = AudioOptionsStore(p).Load();
              // QString's == treats null and empty as equal, so the two isNull checks are what
              // proves that the difference survived.
              return loaded == AudioOptions{ QStringLiteral("{0.0.1}"), QStringLiteral("Haut-parleurs « avant »"),
                                             QStringLiteral(""), QString(), true, false }
                  && !loaded.InputId.isNull() && loaded.InputName.isNull();
          },
          R"({"outputId":"{0.0.1}","outputName":"Haut-parleurs \u00AB avant \u00BB","inputId":"","inputName":null,)"
          R"("microphoneAtStart":true,"clientSoundAtStart":false})" },
        { "camera.json", [](const QString& p) { CameraOptionsStore(p).Save(CameraOptions::Default); },
          [](const QString& p) { return CameraOptionsStore(p).Load() == CameraOptions::Default; },
          R"({"id":null,"name":null})" },
        { "screen.json", [](const QString& p) { ScreenOptionsStore(p).Save({ true }); },
          [](const QString& p) { return ScreenOptionsStore(p).Load().Placement() == ScreenPlacement::Window; },
          R"({"windowPerSupport":true})" },
    };
    for (const auto& c : cases) {
        // A folder that does not exist yet and an older file to replace.
        const QString path = PathOf(QStringLiteral("user/") + c.file);
        // This first save has to create the "user" folder.
        c.save(path);
        // Broken JSON as the older content: a save that appended to it or tried to merge with it
        // would fail the byte comparison.
        OstrelTest::WriteFile(path, "{\"stale\":");
        c.save(path);
        EXPECT_EQ(OstrelTest::ReadFile(path), QByteArray(c.json)) << c.file;
        EXPECT_TRUE(c.loadsBack(path)) << c.file;
        // The temporary file must have become the real one, with no copy left beside it.
        EXPECT_FALSE(QFile::exists(path + ".tmp")) << c.file;
    }
}

TEST_F(OptionStoreTest, AppearanceTakesNamesOrNumbersAndRejectsTheRecordOnAnyUnknownValue)
{
    // A value may be a name in any letter case, a whole number, or such a number as text: "signal"
    // and 2 both give Signal, "3" gives Workshop. Member names also match in any case, and unknown
    // members are passed over. A missing member keeps its default, but an explicit null spoils the
    // record: with family null, the valid Dark is lost too.
    struct Case {
        const char* content;
        AppearanceOptions expected;
    } cases[] = {
        { R"({"family":"signal"})", { ThemeFamily::Signal, ThemeBrightness::System } },
        { R"({"family":2})", { ThemeFamily::Signal, ThemeBrightness::System } },
        { R"({"family":"3","brightness":"1"})", { ThemeFamily::Workshop, ThemeBrightness::Light } },
        { R"({"FAMILY":"classic","Brightness":"DARK"})", { ThemeFamily::Classic, ThemeBrightness::Dark } },
        { R"({"brightness":"Light","other":[1,2]})", { ThemeFamily::Tavrin, ThemeBrightness::Light } },
        // Each of these spoils the whole record, the valid member included.
        { R"({"family":"Neon","brightness":"Dark"})", AppearanceOptions::Default },
        { R"({"family":"Signal","brightness":7})", AppearanceOptions::Default },
        { R"({"family":5,"brightness":"Dark"})", AppearanceOptions::Default },
        { R"({"family":-1})", AppearanceOptions::Default },
        { R"({"family":2.5})", AppearanceOptions::Default },
        { R"({"family":null,"brightness":"Dark"})", AppearanceOptions::Default },
        { R"({"family":true})", AppearanceOptions::Default },
        { R"(null)", AppearanceOptions::Default },
        { R"(["Signal"])", AppearanceOptions::Default },
        { R"({"family":"Signal")", AppearanceOptions::Default },
        { "", AppearanceOptions::Default },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadText<AppearanceOptionsStore>(PathOf("appearance.json"), c.content), c.expected) << c.content;
}

TEST_F(OptionStoreTest, MissingMembersTakeTheirDefaultsAndWrongTypesGiveTheDefaultRecord)
{
    const QString audio = PathOf("audio.json");
    AudioOptions onlyMicrophone = LoadText<AudioOptionsStore>(audio, R"({"microphoneAtStart":true})");
    // The client sound is true here because that is its own default; only the microphone came from
    // the file.
    EXPECT_EQ(onlyMicrophone, (AudioOptions{ QString(), QString(), QString(), QString(), true, true }));

    // Null is accepted for a text member and reads as unset. The same null for a yes or no member
    // is rejected in the rows below.
    AudioOptions devices = LoadText<AudioOptionsStore>(audio, R"({"OutputId":"out-7","inputName":"Micro","inputId":null})");
    EXPECT_EQ(devices, (AudioOptions{ QStringLiteral("out-7"), QString(), QString(), QStringLiteral("Micro"), false, true }));

    // One member of the wrong type discards the record: in the last row the valid outputId "a" is
    // lost because inputName is an object.
    for (const char* wrong : { R"({"microphoneAtStart":"true"})", R"({"clientSoundAtStart":null})", R"({"outputId":5})",
                               R"({"outputId":"a","inputName":{}})" })
        EXPECT_EQ(LoadText<AudioOptionsStore>(audio, wrong), AudioOptions::Default) << wrong;

    const QString camera = PathOf("camera.json");
    EXPECT_EQ(LoadText<CameraOptionsStore>(camera, R"({"name":"Front"})"), (CameraOptions{ QString(), QStringLiteral("Front") }));
    EXPECT_EQ(LoadText<CameraOptionsStore>(camera, R"({"id":["x"],"name":"Front"})"), CameraOptions::Default);

    const QString screen = PathOf("screen.json");
    // The placement follows from windowPerSupport alone. A "placement" member in the file is
    // ignored, so the last file says Window and still gives Tab.
    ScreenOptions withPlacement = LoadText<ScreenOptionsStore>(screen, R"({"placement":"Tab","windowPerSupport":true})");
    EXPECT_TRUE(withPlacement.WindowPerSupport);
    EXPECT_EQ(withPlacement.Placement(), ScreenPlacement::Window);
    EXPECT_EQ(LoadText<ScreenOptionsStore>(screen, R"({"placement":"Window"})").Placement(), ScreenPlacement::Tab);
}

TEST_F(OptionStoreTest, UnreadableFileGivesDefaults)
{
    // The path exists but is a folder, so opening it fails in another way than for a missing file.
    const QString folder = PathOf("folder.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(ScreenOptionsStore(folder).Load(), ScreenOptions::Default);
}

TEST_F(OptionStoreTest, FailedSaveTracesItsPrefixAndKeepsTheOldFile)
{
    struct Case {
        const char* file;
        std::function<void(const QString&)> save;
        // Each store has its own wording, so the trace tells which choice was lost.
        QString prefix;
    } cases[] = {
        { "appearance.json", [](const QString& p) { AppearanceOptionsStore(p).Save({ ThemeFamily::Signal }); },
          QStringLiteral("Apparence de la console non enregistrée : ") },
        { "audio.json", [](const QString& p) { AudioOptionsStore(p).Save({ QStringLiteral("out") }); },
          QStringLiteral("Choix du son non enregistré : ") },
        { "camera.json", [](const QString& p) { CameraOptionsStore(p).Save({ QStringLiteral("cam") }); },
          QStringLiteral("Choix de la caméra non enregistré : ") },
        { "screen.json", [](const QString& p) { ScreenOptionsStore(p).Save({ true }); },
          QStringLiteral("Choix de l'écran des clients non enregistré : ") },
    };
    for (const auto& c : cases) {
        const QString path = PathOf(c.file);
        // The old content must survive the failure. The blocking folder made next gets a folder
        // inside it, so that it isn't empty and can't be replaced like an empty one.
        OstrelTest::WriteFile(path, "old");
        // A folder in the way of the temporary file: the write cannot happen.
        ASSERT_TRUE(QDir().mkpath(path + ".tmp/inside"));
        // Made anew for each row, so the count of one line covers this save alone.
        TraceCapture trace;
        EXPECT_NO_THROW(c.save(path)) << c.file;
        ASSERT_EQ(trace.Lines().size(), 1) << c.file;
        EXPECT_TRUE(trace.Lines()[0].startsWith(c.prefix)) << trace.Lines()[0].toStdString();
        // Something must follow the prefix, namely the cause of the failure.
        EXPECT_GT(trace.Lines()[0].size(), c.prefix.size()) << c.file;
        // Holds because the new content goes to the temporary file first; the real file is not
        // opened for writing before that succeeds.
        EXPECT_EQ(OstrelTest::ReadFile(path), "old") << c.file;
    }

    // A folder that cannot be made, since a file stands in its place.
    OstrelTest::WriteFile(PathOf("plain"), "x");
    // The path needs "plain" to be a folder while it is a file, so this save fails for lack of a
    // folder.
    TraceCapture trace;
    ScreenOptionsStore(PathOf("plain/screen.json")).Save({ true });
    ASSERT_EQ(trace.Lines().size(), 1);
    EXPECT_TRUE(trace.Lines()[0].startsWith(QStringLiteral("Choix de l'écran des clients non enregistré : ")));
}

TEST_F(OptionStoreTest, EmptyPathIsAnArgumentError)
{
    // An empty path is a mistake of the caller, not a disk failure, so it throws where other
    // failures give defaults or a trace. The check holds whether the constructor or the call
    // throws.
    EXPECT_THROW(AudioOptionsStore(QString()).Load(), ArgumentError);
    EXPECT_THROW(AudioOptionsStore(QString()).Save(AudioOptions::Default), ArgumentError);
}

TEST(OptionStores, DefaultPathsLieInThePerUserFolder)
{
    // Needs XDG_DATA_HOME to be set for the test run; unset, the expected folder would be just
    // "/Ostrel/".
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/");
    EXPECT_EQ(AppearanceOptionsStore::DefaultFilePath(), folder + "appearance.json");
    EXPECT_EQ(AudioOptionsStore::DefaultFilePath(), folder + "audio.json");
    EXPECT_EQ(CameraOptionsStore::DefaultFilePath(), folder + "camera.json");
    EXPECT_EQ(ScreenOptionsStore::DefaultFilePath(), folder + "screen.json");
}

TEST(AppearanceOptions, IsDarkFollowsTheSystemOnlyForSystemBrightness)
{
    // The fixed settings are paired with the opposite system state: Light under a dark system
    // stays light, and Dark under a light one stays dark. Only System gives two results.
    struct Case {
        ThemeBrightness brightness;
        bool systemDark;
        bool dark;
    } cases[] = {
        { ThemeBrightness::System, false, false }, { ThemeBrightness::System, true, true },
        { ThemeBrightness::Light, true, false },   { ThemeBrightness::Dark, false, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ((AppearanceOptions{ ThemeFamily::Tavrin, c.brightness }.IsDark(c.systemDark)), c.dark)
            << static_cast<int>(c.brightness);
}
