/*
 * Turns the generated palette rows into one dictionary per theme variant, each mapping a key to a
 * typed value. The constructor reads all rows for every variant and parses most kinds at once;
 * brushes, font families and aliases keep their source text until their first Lookup, which parses
 * or resolves them and stores the result. The dictionaries belong to a single instance that lasts
 * as long as the program, so the pointers handed out stay usable.
 */
#include "App/Ostrel.App/Themes/ThemePalettes.h"

#include "App/Ostrel.App/Themes/AppThemes.h"
#include "App/Ostrel.App/Themes/PaletteRows.h"
#include "common/Errors.h"

namespace Ostrel::App::Themes {

namespace {

PaletteKind KindOf(const char* name)
{
    static const std::pair<const char*, PaletteKind> kinds[] = {
        {"brush", PaletteKind::Brush},         {"colour", PaletteKind::Colour},
        {"font", PaletteKind::FontFamily},     {"radius", PaletteKind::CornerRadius},
        {"thickness", PaletteKind::Thickness}, {"shadow", PaletteKind::Shadow},
        {"number", PaletteKind::Number},       {"boolean", PaletteKind::Boolean},
        {"alias", PaletteKind::Alias},
    };
    for (const auto& [text, kind] : kinds) {
        if (qstrcmp(text, name) == 0)
            return kind;
    }
    throw InvalidOperation(QStringLiteral("Unknown palette kind ") + QString::fromLatin1(name));
}

// For these kinds a malformed value shows up at its first lookup; for the others it already stops
// the construction of the palettes.
bool IsDeferred(PaletteKind kind)
{
    return kind == PaletteKind::Brush || kind == PaletteKind::FontFamily || kind == PaletteKind::Alias;
}

double Number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        throw InvalidOperation(QStringLiteral("Not a number in the palette: ") + text);
    return value;
}

// Parses the text by its kind and throws on a bad number or boolean. An alias gets no value here,
// because Lookup takes its target's instead.
std::unique_ptr<PaletteValue> Build(PaletteKind kind, const QString& text)
{
    auto value = std::make_unique<PaletteValue>();
    value->Kind = kind;
    switch (kind) {
    case PaletteKind::Brush:
        value->Value = ParseBrush(text);
        break;
    case PaletteKind::Colour:
        value->Value = ParseArgb(text);
        break;
    case PaletteKind::FontFamily: {
        PaletteFontFamily family{text, {}};
        // Keeps the whole text beside the split names: "A, B" gives the names A and B. The
        // separator is a comma with a space, so "A,B" stays one name.
        for (const auto& name : text.split(QStringLiteral(", "), Qt::SkipEmptyParts))
            family.Names.append(name.trimmed());
        value->Value = family;
        break;
    }
    case PaletteKind::CornerRadius: {
        const double r = Number(text);
        // One number serves all four corners: "8" gives 8, 8, 8, 8. Thickness does the same for
        // the four sides.
        value->Value = CornerRadius{r, r, r, r};
        break;
    }
    case PaletteKind::Thickness: {
        const double w = Number(text);
        value->Value = Thickness{w, w, w, w};
        break;
    }
    case PaletteKind::Shadow:
        value->Value = ParseBoxShadows(text);
        break;
    case PaletteKind::Number:
        value->Value = Number(text);
        break;
    case PaletteKind::Boolean:
        // Only these exact lower-case words pass; "True" throws.
        if (text != QStringLiteral("true") && text != QStringLiteral("false"))
            throw InvalidOperation(QStringLiteral("Not a boolean in the palette: ") + text);
        value->Value = text == QStringLiteral("true");
        break;
    case PaletteKind::Alias:
        break;
    }
    return value;
}

} // namespace

// Gives the kind as declared, so an alias reports Alias and not its target's kind. An unknown key
// throws here, where Lookup returns null.
PaletteKind ThemeDictionary::EntryKind(const QString& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        throw ArgumentError(QStringLiteral("key"), QStringLiteral("Not a palette key: ") + key);
    return m_entries[*it].Kind;
}

