/*
 * Fills the theme and brightness pickers, selects the stored pair and from then on saves and
 * applies each change. Picker writes come in as row positions, are turned into choices and go
 * through the two choice setters, where the selection is replaced. Both setters call the same
 * Save, which writes the two values together. The constructor uses these setters too, under a
 * loading flag that keeps the first selection from being written back.
 */
#include "AppearanceOptionsViewModel.h"

#include "App/Ostrel.App/Texts/OptionsTexts.h"
#include "common/Errors.h"

#include <algorithm>

namespace Ostrel::App::ViewModels {

using Client::ThemeBrightness;
using Client::ThemeFamily;
using Texts::OptionsTexts;

AppearanceOptionsViewModel::AppearanceOptionsViewModel(std::shared_ptr<const Client::AppearanceOptionsStore> store,
    Apply apply, QObject* parent)
    : PageViewModel(parent)
    , m_store(std::move(store))
    , m_apply(std::move(apply))
{
    if (!m_store)
        throw ArgumentError(QStringLiteral("store"));
    if (!m_apply)
        throw ArgumentError(QStringLiteral("apply"));
    m_themes = new ThemeList([](const ThemeChoice& choice) { return static_cast<int>(choice.Family); },
        { { "Label", [](const ThemeChoice& choice) { return QVariant(choice.Label); } },
            { "Family", [](const ThemeChoice& choice) { return QVariant(static_cast<int>(choice.Family)); } } },
        this);
    // The order here is the picker's order, and the selected index counts these rows, not the
    // enumeration: with Signal selected it is 2.
    m_themes->Reset({ { ThemeFamily::Tavrin, OptionsTexts::ThemeTavrin() },
        { ThemeFamily::Classic, OptionsTexts::ThemeClassic() }, { ThemeFamily::Signal, OptionsTexts::ThemeSignal() },
        { ThemeFamily::Workshop, OptionsTexts::ThemeWorkshop() },
        { ThemeFamily::Contrast, OptionsTexts::ThemeContrast() } });
    m_brightnesses = new BrightnessList(
        [](const BrightnessChoice& choice) { return static_cast<int>(choice.Brightness); },
        { { "Label", [](const BrightnessChoice& choice) { return QVariant(choice.Label); } },
            { "Brightness",
                [](const BrightnessChoice& choice) { return QVariant(static_cast<int>(choice.Brightness)); } } },
        this);
    m_brightnesses->Reset({ { ThemeBrightness::System, OptionsTexts::BrightnessSystem() },
        { ThemeBrightness::Light, OptionsTexts::BrightnessLight() },
        { ThemeBrightness::Dark, OptionsTexts::BrightnessDark() } });

    const Client::AppearanceOptions options = m_store->Load();
    m_loading = true;
    // A stored family that matches no row leaves the selection empty and the index at -1.
    for (const ThemeChoice& choice : Themes())
        if (choice.Family == options.Family)
            SetSelectedTheme(choice);
    for (const BrightnessChoice& choice : Brightnesses())
        if (choice.Brightness == options.Brightness)
            SetSelectedBrightness(choice);
    m_loading = false;
}

int AppearanceOptionsViewModel::SelectedThemeIndex() const
{
    return m_selectedTheme ? static_cast<int>(Themes().indexOf(*m_selectedTheme)) : -1;
}

int AppearanceOptionsViewModel::SelectedBrightnessIndex() const
{
    return m_selectedBrightness ? static_cast<int>(Brightnesses().indexOf(*m_selectedBrightness)) : -1;
}

void AppearanceOptionsViewModel::SetSelectedThemeIndex(int index)
{
    if (index >= 0 && index < Themes().size())
        SetSelectedTheme(Themes()[index]);
}

void AppearanceOptionsViewModel::SetSelectedBrightnessIndex(int index)
{
    if (index >= 0 && index < Brightnesses().size())
        SetSelectedBrightness(Brightnesses()[index]);
}

// Clearing the choice is announced like any change, but Save then returns early and the store
// keeps its last pair.
void AppearanceOptionsViewModel::SetSelectedTheme(std::optional<ThemeChoice> choice)
{
    if (choice == m_selectedTheme)
        return;
    OnPropertyChanging("SelectedTheme");
    m_selectedTheme = std::move(choice);
    // Comes before the changed notice, so listeners hear of the theme after it has been stored and
    // the apply callback has run.
    Save();
    OnPropertyChanged("SelectedTheme");
    // No Q_PROPERTY is called "SelectedTheme", so OnPropertyChanged finds no NOTIFY signal; this
    // emit is what updates a binding to SelectedThemeIndex.
    emit SelectedThemeChanged();
}

void AppearanceOptionsViewModel::SetSelectedBrightness(std::optional<BrightnessChoice> choice)
{
    if (choice == m_selectedBrightness)
        return;
    OnPropertyChanging("SelectedBrightness");
    m_selectedBrightness = std::move(choice);
    Save();
    OnPropertyChanged("SelectedBrightness");
    emit SelectedBrightnessChanged();
}

void AppearanceOptionsViewModel::Save()
{
    // Both halves are needed, since the store takes one record of the two; with one still unset
    // nothing is written.
    if (m_loading || !m_selectedTheme || !m_selectedBrightness)
        return;
    const Client::AppearanceOptions options { m_selectedTheme->Family, m_selectedBrightness->Brightness };
    m_store->Save(options);
    m_apply(options);
}

} // namespace Ostrel::App::ViewModels
