/*
 * Checks how style rules written as text lines are parsed and how a resolver turns them into
 * property values for an element at the end of a path. Short descriptions such as "Window >
 * *Button.nav" are turned into a list of elements from the root down, that list is resolved for a
 * theme variant, and the result is compared as text or as a raw variant. Part of the tests read
 * the resolver shared through Instance(), with the console's sheet. Tests that add view rule sets,
 * use a handful of made-up rules or compare ids build a resolver of their own. Parsing failures
 * are expected as ArgumentError.
 */
#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"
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
    // The star is cut off before anything else is read, because the text in front of the first dot
    // becomes the type name. Left in place, it would give a type called "*Button".
    if (text.startsWith(u'*')) {
        e.Templated = true;
        text.remove(0, 1);
    }
    // None of these names is part of another, so the order of the table does not matter. A state
    // missing here is not reported: its text stays in the description and ends up inside the type
    // or the last class. Add new states here before using them in a path.
    const std::pair<const char*, StyleState> states[] = {
        {":pointerover", PointerOver}, {":pressed", Pressed}, {":checked", Checked}, {":focus", Focused}, {":disabled", Disabled},
        {":first-item", FirstItem}};
    for (const auto& [state, bit] : states) {
        const QString s = QString::fromLatin1(state);
        // States are found anywhere in the text and cut out, so ":pointerover:focus" and
        // ":focus:pointerover" give the same bits. For "Button.nav.selected:pointerover" this sets
        // PointerOver and leaves "Button.nav.selected" to be split.
        if (text.contains(s)) {
            e.States |= bit;
            text.remove(s);
        }
    }
    // Splitting yields at least one part, even for an empty text, so takeFirst has something to
    // take. "Border.card.page" gives the type Border and leaves card and page as the classes.
    auto parts = text.split(u'.');
    const QString type = parts.takeFirst();
    // The exact type comes first and its base types are appended after it, so "ToggleButton" ends
    // as ToggleButton, Button, Control. The resolver needs both: the cases below expect a plain
    // Button selector to pass over a ToggleButton although Button is in its list.
    e.Types = {type};
    // derived types of the sheet's vocabulary
    if (type == QStringLiteral("ToggleButton") || type == QStringLiteral("HyperlinkButton"))
        e.Types << QStringLiteral("Button");
    if (type == QStringLiteral("SelectableTextBlock"))
        e.Types << QStringLiteral("TextBlock");
    if (type == QStringLiteral("Window"))
        e.Types << QStringLiteral("TopLevel");
    // Types not named in this condition count as controls, so a new one such as TextBox gets
    // Control without further work. A new type that is no control has to be added to the list.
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
    // The last element is the one whose style is asked for; those before it supply ancestors for
    // selectors and values to inherit. The separator includes its spaces, so "Window>Border" would
    // be taken as one element with an odd type name.
    QList<StyleElement> path;
    for (const auto& part : description.split(QStringLiteral(" > ")))
        path.append(E(part));
    return path;
}

// Gives a resolved property in the text form the expectation tables use: "unset" when the style
// holds no such property, "#AARRGGBB" for a colour, "left,top,right,bottom" for a thickness, and
// the variant's own text otherwise, such as "13" or "false".
QString Value(const QString& path, const char* property, const char* variant = "TavrinLight")
{
    const auto resolved = StyleResolver::Instance().Resolve(P(path), QString::fromLatin1(variant));
    const QVariant v = resolved->Values.value(QString::fromLatin1(property));
    // An absent value must stay distinct from a transparent one: a row's background is expected as
    // "#00FFFFFF", while a ghost toggle button's is expected as "unset".
    if (!v.isValid())
        return QStringLiteral("unset");
    if (v.typeId() == QMetaType::QColor)
        return QString::fromStdString(Argb(v.value<QColor>()));
    // A thickness arrives as a map with four named sides. Whole doubles print without decimals, so
    // sides of 10, 5, 10 and 5 read "10,5,10,5".
    if (v.typeId() == QMetaType::QVariantMap) {
        const auto m = v.toMap();
        return QStringLiteral("%1,%2,%3,%4").arg(m[QStringLiteral("left")].toDouble()).arg(m[QStringLiteral("top")].toDouble())
            .arg(m[QStringLiteral("right")].toDouble()).arg(m[QStringLiteral("bottom")].toDouble());
    }
    return v.toString();
}

} // namespace

