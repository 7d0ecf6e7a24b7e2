// The appearance page with the real theme manager over colour settings the
// test darkens: what is saved, what is applied and when.
#include "App/Ostrel.App/Themes/ThemeApplication.h"
#include "App/Ostrel.App/Themes/ThemeManager.h"
#include "App/Ostrel.App/ViewModels/Options/AppearanceOptionsViewModel.h"
#include "support/TestSupport.h"
#include "themes/ThemeTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using Ostrel::App::Themes::ThemeApplication;
using Ostrel::App::Themes::ThemeManager;
using Ostrel::App::Themes::Testing::FakeColorSettings;
using Ostrel::App::ViewModels::AppearanceOptionsViewModel;
using Ostrel::Client::AppearanceOptions;
using Ostrel::Client::AppearanceOptionsStore;
using Ostrel::Client::ThemeBrightness;
using Ostrel::Client::ThemeFamily;

namespace {

// Joins the page, the theme manager and the store over one file in a temporary folder. A choice
// goes from the page to the file through the store, and through the callback to the manager, which
// sets the application's variant. Bytes and Requested look at those two ends.
class AppearancePageTest : public ::testing::Test {
protected:
    AppearancePageTest()
    {
        // The application takes ownership of the fake, so the plain pointer is taken before the
        // move.
        auto fake = std::make_unique<FakeColorSettings>();
        settings = fake.get();
        // On a dark system the System brightness resolves to a dark variant, such as TavrinDark,
        // which tells it apart from Light.
        settings->SetDark(true);
        application = std::make_unique<ThemeApplication>(std::move(fake));
    }

    // The temporary folder starts without an Ostrel folder, so the first save has to create it.
    QString Path() const { return dir.filePath(QStringLiteral("Ostrel/appearance.json")); }
    // A new store for each call, so a Load in a test looks at the file and not at what the page's
    // own store may hold.
    std::shared_ptr<AppearanceOptionsStore> Store() const { return std::make_shared<AppearanceOptionsStore>(Path()); }
    // No file reads as no bytes, so contents can be compared before the first save too.
    QByteArray Bytes() const { return QFile::exists(Path()) ? OstrelTest::ReadFile(Path()) : QByteArray(); }
    QString Requested() const { return application->RequestedThemeVariant().Key(); }

    // The page as the home page makes it: the store's options started, the
    // manager's Change as the callback (recording what it was given).
    std::unique_ptr<AppearanceOptionsViewModel> MakePage()
    {
        // The page reports only changes, so the stored theme has to be applied here, before the
        // page exists.
        manager.Start(application.get(), Store()->Load());
        return std::make_unique<AppearanceOptionsViewModel>(Store(), [this](const AppearanceOptions& options) {
            applied.append(options);
            manager.Change(options);
        });
    }

    QTemporaryDir dir;
    // Borrowed from the application and valid only as long as that lives.
    FakeColorSettings* settings = nullptr;
    std::unique_ptr<ThemeApplication> application;
    // Declared after the application it is given a plain pointer to, so it is destroyed first.
    ThemeManager manager;
    QList<AppearanceOptions> applied;
};

} // namespace

TEST_F(AppearancePageTest, TheFixedListsInOrderWithTheStoredChoiceSelected)
{
    // Neither value is a default, so the indexes 3 and 2 below can only come from the file.
    Store()->Save({ ThemeFamily::Workshop, ThemeBrightness::Dark });
    const QByteArray before = Bytes();
    auto page = MakePage();
    QStringList themes;
    for (const auto& choice : page->Themes())
        themes << choice.Label;
    // The order is part of the contract, as the selection is a position in this list.
    EXPECT_EQ(themes, QStringList({ "Tavrin", "Classic", "Signal", "Workshop", "High contrast" }));
    EXPECT_EQ(page->Themes()[1].Family, ThemeFamily::Classic);
    EXPECT_EQ(page->Themes()[4].Family, ThemeFamily::Contrast);
    QStringList brightnesses;
    for (const auto& choice : page->Brightnesses())
        brightnesses << choice.Label;
    EXPECT_EQ(brightnesses, QStringList({ "Same as the system", "Light", "Dark" }));
    // The models the pickers show.
    auto* model = page->ThemesModel();
    EXPECT_EQ(model->data(model->index(4), model->RoleOf("Label")).toString(), QStringLiteral("High contrast"));
    // The role gives the family as its number; for the last theme the row and the number are both
    // 4.
    EXPECT_EQ(model->data(model->index(4), model->RoleOf("Family")).toInt(), 4);

    EXPECT_EQ(page->SelectedThemeIndex(), 3);
    EXPECT_EQ(page->SelectedBrightnessIndex(), 2);
    EXPECT_FALSE(page->IsLoading());
    // Nothing saved or applied while the page was made.
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(Bytes(), before);
}

