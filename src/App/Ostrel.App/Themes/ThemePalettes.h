#pragma once

#include "App/Ostrel.App/Themes/PaletteValue.h"
#include "App/Ostrel.App/Themes/ThemeVariant.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ostrel::App::Themes {

// The palette of one theme variant: every key of the console's look, in
// order. Brushes, font families and aliases are built on their first
// lookup and then shared; an alias yields its target's very object.
class ThemeDictionary {
public:
    const ThemeVariant& Variant() const { return m_variant; }
    const QStringList& Keys() const { return m_keys; }
    bool Contains(const QString& key) const { return m_index.contains(key); }
    // The kind of the entry as defined (Alias for an alias).
    PaletteKind EntryKind(const QString& key) const;
    // Whether the entry holds its value already (plain entries always do).
    bool IsBuilt(const QString& key) const;
    // The value of a key, or none for a key that is not in the palette.
    const PaletteValue* Lookup(const QString& key) const;

private:
    friend class ThemePalettes;
    struct Entry {
        QString Key;
        PaletteKind Kind;
        QString Source;  // value text, or the alias target
        mutable std::unique_ptr<PaletteValue> Own;
        mutable const PaletteValue* Built = nullptr;
    };

    ThemeVariant m_variant;
    QStringList m_keys;
    QHash<QString, qsizetype> m_index;
    std::vector<Entry> m_entries;
};

// The ten theme dictionaries, in the order of AppThemes::All().
class ThemePalettes {
public:
    ThemePalettes();
    ThemePalettes(const ThemePalettes&) = delete;
    ThemePalettes& operator=(const ThemePalettes&) = delete;

    // The palettes the running console uses, built on first use.
    static const ThemePalettes& Instance();

    const std::vector<std::unique_ptr<ThemeDictionary>>& Dictionaries() const { return m_dictionaries; }
    // The dictionary of a variant, or none for a variant without one.
    const ThemeDictionary* Dictionary(const ThemeVariant& variant) const;
    const ThemeDictionary* Dictionary(const QString& variantKey) const;
    // A key under a variant: the dictionary of that variant answers.
    const PaletteValue* Lookup(const QString& variantKey, const QString& key) const;

private:
    std::vector<std::unique_ptr<ThemeDictionary>> m_dictionaries;
};

} // namespace Ostrel::App::Themes