// Pins the size and layout of the shared sheet. Adding or removing a rule or setter there means
// updating these totals, and the indexes below as well if rules move. The first check is an ASSERT
// because the later ones index up to 45, which would run past the end of a shorter list.
TEST(StyleSheet, TheSheetHasItsRulesAndSetters)
{
    const auto& rules = StyleResolver::Instance().Rules();
    // the product's 81 rules and the console's two page cards
    ASSERT_EQ(rules.size(), 83);
    int setters = 0;
    for (const auto& rule : rules)
        setters += int(rule.Setters.size());
    EXPECT_EQ(setters, 212);
    // Rule numbers start at 1 and list indexes at 0, so index 45 is rule 46. The same shift makes
    // the next three lines speak of rules 1, 43 and 44: rule 43 still selects by type alone, rule
    // 44 does not.
    EXPECT_EQ(rules[45].Match.Alternatives[0].TemplatePart, true);  // rule 46
    EXPECT_TRUE(rules[0].Match.IsTypeOnly());
    EXPECT_TRUE(rules[42].Match.IsTypeOnly());
    EXPECT_FALSE(rules[43].Match.IsTypeOnly());
}

TEST(StyleSheet, UnknownSelectorsAndValuesAreRefused)
{
    // Each line breaks one thing: state names outside the vocabulary (":focus" is known,
    // ":focused" is not), the "~" combinator, a pseudo-element, another template part, a selector
    // that starts with ">", an unknown weight, a literal colour in place of a brush key, an
    // unknown property, a thickness of three numbers, a missing setter and an empty class name.
    for (const char* line : {"Button:hover|FontWeight=Medium", "Button:focused|FontWeight=Medium", "Button ~ Border|FontWeight=Medium", "Button::after|FontWeight=Medium",
                             "Button /template/ Border#PART_Other|Background=Transparent", "> Button|FontWeight=Medium",
                             "Button|FontWeight=Heavy", "Button|Background=#FF000000", "Button|Colour={TextBrush}",
                             "Button|Padding=1,2,3", "Button|", ".|FontWeight=Medium"}) {
        // The line is printed on failure, since the same statement runs for the whole list.
        EXPECT_THROW(StyleSheet::ParseRule(QString::fromLatin1(line), 1), Ostrel::ArgumentError) << line;
    }
}

// Each row resolves a path against the shared sheet and compares a single property, so rows do not
// depend on one another. Many come in pairs that differ in one class, state or level, which shows
// the part of the selector that decides: Border.card has padding 24 on all sides, and adding the
// class page makes it 32,28,32,28.
TEST(StyleResolver, EdgeCasesOfTheRuleOrder)
{
    // Why is printed with a failure. A text that begins with "..." continues the reason of the row
    // above it, so keep such rows together when moving them.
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
        {"Window > Border.card", "Padding", "24,24,24,24", "a card"},
        {"Window > Border.card.page", "Padding", "32,28,32,28", "a card that is the whole page"},
        {"Window > Border.card.page", "BorderBrush", "#FFE6EAF0", "... keeps the card's look"},
        {"Window > Border.card.flush", "Padding", "0,0,0,0", "a card whose content keeps its own margins"},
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
        {"Window > Border.alert.danger > *Button.accent", "Foreground", "unset", "a control keeps its theme's text colour in an alert"},
        {"Window > Border.alert.danger > *Button.chip.info", "Foreground", "#FF0066FF", "... and its own rule still sets one"},
        {"Window > Border.alert.danger > Border > TextBlock", "Foreground", "#FFC42B1C", "deeper text still inherits"},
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
    // EXPECT rather than ASSERT lets the loop run to its end, so one changed rule shows the full
    // set of cases it affects.
    for (const auto& c : cases)
        EXPECT_EQ(Value(QString::fromLatin1(c.Path), c.Property).toStdString(), c.Expected) << c.Path << " " << c.Property << ": " << c.Why;
}

