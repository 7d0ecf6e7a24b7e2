/*
 * Finds the style values that win for an element, given its ancestors and the palette variant.
 * Elements, paths, variants and view sheets are turned into ids, each an index into its own
 * vector, and a path links to its parent's path. Resolve looks in the cache and calls Compute on a
 * miss, which walks those links, applies the matching rules and takes inherited text values from
 * the parent's resolved style. The tables grow inside const methods without a lock, so calls must
 * not overlap between threads. Ids stay valid because entries are only added.
 */
#include "App/Ostrel.App/Themes/StyleResolver.h"

#include "App/Ostrel.App/Themes/ThemePalettes.h"
#include "common/Errors.h"

#include <QFile>
#include <QVarLengthArray>

namespace Ostrel::App::Themes::Generated {
extern const char* const StyleRuleLines[];
extern const int StyleRuleCount;
} // namespace Ostrel::App::Themes::Generated

namespace Ostrel::App::Themes {

namespace {

bool IsThickness(const QString& property)
{
    return property == QStringLiteral("Padding") || property == QStringLiteral("Margin")
           || property == QStringLiteral("BorderThickness");
}

// Looks a palette key up under the variant. An unknown key gives an invalid value, which Compute
// still stores, so it replaces an earlier rule's value and also stops inheritance of that
// property.
QVariant ResourceValue(const QString& property, const QString& key, const QString& variantKey)
{
    const auto* value = ThemePalettes::Instance().Lookup(variantKey, key);
    if (!value) {
#ifndef QT_NO_DEBUG
        qWarning("Style sheet: palette key \"%s\" is unknown under %s", qPrintable(key), qPrintable(variantKey));
#endif
        return {};
    }
    // Thickness values become a map of four sides only for the properties that take sides; the
    // rest go through ToQml.
    if (value->Kind == PaletteKind::Thickness && IsThickness(property)) {
        const auto t = std::get<Thickness>(value->Value);
        return QVariantMap{{QStringLiteral("left"), t.Left}, {QStringLiteral("top"), t.Top},
                           {QStringLiteral("right"), t.Right}, {QStringLiteral("bottom"), t.Bottom}};
    }
    return value->ToQml();
}

// Tells a styled element from one that only carries a view's rules, whose type list is empty or
// starts with an empty name.
bool HasType(const StyleElement& element)
{
    return !element.Types.isEmpty() && !element.Types.first().isEmpty();
}

// Classes that no rule names but that the controls or the tone rules use.
const char* const ControlClasses[] = {"success", "info", "warning", "danger", "selected", "accent", "revealPasswordButton",
                                     // the screen viewer's drop-down buttons: a mark, with no look of its own
                                     "menu"};

} // namespace

// m_ordered points into m_rules, so m_rules must not change after this. Two passes keep the
// sheet's order within each group.
StyleResolver::StyleResolver(QList<StyleRule> rules)
    : m_rules(std::move(rules))
{
    // Rules of element types alone stand before all others.
    for (const auto& rule : m_rules) {
        if (rule.Match.IsTypeOnly())
            m_ordered.append(&rule);
    }
    for (const auto& rule : m_rules) {
        if (!rule.Match.IsTypeOnly())
            m_ordered.append(&rule);
    }
}

QSet<QString> StyleResolver::ClassesOf(const QList<StyleRule>& rules)
{
    QSet<QString> classes;
    for (const auto& rule : rules) {
        for (const auto& chain : rule.Match.Alternatives) {
            for (const auto& step : chain.Steps) {
                for (const auto& c : step.Classes)
                    classes.insert(c);
                // A class that is named only in a negation counts as known too.
                for (const auto& c : step.NotClasses)
                    classes.insert(c);
            }
        }
    }
    return classes;
}

bool StyleResolver::IsKnownClass(const QString& name) const
{
    if (KnownClasses().contains(name))
        return true;
    // The view sheets are searched here each time, because the set from KnownClasses is built once
    // and does not take in sheets read later.
    for (const auto& sheet : m_sheets) {
        if (sheet->Classes.contains(name))
            return true;
    }
    return false;
}

const QSet<QString>& StyleResolver::KnownClasses() const
{
    // Empty means not built yet; the control classes make sure the built set is never empty.
    if (!m_knownClasses.isEmpty())
        return m_knownClasses;
    m_knownClasses = ClassesOf(m_rules);
    for (const char* name : ControlClasses)
        m_knownClasses.insert(QString::fromLatin1(name));
    return m_knownClasses;
}

QList<StyleRule> StyleResolver::LoadSheet()
{
    QList<StyleRule> rules;
    // Rules are numbered from 1, so the line at index 0 becomes rule 1.
    for (int i = 0; i < Generated::StyleRuleCount; ++i)
        rules.append(StyleSheet::ParseRule(QString::fromUtf8(Generated::StyleRuleLines[i]), i + 1));
    return rules;
}

const StyleResolver& StyleResolver::Instance()
{
    static const StyleResolver resolver(LoadSheet());
    return resolver;
}

int StyleResolver::InternBase(const StyleElement& element) const
{
    BaseKey key{element};
    // States are cleared so that one base serves the element in all its states; a hover then needs
    // a new element id but no new base.
    key.Element.States = 0;
    if (const auto it = m_baseIds.constFind(key); it != m_baseIds.cend())
        return *it;
    m_bases.push_back(key.Element);
    const int id = int(m_bases.size()) - 1;
    m_baseIds.insert(std::move(key), id);
    return id;
}

int StyleResolver::ElementId(int base, unsigned states) const
{
    const quint64 key = Pair(base, int(states));
    if (const auto it = m_elementIds.constFind(key); it != m_elementIds.cend())
        return *it;
    // The TopLevel test compares strings, so it is done once here and IsTopLevel only reads the
    // flag.
    m_elements.push_back({base, states, m_bases[size_t(base)].Types.contains(QStringLiteral("TopLevel"))});
    const int id = int(m_elements.size()) - 1;
    m_elementIds.insert(key, id);
    return id;
}

int StyleResolver::PathId(int parent, int element) const
{
    // A parent of NoPath, -1, becomes the largest 32-bit value in the key and cannot meet a real
    // id. For elements 0, 1 and 2 nested in turn, the first paths are (-1, 0), (0, 1) and (1, 2),
    // with ids 0, 1 and 2.
    const quint64 key = Pair(parent, element);
    if (const auto it = m_pathIds.constFind(key); it != m_pathIds.cend())
        return *it;
    m_paths.push_back({parent, element});
    const int id = int(m_paths.size()) - 1;
    m_pathIds.insert(key, id);
    return id;
}

int StyleResolver::PathId(const QList<StyleElement>& path) const
{
    // Each step's id is the parent of the next; an empty list stays NoPath.
    int id = NoPath;
    for (const auto& element : path)
        id = PathId(id, InternElement(element));
    return id;
}

int StyleResolver::VariantId(const QString& variantKey) const
{
    if (const auto it = m_variantIds.constFind(variantKey); it != m_variantIds.cend())
        return *it;
    m_variants.append(variantKey);
    const int id = int(m_variants.size()) - 1;
    m_variantIds.insert(variantKey, id);
    return id;
}

int StyleResolver::SheetId(const QString& source) const
{
    // Checked before the file is opened. A file that failed is registered as well, with no rules,
    // so it is neither read nor warned about again.
    if (const auto it = m_sheetIds.constFind(source); it != m_sheetIds.cend())
        return *it;
    QList<StyleRule> rules;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Style sheet: the view rules \"%s\" cannot be read", qPrintable(source));
    } else {
        try {
            // If parsing throws, the assignment never happens and the set stays empty rather than
            // half filled.
            rules = StyleSheet::ParseSheet(QString::fromUtf8(file.readAll()));
        } catch (const ArgumentError& error) {
            qWarning("Style sheet: the view rules \"%s\" do not parse: %s", qPrintable(source), error.what());
        }
    }
    return SheetId(source, std::move(rules));
}

