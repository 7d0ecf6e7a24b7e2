#pragma once

#include "App/Ostrel.App/Themes/StyleSheet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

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
// control's; values set on the element over every rule. Results are cached
// by element path and variant.
class StyleResolver {
public:
    explicit StyleResolver(QList<StyleRule> rules);

    // The console's sheet.
    static const StyleResolver& Instance();
    static QList<StyleRule> LoadSheet();

    const QList<StyleRule>& Rules() const { return m_rules; }

    // path: root first, the element last. variantKey: the variant in force there.
    std::shared_ptr<const ResolvedStyle> Resolve(const QList<StyleElement>& path, const QString& variantKey) const;
    qsizetype CacheSize() const { return m_cache.size(); }

private:
    std::shared_ptr<const ResolvedStyle> Compute(const QList<StyleElement>& path, const QString& variantKey) const;

    QList<StyleRule> m_rules;
    QList<const StyleRule*> m_ordered;
    mutable QHash<QString, std::shared_ptr<const ResolvedStyle>> m_cache;
};

} // namespace Ostrel::App::Themes
