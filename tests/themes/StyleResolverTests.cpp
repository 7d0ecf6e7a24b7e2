#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "common/Errors.h"
#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace Ostrel::App::Themes;
using Testing::Argb;

namespace {

// "Button.nav.selected:pointerover" and so on: type, classes, then states;
// a leading * marks a templated control.
StyleElement E(const QString& description)
{
    StyleElement e;
    QString text = description;
    if (text.startsWith(u'*')) {
        e.Templated = true;
        text.remove(0, 1);
    }
    for (const char* state : {":pointerover", ":pressed", ":checked"}) {
        const QString s = QString::fromLatin1(state);
        if (text.contains(s)) {
            e.States |= s == QStringLiteral(":pointerover") ? PointerOver : s == QStringLiteral(":pressed") ? Pressed : Checked;
            text.remove(s);
        }
    }
    auto parts = text.split(u'.');
    const QString type = parts.takeFirst();
    e.Types = {type};
    // derived types of the sheet's vocabulary
    if (type == QStringLiteral("ToggleButton") || type == QStringLiteral("HyperlinkButton"))
        e.Types << QStringLiteral("Button");
    if (type == QStringLiteral("SelectableTextBlock"))
        e.Types << QStringLiteral("TextBlock");
    if (type == QStringLiteral("Window"))
        e.Types << QStringLiteral("TopLevel");
    if (type != QStringLiteral("TextBlock") && type != QStringLiteral("Border") && type != QStringLiteral("Ellipse")
        && type != QStringLiteral("LineIcon") && type != QStringLiteral("Window"))
        e.Types << QStringLiteral("Control");
    if (type == QStringLiteral("LineIcon"))
        e.Types << QStringLiteral("Control");
    e.Classes = parts;
    return e;
}

// "Window > Border.section > Border.row": the path from the root.
QList<StyleElement> P(const QString& description)
{
    QList<StyleElement> path;
    for (const auto& part : description.split(QStringLiteral(" > ")))
        path.append(E(part));
    return path;
}

QString Value(const QString& path, const char* property, const char* variant = "TavrinLight")
{
    const auto resolved = StyleResolver::Instance().Resolve(P(path), QString::fromLatin1(variant));
    const QVariant v = resolved->Values.value(QString::fromLatin1(property));
    if (!v.isValid())
        return QStringLiteral("unset");
    if (v.typeId() == QMetaType::QColor)
        return QString::fromStdString(Argb(v.value<QColor>()));
    if (v.typeId() == QMetaType::QVariantMap) {
        const auto m = v.toMap();
        return QStringLiteral("%1,%2,%3,%4").arg(m[QStringLiteral("left")].toDouble()).arg(m[QStringLiteral("top")].toDouble())
            .arg(m[QStringLiteral("right")].toDouble()).arg(m[QStringLiteral("bottom")].toDouble());
    }
    return v.toString();
}

} // namespace

TEST(StyleSheet, TheSheetHasItsRulesAndSetters)
{
    const auto& rules = StyleResolver::Instance().Rules();
    ASSERT_EQ(rules.size(), 81);
    int setters = 0;
    for (const auto& rule : rules)
        setters += int(rule.Setters.size());
    EXPECT_EQ(setters, 210);
    EXPECT_EQ(rules[45].Match.Alternatives[0].TemplatePart, true);  // rule 46
    EXPECT_TRUE(rules[0].Match.IsTypeOnly());
    EXPECT_TRUE(rules[42].Match.IsTypeOnly());
    EXPECT_FALSE(rules[43].Match.IsTypeOnly());
}

TEST(StyleSheet, UnknownSelectorsAndValuesAreRefused)
{
    for (const char* line : {"Button:focus|FontWeight=Medium", "Button ~ Border|FontWeight=Medium", "Button::after|FontWeight=Medium",
                             "Button /template/ Border#PART_Other|Background=Transparent", "> Button|FontWeight=Medium",
                             "Button|FontWeight=Bold", "Button|Background=#FF000000", "Button|Colour={TextBrush}",
                             "Button|Padding=1,2,3", "Button|", ".|FontWeight=Medium"}) {
        EXPECT_THROW(StyleSheet::ParseRule(QString::fromLatin1(line), 1), Ostrel::ArgumentError) << line;
    }
}

