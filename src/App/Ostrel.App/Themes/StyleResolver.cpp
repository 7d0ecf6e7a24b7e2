#include "App/Ostrel.App/Themes/StyleResolver.h"

#include "App/Ostrel.App/Themes/ThemePalettes.h"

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

QVariant ResourceValue(const QString& property, const QString& key, const QString& variantKey)
{
    const auto* value = ThemePalettes::Instance().Lookup(variantKey, key);
    if (!value)
        return {};
    if (value->Kind == PaletteKind::Thickness && IsThickness(property)) {
        const auto t = std::get<Thickness>(value->Value);
        return QVariantMap{{QStringLiteral("left"), t.Left}, {QStringLiteral("top"), t.Top},
                           {QStringLiteral("right"), t.Right}, {QStringLiteral("bottom"), t.Bottom}};
    }
    return value->ToQml();
}

void AppendKey(QString& key, const StyleElement& e)
{
    key += e.Types.join(u'/');
    key += u'.';
    key += e.Classes.join(u'.');
    key += u':';
    key += QString::number(e.States);
    if (e.Templated)
        key += u'T';
    for (auto it = e.Local.cbegin(); it != e.Local.cend(); ++it)
        key += u'!' + it.key() + u'=' + it.value().toString();
    key += u'|';
}

} // namespace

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

QList<StyleRule> StyleResolver::LoadSheet()
{
    QList<StyleRule> rules;
    for (int i = 0; i < Generated::StyleRuleCount; ++i)
        rules.append(StyleSheet::ParseRule(QString::fromUtf8(Generated::StyleRuleLines[i]), i + 1));
    return rules;
}

const StyleResolver& StyleResolver::Instance()
{
    static const StyleResolver resolver(LoadSheet());
    return resolver;
}

std::shared_ptr<const ResolvedStyle> StyleResolver::Resolve(const QList<StyleElement>& path, const QString& variantKey) const
{
    if (path.isEmpty())
        return std::make_shared<ResolvedStyle>();
    QString key = variantKey + u'#';
    for (const auto& element : path)
        AppendKey(key, element);
    if (const auto it = m_cache.constFind(key); it != m_cache.cend())
        return *it;
    auto resolved = Compute(path, variantKey);
    m_cache.insert(key, resolved);
    return resolved;
}

std::shared_ptr<const ResolvedStyle> StyleResolver::Compute(const QList<StyleElement>& path, const QString& variantKey) const
{
    auto result = std::make_shared<ResolvedStyle>();
    const StyleElement& self = path.last();
    // Control rules first, then the rules of its template presenter.
    for (const bool part : {false, true}) {
        if (part && !self.Templated)
            break;
        for (const StyleRule* rule : m_ordered) {
            bool matched = false;
            for (const auto& chain : rule->Match.Alternatives) {
                if (chain.TemplatePart == part && chain.Matches(path)) {
                    matched = true;
                    break;
                }
            }
            if (!matched)
                continue;
            result->Rules.append(rule->Number);
            for (const auto& setter : rule->Setters) {
                const QString property = StyleSheet::InheritedName(setter.Property);
                result->Values.insert(property, setter.Resource.isEmpty() ? setter.Value
                                                                          : ResourceValue(property, setter.Resource, variantKey));
            }
        }
    }
    for (auto it = self.Local.cbegin(); it != self.Local.cend(); ++it)
        result->Values.insert(it.key(), it.value());
    if (path.size() > 1) {
        const auto parent = Resolve(path.mid(0, path.size() - 1), variantKey);
        for (const char* name : {"FontFamily", "FontSize", "FontWeight", "Foreground", "LetterSpacing"}) {
            const QString property = QString::fromLatin1(name);
            if (!result->Values.contains(property) && parent->Values.contains(property))
                result->Values.insert(property, parent->Values.value(property));
        }
    }
    return result;
}

} // namespace Ostrel::App::Themes
