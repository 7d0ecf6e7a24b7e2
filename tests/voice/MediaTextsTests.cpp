/*
 * Checks the media texts in four interface languages and the list of camera choices built from
 * them. A language is applied globally, then the text accessors and CameraChoices::Build read it,
 * so the tests that change it do so through a scope that puts English back. Build turns the
 * connected cameras and a stored id and name into entries, and Selected looks an id up in that
 * list.
 */
#include "media/Camera/CameraChoices.h"
#include "media/Texts/MediaTexts.h"

#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Ostrel::Media;
using Ostrel::Localization::AppLanguage;
using Ostrel::Localization::CurrentLanguage;
using Texts::MediaTexts;

namespace {

// Holds a language for one loop pass. The destructor applies English rather than the language that
// was current before, and it also runs when an ASSERT leaves the test early, so later tests still
// find English.
class LanguageScope {
public:
    explicit LanguageScope(const AppLanguage& language) { CurrentLanguage::Apply(&language); }
    ~LanguageScope() { CurrentLanguage::Apply(&AppLanguage::English); }
};

} // namespace

TEST(MediaTexts, CulturesWithoutATableFallBackToEnglish)
{
    const auto& table = MediaTexts::ResourceManager();
    EXPECT_EQ(table.BaseName(), "Ostrel.Media.Texts.MediaTexts");
    // The count has to be raised with each text added to the table.
    ASSERT_EQ(table.Keys().size(), 15);
    for (const QString& key : table.Keys()) {
        // Get may fall back to another culture, while GetExact reads the "en" entry itself; equal
        // results show that the fallback ends in English, for a bare language and for a regional
        // name alike.
        for (const char* culture : { "es", "es-ES", "pt-BR" })
            EXPECT_EQ(table.Get(key, culture), table.GetExact(key, "en")) << key.toStdString() << " " << culture;
    }
}

TEST(MediaTexts, AccessorsFollowTheUiLanguage)
{
    struct Case {
        const AppLanguage* Language;
        const char* Unplugged;
        const char* NoMicrophone;
    };
    const Case cases[] = {
        { &AppLanguage::English, "{0} (unplugged)", "No microphone is connected or enabled on this computer. Microphone off." },
        { &AppLanguage::French, "{0} (débranchée)", "Aucun micro n'est branché ou activé sur ce poste. Micro coupé." },
        { &AppLanguage::German, "{0} (nicht angeschlossen)",
          "An diesem Computer ist kein Mikrofon angeschlossen oder aktiviert. Mikrofon aus." },
        { &AppLanguage::Italian, "{0} (scollegata)",
          "Nessun microfono è collegato o attivato su questo computer. Microfono disattivato." },
    };
    for (const Case& c : cases) {
        LanguageScope scope(*c.Language);
        // The accessor returns the pattern with "{0}" still in it; the camera's name is filled in
        // when the choices are built.
        EXPECT_EQ(MediaTexts::CameraUnplugged(), QString::fromUtf8(c.Unplugged));
        EXPECT_EQ(MediaTexts::NoMicrophone(), QString::fromUtf8(c.NoMicrophone));
    }
}

TEST(MediaTexts, UnpluggedCameraLabelInEachLanguage)
{
    struct Case {
        const AppLanguage* Language;
        const char* Label;
    };
    const Case cases[] = {
        { &AppLanguage::English, "Desk Cam (unplugged)" },
        { &AppLanguage::French, "Desk Cam (débranchée)" },
        { &AppLanguage::German, "Desk Cam (nicht angeschlossen)" },
        { &AppLanguage::Italian, "Desk Cam (scollegata)" },
    };
    for (const Case& c : cases) {
        LanguageScope scope(*c.Language);
        // No camera is connected, so the stored one is missing: entry 0 is the automatic choice
        // and entry 1 the stored name set into the pattern.
        auto choices = CameraChoices::Build({}, QStringLiteral("usb-1"), QStringLiteral("Desk Cam"));
        ASSERT_EQ(choices.size(), 2);
        EXPECT_EQ(choices[1].Label, QString::fromUtf8(c.Label));
    }
}

// The size is one automatic entry, plus one per connected camera, plus one if the stored id is not
// among them: 1+0+1, 1+2+0, and 1+2+1 for the id in other case. The labels compared are English
// although no language is applied here, so English must be current.
TEST(CameraChoices, EntriesForTheStoredChoice)
{
    const QList<CameraDevice> two = { { "usb-1", "Front" }, { "usb-2", "Document" } };

    // No camera, a stored id without a name.
    auto alone = CameraChoices::Build({}, QStringLiteral("usb-9"), std::nullopt);
    ASSERT_EQ(alone.size(), 2);
    EXPECT_EQ(alone[0], (CameraChoice { std::nullopt, "Automatic (first camera found)", false }));
    EXPECT_EQ(alone[1], (CameraChoice { QStringLiteral("usb-9"), "Chosen camera (unplugged)", true }));
    EXPECT_EQ(alone[1].ToString(), "Chosen camera (unplugged)");

    // Two cameras, no stored id: automatic first, then the list's order.
    auto listed = CameraChoices::Build(two, std::nullopt, std::nullopt);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].Id, std::nullopt);
    EXPECT_EQ(listed[1], (CameraChoice { QStringLiteral("usb-1"), "Front", false }));
    EXPECT_EQ(listed[2], (CameraChoice { QStringLiteral("usb-2"), "Document", false }));

    // A connected stored camera adds no entry; the comparison is ordinal.
    EXPECT_EQ(CameraChoices::Build(two, QStringLiteral("usb-2"), QStringLiteral("Document")).size(), 3);
    // "USB-2" differs from "usb-2" in case only, which is enough to make it a missing camera,
    // placed after the connected ones.
    auto cased = CameraChoices::Build(two, QStringLiteral("USB-2"), QStringLiteral("Document"));
    ASSERT_EQ(cased.size(), 4);
    EXPECT_TRUE(cased[3].Unplugged);
}

TEST(CameraChoices, SelectedFindsTheEntryOrTheAutomaticOne)
{
    // Gives three entries: automatic, "Front", then "Old (unplugged)".
    auto choices = CameraChoices::Build({ { "usb-1", "Front" } }, QStringLiteral("usb-7"), QStringLiteral("Old"));
    EXPECT_EQ(CameraChoices::Selected(choices, QStringLiteral("usb-1")).Label, "Front");
    EXPECT_EQ(CameraChoices::Selected(choices, QStringLiteral("usb-7")).Label, "Old (unplugged)");
    // An unknown id and no id both lead to the first entry, so the automatic choice has to stay at
    // index 0. An empty list has no such entry and is refused as a wrong argument.
    EXPECT_EQ(CameraChoices::Selected(choices, QStringLiteral("absent")), choices[0]);
    EXPECT_EQ(CameraChoices::Selected(choices, std::nullopt), choices[0]);
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { CameraChoices::Selected({}, std::nullopt); }), "choices");
}