int StyleResolver::SheetId(const QString& source, QList<StyleRule> rules) const
{
    if (const auto it = m_sheetIds.constFind(source); it != m_sheetIds.cend())
        return *it;
    // Held by pointer, so a reference from SheetRules stays valid while m_sheets grows.
    auto sheet = std::make_unique<Sheet>();
    sheet->Source = source;
    sheet->Rules = std::move(rules);
    sheet->Classes = ClassesOf(sheet->Rules);
    // Type-only rules first, then the others, each in file order. The pointers go into
    // sheet->Rules, which must already be in its final place.
    for (const bool typeOnly : {true, false}) {
        for (const auto& rule : sheet->Rules) {
            if (rule.Match.IsTypeOnly() == typeOnly)
                sheet->Ordered.append(&rule);
        }
    }
    // Once the names are built, a new sheet must add its own; before that, ValueNames gathers them
    // from all sheets at its first call.
    if (m_valueNamesBuilt)
        AddValueNames(m_valueNames, sheet->Rules);
    m_sheets.push_back(std::move(sheet));
    const int id = int(m_sheets.size()) - 1;
    m_sheetIds.insert(source, id);
    return id;
}

const QSet<QString>& StyleResolver::ValueNames() const
{
    if (!m_valueNamesBuilt) {
        m_valueNamesBuilt = true;
        AddValueNames(m_valueNames, m_rules);
        for (const auto& sheet : m_sheets)
            AddValueNames(m_valueNames, sheet->Rules);
    }
    return m_valueNames;
}

void StyleResolver::AddValueNames(QSet<QString>& names, const QList<StyleRule>& rules)
{
    for (const auto& rule : rules)
        for (const auto& setter : rule.Setters)
            names.insert(StyleSheet::InheritedName(setter.Property));
}