TEST(StyleResolver, ValuesFollowTheVariantAndLocalValuesWin)
{
    EXPECT_EQ(Value(QStringLiteral("Window > *Button.nav.selected"), "Background", "ClassicDark").toStdString(), "#FF2D2D2D");
    EXPECT_EQ(Value(QStringLiteral("Window > Border.card"), "CornerRadius", "SignalLight").toStdString(), "0");
    EXPECT_EQ(Value(QStringLiteral("Window > Border.card"), "BorderThickness", "ContrastDark").toStdString(), "2,2,2,2");
    EXPECT_EQ(Value(QStringLiteral("Window > TextBlock.title"), "FontWeight").toStdString(), "600");

    // The green is set on the alert and not on the text block, which is the element resolved.
    // Finding it there shows two things at once: the local value holds on the alert, and the text
    // inherits it from there.
    auto path = P(QStringLiteral("Window > Border.alert > TextBlock"));
    path[1].Local.insert(QStringLiteral("Foreground"), QColor(Qt::green));
    const auto resolved = StyleResolver::Instance().Resolve(path, QStringLiteral("TavrinLight"));
    EXPECT_EQ(Argb(resolved->Values.value(QStringLiteral("Foreground")).value<QColor>()), "#FF00FF00");
}

TEST(StyleResolver, RowsShareOneCacheEntry)
{
    // Takes the size after the first resolve, because that call may add an entry itself. From then
    // on neither the returned pointer nor the size may change.
    const auto& resolver = StyleResolver::Instance();
    const auto first = resolver.Resolve(P(QStringLiteral("Window > Border.section > Border.row > TextBlock.secondary")), QStringLiteral("WorkshopDark"));
    const qsizetype size = resolver.CacheSize();
    for (int i = 0; i < 100; ++i) {
        // The path is built anew in each round, so a hit has to come from equal contents and not
        // from the same list object. ASSERT ends the test at the first different pointer instead
        // of reporting up to a hundred.
        const auto again = resolver.Resolve(P(QStringLiteral("Window > Border.section > Border.row > TextBlock.secondary")), QStringLiteral("WorkshopDark"));
        ASSERT_EQ(again.get(), first.get());
    }
    EXPECT_EQ(resolver.CacheSize(), size);
}

TEST(StyleResolver, FocusAndDisabledStatesAreSelectorStates)
{
    // The console's sheet has no rule for them: a focused or disabled element keeps its classes' look.
    EXPECT_EQ(Value(QStringLiteral("Window > *Button.tab.selected:focus"), "Background").toStdString(), "#FFEEF4FF");
    EXPECT_EQ(Value(QStringLiteral("Window > *Button.tab.selected:disabled"), "Background").toStdString(), "#FFEEF4FF");
    // Walks each step of each alternative, required and negated states together. Masking with
    // Focused and Disabled must leave 0; a selector such as ":not(:disabled)" would count as a use
    // as well.
    for (const auto& rule : StyleResolver::Instance().Rules()) {
        for (const auto& chain : rule.Match.Alternatives) {
            for (const auto& step : chain.Steps)
                EXPECT_EQ((step.States | step.NotStates) & (Focused | Disabled), 0u) << rule.Match.Text.toStdString();
        }
    }

    // The shared sheet cannot show these states at work, as the loop above has just established,
    // so five rules are written here and given to a resolver that holds nothing else. What the
    // checks below find can therefore come from these lines alone.
    QList<StyleRule> rules;
    int number = 0;
    for (const char* line : {"Button:focus|BorderThickness=2", "Button:disabled|FontWeight=Normal",
                             "Border:disabled TextBlock|Foreground=Transparent", "Button.tab:focus:pointerover|Padding=1",
                             "TextBox:focus /template/ ContentPresenter#PART_ContentPresenter|Background=Transparent"})
        rules.append(StyleSheet::ParseRule(QString::fromLatin1(line), ++number));
    const StyleResolver resolver(rules);
    // Asks just whether the property is present, not what it holds. The rules set different
    // properties, so a property's name tells which rule matched.
    const auto has = [&](const QString& path, const char* property) {
        return resolver.Resolve(P(path), QStringLiteral("TavrinLight"))->Values.contains(QString::fromLatin1(property));
    };
    EXPECT_TRUE(has(QStringLiteral("Window > *Button:focus"), "BorderThickness"));
    EXPECT_FALSE(has(QStringLiteral("Window > *Button"), "BorderThickness"));
    // Other states do not stand in for the required one, while extra states do no harm: a few
    // lines below, a button both disabled and pressed still matches ":disabled".
    EXPECT_FALSE(has(QStringLiteral("Window > *Button:pointerover:pressed"), "BorderThickness"));
    EXPECT_FALSE(has(QStringLiteral("Window > *ToggleButton:focus"), "BorderThickness")) << "exact type";
    EXPECT_TRUE(has(QStringLiteral("Window > *Button:disabled:pressed"), "FontWeight"));
    EXPECT_FALSE(has(QStringLiteral("Window > *Button:focus"), "FontWeight"));
    EXPECT_TRUE(has(QStringLiteral("Window > Border:disabled > Border > TextBlock"), "Foreground")) << "inside a disabled one";
    // The selector wants a disabled Border above the text. A disabled text block under a normal
    // border has the state on the wrong element.
    EXPECT_FALSE(has(QStringLiteral("Window > Border > TextBlock:disabled"), "Foreground"));
    // The path names the two states in the opposite order to the rule, which makes no difference
    // once they are bits. Both are required, so focus alone fails in the next line.
    EXPECT_TRUE(has(QStringLiteral("Window > *Button.tab:pointerover:focus"), "Padding"));
    EXPECT_FALSE(has(QStringLiteral("Window > *Button.tab:focus"), "Padding"));
    EXPECT_TRUE(has(QStringLiteral("Window > *TextBox:focus"), "Background"));
    EXPECT_FALSE(has(QStringLiteral("Window > TextBox:focus"), "Background")) << "presenter rules need a templated control";
}