TEST(StyleResolver, EdgeCasesOfTheRuleOrder)
{
    struct Case {
        const char* Path;
        const char* Property;
        const char* Expected;
        const char* Why;
    };
    const Case cases[] = {
        // type rules match exact types only; :is() reaches derived ones
        {"Window > *ToggleButton.ghost", "Background", "unset", "ghost does nothing on a toggle button"},
        {"Window > *ToggleButton.small", "Padding", "10,5,10,5", "toggle buttons have their own rules"},
        {"Window > *HyperlinkButton.nav", "MinHeight", "0", "a hyperlink button gets rule 45"},
        {"Window > *HyperlinkButton.nav", "Padding", "unset", "... and no Button rule"},
        {"Window > Border > TextBlock", "FontFamily", "Inter", "rule 1 reaches all text of a window"},
        {"Window > Border > TextBlock", "FontSize", "13", "... at FontSize13"},
        {"Window > SelectableTextBlock", "LineSpacing", "0", "rule 2 reaches derived text blocks"},
        {"Window > Border.section > Border.card-header", "Padding", "0,0,0,10", "card header inside a section"},
        {"Window > Border.section > Border.card-header", "BorderBrush", "#FFE6EAF0", "... keeps its LineBrush rule"},
        {"Window > Border.card-header", "Padding", "22,16,22,16", "card header elsewhere"},
        {"Window > Border.section > Border > Border.row", "Margin", "-8,0,-8,0", "row inside a section, any depth"},
        {"Window > Border.section > Border.row", "Padding", "8,10,8,10", "... with its padding"},
        {"Window > Border.row", "Background", "#00FFFFFF", "a row's background is transparent, not absent"},
        {"Window > Border.row:pointerover", "Background", "#FFF4F6F9", "... and Surface2Brush under the pointer"},
        {"Window > *Button.nav.selected:pointerover", "Background", "#FF13203A", "selected nav keeps its colours under the pointer"},
        {"Window > *Button.tab.selected:pointerover", "BorderBrush", "#FF0066FF", "selected tab too"},
        {"Window > *ToggleButton.tool:checked:pointerover", "Background", "#FF13203A", "checked tool toggle keeps its fill"},
        {"Window > *ToggleButton.tool:pointerover", "Background", "#FF0E1628", "unchecked one takes the hover fill"},
        {"Window > *Button.nav:pressed", "Background", "#FF0E1628", "pressed nav: SideHoverBrush"},
        {"Window > *Button.nav:pressed", "BorderBrush", "#00FFFFFF", "... with a transparent outline"},
        {"Window > *Button.chip.info:pointerover", "Foreground", "#FF0066FF", "info chip keeps its tone"},
        {"Window > *Button.chip.warning:pointerover", "Foreground", "#FFC42B1C", "warning chip too"},
        {"Window > *Button.status.danger:pointerover", "Foreground", "#FFC42B1C", "danger status button keeps DangerBrush"},
        {"Window > Border.alert.warning > TextBlock", "Foreground", "#FFC42B1C", "warning alert"},
        {"Window > Border.alert.danger > TextBlock", "Foreground", "#FFC42B1C", "danger alert looks the same"},
        {"Window > Border.badge.success > TextBlock", "Foreground", "#FF0B1220", "success badge"},
        {"Window > Border.badge.info > TextBlock", "Foreground", "#FF0B1220", "info badge looks the same"},
        {"Window > Border.badge.danger > TextBlock", "Foreground", "#FF374151", "danger badge has no rule: Text2Brush"},
        {"Window > *Button.nav.selected > Border.count > TextBlock", "Foreground", "#FFFFFFFF", "count in a selected nav"},
        {"Window > *Button.nav > Border.count > TextBlock", "Foreground", "#FF6F7B90", "count in a nav"},
        {"Window > *Button.tab.selected > Border.count > TextBlock", "Foreground", "#FF0066FF", "count in a selected tab"},
        {"Window > Border.badge > Border > Ellipse.presence", "IsVisible", "false", "ellipses in a badge are hidden"},
        {"Window > *Button.chip > Ellipse", "IsVisible", "false", "... and in a chip"},
        {"Window > Border.tile > LineIcon", "Foreground", "#FF0066FF", "an icon directly in a tile"},
        {"Window > Border.tile > Border > LineIcon", "Foreground", "unset", "a deeper icon inherits instead"},
        {"Window > Border.statusbar > Border > *Button.status", "FontSize", "12", "status controls in a status bar"},
        {"Window > Border.statusbar > *Button.status > TextBlock", "FontSize", "12", "... and their text"},
        {"Window > *Button.tool.accent", "MinHeight", "32", "accent tool button keeps the tool measures"},
        {"Window > *Button.tool.accent", "Background", "unset", "... and the theme's accent colours"},
        {"Window > *Button.nav.selected > LineIcon", "Foreground", "#FF00D6F2", "icons of a selected nav take SideAccentBrush"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(QString::fromLatin1(c.Path), c.Property).toStdString(), c.Expected) << c.Path << " " << c.Property << ": " << c.Why;
}

TEST(StyleResolver, ValuesFollowTheVariantAndLocalValuesWin)
{
    EXPECT_EQ(Value(QStringLiteral("Window > *Button.nav.selected"), "Background", "ClassicDark").toStdString(), "#FF2D2D2D");
    EXPECT_EQ(Value(QStringLiteral("Window > Border.card"), "CornerRadius", "SignalLight").toStdString(), "0");
    EXPECT_EQ(Value(QStringLiteral("Window > Border.card"), "BorderThickness", "ContrastDark").toStdString(), "2,2,2,2");
    EXPECT_EQ(Value(QStringLiteral("Window > TextBlock.title"), "FontWeight").toStdString(), "600");

    auto path = P(QStringLiteral("Window > Border.alert > TextBlock"));
    path[1].Local.insert(QStringLiteral("Foreground"), QColor(Qt::green));
    const auto resolved = StyleResolver::Instance().Resolve(path, QStringLiteral("TavrinLight"));
    EXPECT_EQ(Argb(resolved->Values.value(QStringLiteral("Foreground")).value<QColor>()), "#FF00FF00");
}

TEST(StyleResolver, RowsShareOneCacheEntry)
{
    const auto& resolver = StyleResolver::Instance();
    const auto first = resolver.Resolve(P(QStringLiteral("Window > Border.section > Border.row > TextBlock.secondary")), QStringLiteral("WorkshopDark"));
    const qsizetype size = resolver.CacheSize();
    for (int i = 0; i < 100; ++i) {
        const auto again = resolver.Resolve(P(QStringLiteral("Window > Border.section > Border.row > TextBlock.secondary")), QStringLiteral("WorkshopDark"));
        ASSERT_EQ(again.get(), first.get());
    }
    EXPECT_EQ(resolver.CacheSize(), size);
}