std::shared_ptr<const ResolvedStyle> StyleResolver::Resolve(const QList<StyleElement>& path, const QString& variantKey) const
{
    if (path.isEmpty())
        return std::make_shared<ResolvedStyle>();
    return Resolve(PathId(path), VariantId(variantKey));
}

std::shared_ptr<const ResolvedStyle> StyleResolver::Resolve(int path, int variant) const
{
    if (path == NoPath)
        return std::make_shared<ResolvedStyle>();
    const quint64 key = Pair(path, variant);
    if (const auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    auto resolved = Compute(path, variant);
    // Inserted only after Compute returns, since Compute can add the ancestors' styles to the same
    // cache.
    m_cache.insert(key, resolved);
    return resolved;
}

std::shared_ptr<const ResolvedStyle> StyleResolver::Compute(int pathId, int variant) const
{
    const int parentPath = m_paths[size_t(pathId)].Parent;
    // An element that only carries a view's rules has no look of its own.
    if (!HasType(m_bases[size_t(m_elements[size_t(m_paths[size_t(pathId)].Element)].Base)]))
        return parentPath == NoPath ? std::make_shared<ResolvedStyle>() : Resolve(parentPath, variant);
    // Spelled out only here, on a cache miss; carriers of view rules are
    // left out, so that selectors see the styled elements alone.
    QList<StyleElement> path;
    QVarLengthArray<int, 4> sheets;  // innermost first
    // Goes from the element up to the root; prepending puts the root first, as chain.Matches is
    // given it. A carrier's sheet is noted before the carrier itself is skipped, or its rules
    // would be lost.
    for (int at = pathId; at != NoPath; at = m_paths[size_t(at)].Parent) {
        const Element& e = m_elements[size_t(m_paths[size_t(at)].Element)];
        const StyleElement& base = m_bases[size_t(e.Base)];
        if (base.Sheet >= 0)
            sheets.append(base.Sheet);
        if (!HasType(base))
            continue;
        StyleElement element = base;
        // The base was stored without states, so they are put back for selectors to match on.
        element.States = e.States;
        path.prepend(std::move(element));
    }
    const QString variantKey = m_variants[variant];
    auto result = std::make_shared<ResolvedStyle>();
    const StyleElement& self = path.last();
    // Applies a rule at most once, through its first matching alternative, and tells whether it
    // matched. Inserting replaces the value of an earlier rule, so the calling order decides which
    // one wins.
    const auto apply = [&](const StyleRule& rule, bool part) {
        for (const auto& chain : rule.Match.Alternatives) {
            if (chain.TemplatePart == part && chain.Matches(path)) {
                for (const auto& setter : rule.Setters) {
                    const QString property = StyleSheet::InheritedName(setter.Property);
                    result->Values.insert(property, setter.Resource.isEmpty() ? setter.Value
                                                                              : ResourceValue(property, setter.Resource, variantKey));
                }
                return true;
            }
        }
        return false;
    };
    // Control rules first, then the rules of its template presenter; in
    // each, the console's sheet, then the views' rules from the outermost.
    for (const bool part : {false, true}) {
        if (part && !self.Templated)
            break;
        for (const StyleRule* rule : m_ordered) {
            if (apply(*rule, part))
                result->Rules.append(rule->Number);
        }
        // Runs backwards because the list is innermost first: with sheets 7 and 2, sheet 2 is
        // applied first and the inner 7 wins.
        for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
            const Sheet& sheet = *m_sheets[size_t(sheets[i])];
            for (const StyleRule* rule : sheet.Ordered) {
                if (apply(*rule, part))
                    result->ViewRules.append(sheet.Source + u':' + QString::number(rule->Number));
            }
        }
    }
    // Local values go in after the rules to win over them, and before inheritance so that they
    // count as the element's own.
    for (auto it = self.Local.cbegin(); it != self.Local.cend(); ++it)
        result->Values.insert(it.key(), it.value());
    if (parentPath != NoPath) {
        // Asking the direct parent is enough, as its style already holds what it inherited: a
        // FontSize of 14 on the root reaches a grandchild through the element between, unless one
        // of them sets its own.
        const auto parent = Resolve(parentPath, variant);
        for (const char* name : {"FontFamily", "FontSize", "FontWeight", "Foreground", "LetterSpacing"}) {
            const QString property = QString::fromLatin1(name);
            // A templated control's theme sets its own text colour, which
            // an ancestor's text colour does not override (an accent button
            // in an alert keeps the accent's).
            if (self.Templated && property == QLatin1String("Foreground"))
                continue;
            if (!result->Values.contains(property) && parent->Values.contains(property))
                result->Values.insert(property, parent->Values.value(property));
        }
    }
    return result;
}

} // namespace Ostrel::App::Themes
