#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"
#include "App/Ostrel.App/ViewModels/RowListModel.h"
#include "client/Stores/OptionStores.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace Ostrel::App::ViewModels {

// An entry of the theme picker.
struct ThemeChoice {
    Client::ThemeFamily Family = Client::ThemeFamily::Tavrin;
    QString Label;

    bool operator==(const ThemeChoice&) const = default;
};

// An entry of the brightness picker.
struct BrightnessChoice {
    Client::ThemeBrightness Brightness = Client::ThemeBrightness::System;
    QString Label;

    bool operator==(const BrightnessChoice&) const = default;
};

// The appearance page of the options: the theme family and the brightness.
// A change is saved, then applied to the running console before the setter
// returns. The labels are read once, so they change language only at the
// next start. UI thread only.
//
// A view binds a picker to SelectedThemeIndex / SelectedBrightnessIndex, as
// the audio page's pickers are bound (the kit's ComboBox selectedIndex/picked).
class AppearanceOptionsViewModel : public PageViewModel {
    Q_OBJECT
    // Roles "Label" and "Family" / "Brightness" (the enumeration's number).
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Themes READ ThemesModel CONSTANT)
    Q_PROPERTY(Ostrel::App::ViewModels::ValueListModel* Brightnesses READ BrightnessesModel CONSTANT)
    // -1 for none; a write out of range is ignored.
    Q_PROPERTY(int SelectedThemeIndex READ SelectedThemeIndex WRITE SetSelectedThemeIndex NOTIFY SelectedThemeChanged)
    Q_PROPERTY(int SelectedBrightnessIndex READ SelectedBrightnessIndex WRITE SetSelectedBrightnessIndex NOTIFY
            SelectedBrightnessChanged)
public:
    using Apply = std::function<void(const Client::AppearanceOptions&)>;
    using ThemeList = RowListModel<ThemeChoice, int>;
    using BrightnessList = RowListModel<BrightnessChoice, int>;

    // A null store or apply callback is refused.
    AppearanceOptionsViewModel(std::shared_ptr<const Client::AppearanceOptionsStore> store, Apply apply,
        QObject* parent = nullptr);

    const QList<ThemeChoice>& Themes() const { return m_themes->Rows(); }
    const QList<BrightnessChoice>& Brightnesses() const { return m_brightnesses->Rows(); }
    ValueListModel* ThemesModel() const { return m_themes; }
    ValueListModel* BrightnessesModel() const { return m_brightnesses; }

    const std::optional<ThemeChoice>& SelectedTheme() const { return m_selectedTheme; }
    const std::optional<BrightnessChoice>& SelectedBrightness() const { return m_selectedBrightness; }
    void SetSelectedTheme(std::optional<ThemeChoice> choice);
    void SetSelectedBrightness(std::optional<BrightnessChoice> choice);
    int SelectedThemeIndex() const;
    int SelectedBrightnessIndex() const;
    void SetSelectedThemeIndex(int index);
    void SetSelectedBrightnessIndex(int index);

    bool IsLoading() const { return m_loading; }

signals:
    void SelectedThemeChanged();
    void SelectedBrightnessChanged();

private:
    void Save();

    std::shared_ptr<const Client::AppearanceOptionsStore> m_store;
    Apply m_apply;
    ThemeList* m_themes = nullptr;
    BrightnessList* m_brightnesses = nullptr;
    std::optional<ThemeChoice> m_selectedTheme;
    std::optional<BrightnessChoice> m_selectedBrightness;
    bool m_loading = false;
};

} // namespace Ostrel::App::ViewModels