// Compares two ways to one style: resolving a whole path, and building its id step by step from a
// parent's path id and an element id. Both must return the same object, not merely equal values,
// so callers that keep ids share the cache with callers that pass paths.
TEST(StyleResolver, IdsOfAnElementAndItsParentReachTheSameStyleAsItsPath)
{
    const StyleResolver resolver(StyleResolver::LoadSheet());
    const int variant = resolver.VariantId(QStringLiteral("TavrinDark"));
    const auto path = P(QStringLiteral("Window > *Button.nav.selected > Border.count > TextBlock"));
    // The parent is the first three elements, Window to Border.count; the text block at index 3 is
    // interned separately and joined to it below.
    const int parent = resolver.PathId(path.mid(0, 3));
    const int text = resolver.InternElement(path[3]);
    const auto byIds = resolver.Resolve(resolver.PathId(parent, text), variant);
    EXPECT_EQ(byIds.get(), resolver.Resolve(path, QStringLiteral("TavrinDark")).get());
    EXPECT_EQ(resolver.Resolve(resolver.PathId(parent, text), variant).get(), byIds.get());

    // a state changes the element id, not its base; other variants and parents are other styles
    auto hovered = path[1];
    // The button in the path has no state, so this copy differs from it in PointerOver alone. The
    // base id leaves states out and stays equal; combining that base with the state gives another
    // element id than the plain button has.
    hovered.States = PointerOver;
    const int base = resolver.InternBase(path[1]);
    EXPECT_EQ(resolver.InternBase(hovered), base);
    EXPECT_NE(resolver.ElementId(base, PointerOver), resolver.InternElement(path[1]));
    EXPECT_NE(resolver.Resolve(resolver.PathId(parent, text), resolver.VariantId(QStringLiteral("TavrinLight"))).get(), byIds.get());
    // The same text block directly under the button, without the count border between, must get
    // its own path id. If the two shared one, rules for text inside a count would leak to text
    // outside it.
    EXPECT_NE(resolver.PathId(resolver.PathId(path.mid(0, 2)), text), resolver.PathId(parent, text));
    // local values belong to the element's identity
    auto local = path[3];
    local.Local.insert(QStringLiteral("Foreground"), QColor(Qt::green));
    EXPECT_NE(resolver.InternElement(local), text);
    // Copies the element with the green value and replaces it by red. The key is the same in both,
    // so differing ids show that the value counts too and not just the presence of a local value.
    auto other = local;
    other.Local.insert(QStringLiteral("Foreground"), QColor(Qt::red));
    EXPECT_NE(resolver.InternElement(other), resolver.InternElement(local));
    EXPECT_EQ(Argb(resolver.Resolve(resolver.PathId(parent, resolver.InternElement(other)), variant)
                       ->Values.value(QStringLiteral("Foreground")).value<QColor>()),
              "#FFFF0000");
}