// Looks without building, so asking does not change the answer. An unknown key counts as not
// built.
bool ThemeDictionary::IsBuilt(const QString& key) const
{
    const auto it = m_index.constFind(key);
    return it != m_index.cend() && m_entries[*it].Built != nullptr;
}

const PaletteValue* ThemeDictionary::Lookup(const QString& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return nullptr;
    const Entry& entry = m_entries[*it];
    if (entry.Built)
        return entry.Built;
    if (entry.Kind == PaletteKind::Alias) {
        // Resolved once, in this dictionary, and kept.
        entry.Built = Lookup(entry.Source);
        if (!entry.Built)
            throw InvalidOperation(QStringLiteral("Palette alias without target: ") + entry.Key);
    } else {
        entry.Own = Build(entry.Kind, entry.Source);
        entry.Built = entry.Own.get();
    }
    return entry.Built;
}

ThemePalettes::ThemePalettes()
{
    const auto& rows = AppThemes::All();
    for (qsizetype v = 0; v < rows.size(); ++v) {
        // Values are picked by position, so variant v must be the same in both lists; otherwise a
        // theme would silently get another one's colours.
        if (rows[v].Variant.Key() != QLatin1String(Generated::PaletteVariants[v]))
            throw InvalidOperation(QStringLiteral("The palette data lists its variants in another order"));
        auto dictionary = std::make_unique<ThemeDictionary>();
        dictionary->m_variant = rows[v].Variant;
        dictionary->m_entries.reserve(Generated::PaletteRowCount);
        dictionary->m_keys.reserve(Generated::PaletteRowCount);
        for (int r = 0; r < Generated::PaletteRowCount; ++r) {
            const auto& row = Generated::PaletteRows[r];
            const auto key = QString::fromLatin1(row.Key);
            if (dictionary->m_index.contains(key))
                throw InvalidOperation(QStringLiteral("Palette key defined twice: ") + key);
            ThemeDictionary::Entry entry;
            entry.Key = key;
            entry.Kind = KindOf(row.Kind);
            // An alias names its target once, in the first column, for all variants: with v = 1 a
            // brush takes Values[1], an alias still Values[0]. Each dictionary then resolves that
            // name among its own entries.
            entry.Source = QString::fromUtf8(entry.Kind == PaletteKind::Alias ? row.Values[0] : row.Values[v]);
            if (!IsDeferred(entry.Kind)) {
                entry.Own = Build(entry.Kind, entry.Source);
                // Points at the heap object, not into the entry, so it stays right when the entry
                // is moved into the list below.
                entry.Built = entry.Own.get();
            }
            // The size before the push is the position the entry is about to take.
            dictionary->m_index.insert(key, static_cast<qsizetype>(dictionary->m_entries.size()));
            dictionary->m_keys.append(key);
            dictionary->m_entries.push_back(std::move(entry));
        }
        m_dictionaries.push_back(std::move(dictionary));
    }
}

const ThemePalettes& ThemePalettes::Instance()
{
    static const ThemePalettes palettes;
    return palettes;
}

const ThemeDictionary* ThemePalettes::Dictionary(const ThemeVariant& variant) const
{
    return Dictionary(variant.Key());
}

// A plain search over the few variants; null when none has this key.
const ThemeDictionary* ThemePalettes::Dictionary(const QString& variantKey) const
{
    for (const auto& dictionary : m_dictionaries) {
        if (dictionary->Variant().Key() == variantKey)
            return dictionary.get();
    }
    return nullptr;
}

// Null means that either the variant or the key is unknown; the two cases are not told apart.
const PaletteValue* ThemePalettes::Lookup(const QString& variantKey, const QString& key) const
{
    const auto* dictionary = Dictionary(variantKey);
    return dictionary ? dictionary->Lookup(key) : nullptr;
}

} // namespace Ostrel::App::Themes
