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
    QList<int> Rules;  // the numbers of the console sheet's rules that matched, in applying order
    // Then a view's own: "<sheet source>:<rule number>", in applying order.
    QStringList ViewRules;
};

// Answers the winning style values of an element: rules in sheet order,
// type-only rules first, later rules winning; presenter rules over the
// control's; values set on the element over every rule.
//
// A view can bring rules of its own (a rule file of the sheet's form, checked
// at build time as the sheet is): its root element carries the file's sheet
// id, and the rules apply to that element and all below it, after the
// console's sheet (type-only rules of the file first, later rules winning).
// The sheet id is part of the element, so paths inside a view differ from
// the same paths outside it and nothing of a view's rules leaks.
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

    // A view's rule set by its source (a file or ":/" resource path), read
    // and parsed once; a file that cannot be read or parsed gives a set
    // without rules, with a warning.
    int SheetId(const QString& source) const;
    // A rule set given in place, under a source name (the same name again
    // gives the same id, keeping the first rules).
    int SheetId(const QString& source, QList<StyleRule> rules) const;
    const QList<StyleRule>& SheetRules(int sheet) const { return m_sheets[size_t(sheet)]->Rules; }
    // The style classes that rules name.
    static QSet<QString> ClassesOf(const QList<StyleRule>& rules);

    // Whether a style class is one the sheet names or one the controls read
    // (tones, "selected", "accent", ...).
    // Classes of the view rule sets read so far count too.
    bool IsKnownClass(const QString& name) const;
    const QSet<QString>& KnownClasses() const;
    // Every value name that a rule gives (text names as they pass down), of
    // the console's sheet and of the view rule sets read so far.
    const QSet<QString>& ValueNames() const;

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
                   && Element.Templated == other.Element.Templated && Element.Local == other.Element.Local
                   && Element.Sheet == other.Element.Sheet && Element.Name == other.Element.Name;
        }
    };
    friend size_t qHash(const BaseKey& key, size_t seed)
    {
        return qHashMulti(seed, key.Element.Types, key.Element.Classes, key.Element.Templated, key.Element.Local.keys(),
                          key.Element.Sheet, key.Element.Name);
    }
    struct Sheet {
        QString Source;
        QList<StyleRule> Rules;
        QList<const StyleRule*> Ordered;
        QSet<QString> Classes;
    };
    static void AddValueNames(QSet<QString>& names, const QList<StyleRule>& rules);
    static quint64 Pair(int a, int b) { return (quint64(quint32(a)) << 32) | quint32(b); }
    std::shared_ptr<const ResolvedStyle> Compute(int path, int variant) const;

    QList<StyleRule> m_rules;
    QList<const StyleRule*> m_ordered;
    mutable QSet<QString> m_knownClasses;  // built on first use
    mutable QSet<QString> m_valueNames;    // built on first use, then grown by each view's set
    mutable bool m_valueNamesBuilt = false;
    mutable QHash<BaseKey, int> m_baseIds;
    mutable std::vector<StyleElement> m_bases;
    mutable QHash<quint64, int> m_elementIds;
    mutable std::vector<Element> m_elements;
    mutable QHash<quint64, int> m_pathIds;
    mutable std::vector<PathNode> m_paths;
    mutable QHash<QString, int> m_variantIds;
    mutable QStringList m_variants;
    mutable QHash<quint64, std::shared_ptr<const ResolvedStyle>> m_cache;
    mutable std::vector<std::unique_ptr<Sheet>> m_sheets;
    mutable QHash<QString, int> m_sheetIds;
};

} // namespace Ostrel::App::Themes