namespace {

// A view's root that only carries its rules.
StyleElement Carrier(int sheet)
{
    // Types and classes stay as a new element has them and just the sheet id is set. The tests
    // below expect selectors to look straight through such an element.
    StyleElement e;
    e.Sheet = sheet;
    return e;
}

// Works like Value, but with a given resolver and a ready list, since a sheet id cannot be written
// in a path description. The variant is fixed to TavrinLight. A thickness is not handled here and
// would come out as empty text, so the padding check below reads its map directly.
QString ValueIn(const StyleResolver& resolver, const QList<StyleElement>& path, const char* property)
{
    const QVariant v = resolver.Resolve(path, QStringLiteral("TavrinLight"))->Values.value(QString::fromLatin1(property));
    if (!v.isValid())
        return QStringLiteral("unset");
    if (v.typeId() == QMetaType::QColor)
        return QString::fromStdString(Argb(v.value<QColor>()));
    return v.toString();
}

} // namespace

TEST(StyleResolver, AViewsRulesApplyInsideItAfterTheSheetAndNowhereElse)
{
    // Registers two view rule sets on a resolver of its own. Both have a rule for Border.load, so
    // the nested case further down can tell which set is applied last.
    const StyleResolver resolver(StyleResolver::LoadSheet());
    const int home = resolver.SheetId(QStringLiteral("home"), StyleSheet::ParseSheet(QStringLiteral(
        "# the view's own\n"
        "Border.load|Background={PrimaryBrush}\n"
        "\n"
        "Border.load.high|Background={DangerBrush}\n"
        "Border.badge.success|TextElement.Foreground={PrimaryBrush}\n"
        "Border|Padding=3\n")));
    const int line = resolver.SheetId(QStringLiteral("line"), StyleSheet::ParseSheet(QStringLiteral(
        "LineIcon.failed|Foreground={DangerBrush}\n"
        "Border.load|Background={SurfaceBrush}\n")));
    // The empty rule list passed here must not replace the rules already held under the name; the
    // checks below still rely on them.
    EXPECT_EQ(resolver.SheetId(QStringLiteral("home"), {}), home);  // the same name is the same set
    EXPECT_TRUE(resolver.IsKnownClass(QStringLiteral("load")));
    EXPECT_TRUE(resolver.IsKnownClass(QStringLiteral("failed")));

    // The two ways a view can bring its rules: here the view's root is a real border that also has
    // the sheet id, while the carried path puts a separate Carrier in between. Both must give the
    // same background.
    StyleElement homeRoot = E(QStringLiteral("Border.card"));
    homeRoot.Sheet = home;
    // Has the same types and classes as the inside path but no sheet id, so any difference between
    // the two results comes from the view's rules.
    const QList<StyleElement> outside = P(QStringLiteral("Window > Border.card > Border.load.high"));
    const QList<StyleElement> inside{E(QStringLiteral("Window")), homeRoot, E(QStringLiteral("Border.load.high"))};
    const QList<StyleElement> carried{E(QStringLiteral("Window")), Carrier(home), E(QStringLiteral("Border.load.high"))};
    // Expected colours are looked up by brush key, so these checks keep holding if a palette's
    // colours are changed.
    const QString primary = QString::fromStdString(Argb(ThemePalettes::Instance().Lookup(QStringLiteral("TavrinLight"), QStringLiteral("PrimaryBrush"))->ToQml().value<QColor>()));
    const QString danger = QString::fromStdString(Argb(ThemePalettes::Instance().Lookup(QStringLiteral("TavrinLight"), QStringLiteral("DangerBrush"))->ToQml().value<QColor>()));
    const QString surface = QString::fromStdString(Argb(ThemePalettes::Instance().Lookup(QStringLiteral("TavrinLight"), QStringLiteral("SurfaceBrush"))->ToQml().value<QColor>()));

    // ask inside first: nothing it caches may reach the same path outside
    EXPECT_EQ(ValueIn(resolver, inside, "Background"), danger);
    EXPECT_EQ(ValueIn(resolver, carried, "Background"), danger);
    EXPECT_EQ(ValueIn(resolver, outside, "Background"), "unset");
    EXPECT_NE(resolver.PathId(inside), resolver.PathId(outside));
    EXPECT_EQ(resolver.Resolve(inside, QStringLiteral("TavrinLight"))->ViewRules,
              QStringList({QStringLiteral("home:4"), QStringLiteral("home:1"), QStringLiteral("home:2")}));
    EXPECT_TRUE(resolver.Resolve(outside, QStringLiteral("TavrinLight"))->ViewRules.isEmpty());

    // after the sheet: the view's rule wins over the console's (badge success text)
    const QList<StyleElement> badge{E(QStringLiteral("Window")), Carrier(home), E(QStringLiteral("Border.badge.success"))};
    EXPECT_EQ(ValueIn(resolver, badge, "Foreground"), primary);
    const QString text = QString::fromStdString(Argb(ThemePalettes::Instance().Lookup(QStringLiteral("TavrinLight"), QStringLiteral("TextBrush"))->ToQml().value<QColor>()));
    // Value goes through the shared resolver, where this test has registered nothing, and so gives
    // the colour the sheet sets without the view.
    EXPECT_EQ(Value(QStringLiteral("Window > Border.badge.success"), "Foreground"), text);  // by the sheet alone
    // its type-only rule applies after every rule of the sheet: the badge's padding 0 gives way to 3
    EXPECT_EQ(resolver.Resolve(badge, QStringLiteral("TavrinLight"))->Values.value(QStringLiteral("Padding")).toMap()
                  .value(QStringLiteral("left")).toDouble(), 3);

    // an inner view's rules come after the outer one's; the carrier is transparent to selectors
    const QList<StyleElement> nested{E(QStringLiteral("Window")), Carrier(home), E(QStringLiteral("Border.tile")), Carrier(line),
                                     E(QStringLiteral("Border.load"))};
    // Both sets match the inner border: home gives PrimaryBrush and line gives SurfaceBrush. The
    // set of the nearer carrier is applied last, so the surface colour is expected.
    EXPECT_EQ(ValueIn(resolver, nested, "Background"), surface);
    const QList<StyleElement> icon{E(QStringLiteral("Window")), E(QStringLiteral("Border.tile")), Carrier(line),
                                   E(QStringLiteral("LineIcon.failed"))};
    EXPECT_EQ(ValueIn(resolver, icon, "Foreground"), danger);
    // "Border.tile > LineIcon" still sees the icon as the tile's child; the failed rule comes after it
    const QList<StyleElement> plainIcon{E(QStringLiteral("Window")), E(QStringLiteral("Border.tile")), Carrier(line),
                                        E(QStringLiteral("LineIcon"))};
    EXPECT_EQ(ValueIn(resolver, plainIcon, "Foreground"), primary);
    // a carrier has no look of its own: it passes on what it inherits
    const QList<StyleElement> carrierAlone{E(QStringLiteral("Window")), Carrier(line)};
    EXPECT_EQ(ValueIn(resolver, carrierAlone, "FontFamily"), "Inter");
    EXPECT_EQ(ValueIn(resolver, carrierAlone, "Background"), "unset");
}

