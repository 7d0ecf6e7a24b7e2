#pragma once

#include "App/Ostrel.App/Themes/StyleSheet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace Ostrel::App::Themes {

struct ResolvedStyle {
    // Property name -> value, dynamic references resolved; inherited text
    // properties (FontFamily, FontSize, FontWeight, Foreground,
    // LetterSpacing) include what the element takes from its ancestors.
    QVariantMap Values;
    QList<int> Rules;  // the numbers of the rules that matched, in applying order
};

// Answers the winning style values of an element: rules in sheet order,
// type-only rules first, later rules winning; presenter rules over the
// control's; values set on the element over every rule.
//
// Elements, element paths and variants are interned into small ids, and
// results are cached by (path id, variant id); a path id is (parent path id,
// element id). A styled object that holds its parent's path id re-queries
// with a few integer hash lookups, without walking or spelling its path.
class StyleResolver {
public:
    static constexpr int NoPath = -1;

    explicit StyleResolver(QList<StyleRule> rules);

    // The console's sheet.
    static const StyleResolver& Instance();
    static QList<StyleRule> LoadSheet();

    const QList<StyleRule>& Rules() const { return m_rules; }

    // path: root first, the element last. variantKey: the variant in force there.
    std::shared_ptr<const ResolvedStyle> Resolve(const QList<StyleElement>& path, const QString& variantKey) const;
    // The same through ids.
    std::shared_ptr<const ResolvedStyle> Resolve(int path, int variant) const;
    qsizetype CacheSize() const { return m_cache.size(); }

    // An element without its states (types, classes, templated, local values).
    int InternBase(const StyleElement& element) const;
    // That element in the given states.
    int ElementId(int base, unsigned states) const;
    int InternElement(const StyleElement& element) const { return ElementId(InternBase(element), element.States); }
    bool IsTopLevel(int element) const { return m_elements[size_t(element)].TopLevel; }
    // The path of an element under a parent path (NoPath for the root).
    int PathId(int parent, int element) const;
    int PathId(const QList<StyleElement>& path) const;
    int VariantId(const QString& variantKey) const;

    // Whether a style class is one the sheet names or one the controls read
    // (tones, "selected", "accent", ...).
    bool IsKnownClass(const QString& name) const { return KnownClasses().contains(name); }
    const QSet<QString>& KnownClasses() const;

private:
    struct Element {
        int Base;
        unsigned States;
        bool TopLevel;
    };
    struct PathNode {
        int Parent;
        int Element;
    };
    // An element without its states, as a hash key.
    struct BaseKey {
        StyleElement Element;
        bool operator==(const BaseKey& other) const
        {
            return Element.Types == other.Element.Types && Element.Classes == other.Element.Classes
                   && Element.Templated == other.Element.Templated && Element.Local == other.Element.Local;
        }
    };
    friend size_t qHash(const BaseKey& key, size_t seed)
    {
        return qHashMulti(seed, key.Element.Types, key.Element.Classes, key.Element.Templated, key.Element.Local.keys());
    }
    static quint64 Pair(int a, int b) { return (quint64(quint32(a)) << 32) | quint32(b); }
    std::shared_ptr<const ResolvedStyle> Compute(int path, int variant) const;

    QList<StyleRule> m_rules;
    QList<const StyleRule*> m_ordered;
    mutable QSet<QString> m_knownClasses;  // built on first use
    mutable QHash<BaseKey, int> m_baseIds;
    mutable std::vector<StyleElement> m_bases;
    mutable QHash<quint64, int> m_elementIds;
    mutable std::vector<Element> m_elements;
    mutable QHash<quint64, int> m_pathIds;
    mutable std::vector<PathNode> m_paths;
    mutable QHash<QString, int> m_variantIds;
    mutable QStringList m_variants;
    mutable QHash<quint64, std::shared_ptr<const ResolvedStyle>> m_cache;
};

} // namespace Ostrel::App::Themes