TEST_F(AppearancePageTest, SignalOnADarkSystemIsSavedAndAppliedBeforeTheSetterReturns)
{
    auto page = MakePage();
    // With no file the defaults apply: the Tavrin family, with the brightness taken from the dark
    // system.
    ASSERT_EQ(Requested(), QStringLiteral("TavrinDark"));
    QSignalSpy selected(page.get(), &AppearanceOptionsViewModel::SelectedThemeChanged);
    // When the page says the theme changed, the file and the console already follow.
    QStringList seen;
    // The slot runs inside the setter, while the signal is raised, so it records the state at that
    // moment. Checks made after the setter could not tell whether saving came before the signal or
    // after it.
    QObject::connect(page.get(), &AppearanceOptionsViewModel::SelectedThemeChanged, page.get(),
        [&] { seen << Requested() << QString::fromUtf8(Bytes()); });

    page->SetSelectedThemeIndex(2);
    EXPECT_EQ(Requested(), QStringLiteral("SignalDark"));
    // Parsed before comparing, so spacing and key order do not matter. The choices are stored as
    // names, not numbers.
    EXPECT_EQ(nlohmann::json::parse(Bytes().toStdString()),
        nlohmann::json::parse(R"({"family":"Signal","brightness":"System"})"));
    EXPECT_EQ(applied, QList<AppearanceOptions>({ { ThemeFamily::Signal, ThemeBrightness::System } }));
    EXPECT_EQ(selected.count(), 1);
    // One signal adds two entries, the variant and the file's text, so two entries mean one
    // signal.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("SignalDark"));

    // Index 1 is Light, which wins over the dark system.
    page->SetSelectedBrightnessIndex(1);
    EXPECT_EQ(Requested(), QStringLiteral("SignalLight"));
    EXPECT_EQ(Store()->Load(), (AppearanceOptions { ThemeFamily::Signal, ThemeBrightness::Light }));
    EXPECT_EQ(applied.size(), 2);

    // Re-selecting saves and applies nothing, nor does a write out of range.
    const QByteArray now = Bytes();
    page->SetSelectedThemeIndex(2);
    page->SetSelectedTheme(page->Themes()[2]);
    page->SetSelectedBrightnessIndex(1);
    // Five themes have the indexes 0 to 4, so 5 is the first past the end.
    page->SetSelectedThemeIndex(5);
    page->SetSelectedBrightnessIndex(-1);
    EXPECT_EQ(applied.size(), 2);
    EXPECT_EQ(Bytes(), now);
    EXPECT_EQ(selected.count(), 1);

    // The system going light follows through the manager, not the page.
    page->SetSelectedBrightnessIndex(0);
    EXPECT_EQ(Requested(), QStringLiteral("SignalDark"));
    // The count of applied options stays at 3 through this change, which shows that the page's
    // callback had no part in it.
    settings->SetDark(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Requested(), QStringLiteral("SignalLight"));
    EXPECT_EQ(applied.size(), 3);

    // Without a selection nothing is saved.
    page->SetSelectedTheme(std::nullopt);
    EXPECT_EQ(page->SelectedThemeIndex(), -1);
    // A brightness without a theme does not make complete options, so the callback stays silent
    // and the file keeps System.
    page->SetSelectedBrightnessIndex(2);
    EXPECT_EQ(applied.size(), 3);
    EXPECT_EQ(Store()->Load().Brightness, ThemeBrightness::System);
}

TEST_F(AppearancePageTest, AnUnreadableFileGivesTavrinSameAsTheSystemAndStaysUntilAChange)
{
    // An unknown family, an unknown brightness, a wrong type, broken JSON and a file of 1,048,576
    // bytes. One bad value discards the whole file: the second case names Signal, a valid family,
    // and still gives Tavrin.
    for (const QByteArray& bytes : { QByteArray(R"({"family":"Purple","brightness":"Dark"})"),
             QByteArray(R"({"family":"Signal","brightness":"Dim"})"), QByteArray(R"({"family":7})"),
             QByteArray("{ not json"), QByteArray(1 << 20, 'x') }) {
        // Cut to 60 bytes so that the large case does not flood a failure message.
        SCOPED_TRACE(bytes.left(60).toStdString());
        OstrelTest::WriteFile(Path(), bytes);
        // The list is shared by the rounds, and the change at the end of a round adds to it.
        applied.clear();
        auto page = MakePage();
        EXPECT_EQ(page->SelectedThemeIndex(), 0);
        EXPECT_EQ(page->SelectedBrightnessIndex(), 0);
        EXPECT_TRUE(applied.isEmpty());
        EXPECT_EQ(Bytes(), bytes);
        page->SetSelectedThemeIndex(1);
        // The change replaces the bad file. The brightness comes from the defaults, not from the
        // "Dark" in the first case's file.
        EXPECT_EQ(Store()->Load(), (AppearanceOptions { ThemeFamily::Classic, ThemeBrightness::System }));
    }
}

TEST_F(AppearancePageTest, ANullStoreOrCallbackIsRefused)
{
    // The other argument is valid in both checks, so the name in the error can only belong to the
    // missing one.
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([] { AppearanceOptionsViewModel page(nullptr, [](const AppearanceOptions&) {}); }),
        QStringLiteral("store"));
    EXPECT_EQ(OstrelTest::ArgumentErrorOf([&] { AppearanceOptionsViewModel page(Store(), {}); }), QStringLiteral("apply"));
}