TEST(StyleSheet, ViewRuleFilesAreCheckedLineByLine)
{
    EXPECT_EQ(StyleSheet::ParseSheet(QStringLiteral("# only comments\n\n")).size(), 0);
    // Catches the error by hand because its text matters here. ADD_FAILURE reports the case in
    // which nothing is thrown, which would otherwise pass unnoticed.
    try {
        StyleSheet::ParseSheet(QStringLiteral("Border.load|Background={PrimaryBrush}\n# fine\nBorder.load|Background=#FF000000\n"));
        ADD_FAILURE() << "a fixed colour was accepted";
    } catch (const Ostrel::ArgumentError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Line 3: "))) << error.what();
    }
    EXPECT_THROW(StyleSheet::ParseSheet(QStringLiteral("Border.load|Background=\"x\"")), Ostrel::ArgumentError);
    // a file that is not there is a set without rules, not a failure
    const StyleResolver resolver(StyleResolver::LoadSheet());
    const int missing = resolver.SheetId(QStringLiteral(":/nowhere/NoStyles.txt"));
    EXPECT_TRUE(resolver.SheetRules(missing).isEmpty());
    EXPECT_EQ(resolver.SheetId(QStringLiteral(":/nowhere/NoStyles.txt")), missing);
}

// Where an element sits in its grid, whether its tool tip may show, and the
// first item of a list, as a view's rules give them.
TEST(StyleSheet, GridCellsToolTipsAndTheFirstItem)
{
    // Five small rules for the properties and the state that views use. The first two both match a
    // button in a collapsed menu, so their order in this list matters.
    QList<StyleRule> rules;
    int number = 0;
    for (const char* line : {"Border.menu Button.out|Grid.Column=1; Grid.Row=0",
                             "Border.menu.collapsed Button.out|Grid.Column=0; Grid.Row=1; Grid.ColumnSpan=2",
                             "Border.menu:not(.collapsed) Button.nav|ToolTip.IsEnabled=false",
                             "ItemsControl.members :first-item Border.row, ItemsControl.members Border.row:first-item|BorderThickness=0",
                             "Border.pip TextBlock|FontWeight=Bold"})
        rules.append(StyleSheet::ParseRule(QString::fromLatin1(line), ++number));
    const StyleResolver resolver(rules);
    // Returns the variant itself, so a property that no rule sets shows up as invalid instead of
    // as a text.
    const auto value = [&](const QString& path, const char* property) {
        return resolver.Resolve(P(path), QStringLiteral("TavrinLight"))->Values.value(QString::fromLatin1(property));
    };
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu > *Button.out"), "Grid.Column"), QVariant(1));
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu > *Button.out"), "Grid.Row"), QVariant(0));
    EXPECT_FALSE(value(QStringLiteral("Window > Border.menu > *Button.out"), "Grid.ColumnSpan").isValid());
    // In a collapsed menu the first rule gives column 1 and row 0, then the second overwrites them
    // with 0 and 1 and adds a span of 2. The open menu above matches just the first rule and has
    // no span.
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu.collapsed > *Button.out"), "Grid.Column"), QVariant(0));
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu.collapsed > *Button.out"), "Grid.Row"), QVariant(1));
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu.collapsed > *Button.out"), "Grid.ColumnSpan"), QVariant(2));
    EXPECT_EQ(value(QStringLiteral("Window > Border.menu > *Button.nav"), "ToolTip.IsEnabled"), QVariant(false));
    EXPECT_FALSE(value(QStringLiteral("Window > Border.menu.collapsed > *Button.nav"), "ToolTip.IsEnabled").isValid());
    // The parser stores a weight name as its number, so Bold is expected as 700.
    EXPECT_EQ(value(QStringLiteral("Window > Border.pip > TextBlock"), "FontWeight"), QVariant(700));

    // The row inside the first container, or the first row itself; not the others, nor another list's.
    EXPECT_TRUE(value(QStringLiteral("Window > ItemsControl.members > Border:first-item > Border.row"), "BorderThickness").isValid());
    EXPECT_TRUE(value(QStringLiteral("Window > ItemsControl.members > Border.row:first-item"), "BorderThickness").isValid());
    EXPECT_FALSE(value(QStringLiteral("Window > ItemsControl.members > Border > Border.row"), "BorderThickness").isValid());
    EXPECT_FALSE(value(QStringLiteral("Window > ItemsControl.members > Border.row"), "BorderThickness").isValid());
    EXPECT_FALSE(value(QStringLiteral("Window > ItemsControl.others > Border.row:first-item"), "BorderThickness").isValid());

    // Cells must be whole numbers from 0 and a span may not be 0; a brush key is no cell and "no"
    // is no boolean. ":first" is refused although ":first-item" is known, so a state name has to
    // match in full.
    for (const char* line : {"Button|Grid.Column=1.5", "Button|Grid.Row=-1", "Button|Grid.ColumnSpan=0", "Button|Grid.Row={Key}",
                             "Button|ToolTip.IsEnabled=no", "Button:first|Padding=1"})
        EXPECT_THROW(StyleSheet::ParseRule(QString::fromLatin1(line), 1), Ostrel::ArgumentError) << line;
}
