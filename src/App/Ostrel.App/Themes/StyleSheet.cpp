/*
 * Turns style sheet text into rules and tests their selectors against an element and its
 * ancestors. Text narrows on its way down: ParseSheet takes lines, ParseRule cuts each at the bar,
 * Selector::Parse and ParseChain turn the left part into steps, and ParseSetters turns the right
 * part into palette keys or typed values. Matching runs the other way, from a chain's last step
 * back towards its first. Nothing is kept between calls except constant tables, and bad text ends
 * in an ArgumentError instead of a partial result.
 */
#include "App/Ostrel.App/Themes/StyleSheet.h"

#include "App/Ostrel.App/Themes/BoxShadow.h"
#include "common/Errors.h"

#include <QColor>
#include <QRegularExpression>

namespace Ostrel::App::Themes {

namespace {

// Compared character for character, including the single space after the second slash, so a
// variant with other spacing is rejected.
const QString TemplateSuffix = QStringLiteral("/template/ ContentPresenter#PART_ContentPresenter");

// Being noreturn lets callers use it as the end of a branch: FixedValue has no return after its
// last call. The text argument is the larger piece being parsed, so that the message shows where
// the bad part sits.
[[noreturn]] void Fail(const QString& what, const QString& text)
{
    throw ArgumentError(QStringLiteral("text"), what + QStringLiteral(": ") + text);
}

// The dot is not a name character, which is what lets ".a.b" read as two classes.
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Leaves the position on the first character that is not part of the name. An empty result means
// nothing was consumed; the callers decide whether that is an error.
QString ReadName(const QString& text, qsizetype& at)
{
    const qsizetype start = at;
    while (at < text.size() && IsNameChar(text[at]))
        ++at;
    return text.mid(start, at - start);
}

// Reads one compound step and stops at a blank, a > or the end, leaving that character to
// ParseChain. Example: "Button.primary:pressed" gives Type Button, Classes {primary} and States
// Pressed. Parts after the type may come in any order, and all of them must hold for a match.
SelectorStep ParseStep(const QString& text, qsizetype& at, const QString& whole)
{
    SelectorStep step;
    // A type without :is() can only stand first. Without one, Type stays empty and the step
    // accepts elements of any type.
    if (at < text.size() && text[at].isLetter())
        step.Type = ReadName(text, at);
    while (at < text.size() && !text[at].isSpace() && text[at] != u'>') {
        if (text[at] == u'.') {
            ++at;
            const QString name = ReadName(text, at);
            if (name.isEmpty())
                Fail(QStringLiteral("Empty class"), whole);
            step.Classes.append(name);
        } else if (text[at] == u'#') {
            ++at;
            const QString name = ReadName(text, at);
            // A step holds one name at most, so a second # is refused instead of replacing the
            // first.
            if (name.isEmpty() || !step.Name.isEmpty())
                Fail(QStringLiteral("Bad #name"), whole);
            step.Name = name;
        } else if (text.mid(at, 4) == QStringLiteral(":is(")) {
            // The :is( and :not(. forms have to be tried before the plain colon branch, which
            // would read "is" or "not" as an unknown state. Type holds a single name, so
            // "Button:is(Control)" and a second :is() both fail.
            at += 4;
            const QString type = ReadName(text, at);
            if (type.isEmpty() || at >= text.size() || text[at] != u')' || !step.Type.isEmpty())
                Fail(QStringLiteral("Bad :is()"), whole);
            ++at;
            step.Type = type;
            step.AnyDerived = true;
        } else if (text.mid(at, 6) == QStringLiteral(":not(.")) {
            at += 6;
            const QString name = ReadName(text, at);
            if (name.isEmpty() || at >= text.size() || text[at] != u')')
                Fail(QStringLiteral("Bad :not()"), whole);
            ++at;
            step.NotClasses.append(name);
        } else if (text[at] == u':') {
            // The states add up as bits: ":pointerover:pressed" gives 1 | 2 = 3. Only unchecked
            // goes into NotStates, since it asks for the Checked bit to be clear.
            ++at;
            const QString state = ReadName(text, at);
            if (state == QStringLiteral("pointerover"))
                step.States |= PointerOver;
            else if (state == QStringLiteral("pressed"))
                step.States |= Pressed;
            else if (state == QStringLiteral("checked"))
                step.States |= Checked;
            else if (state == QStringLiteral("unchecked"))
                step.NotStates |= Checked;
            else if (state == QStringLiteral("focus"))
                step.States |= Focused;
            else if (state == QStringLiteral("disabled"))
                step.States |= Disabled;
            else if (state == QStringLiteral("first-item"))
                step.States |= FirstItem;
            else
                Fail(QStringLiteral("Unknown state :") + state, whole);
        } else {
            Fail(QStringLiteral("Unexpected character '") + text[at] + u'\'', whole);
        }
    }
    if (step.Type.isEmpty() && step.IsTypeOnly())
        Fail(QStringLiteral("Empty selector step"), whole);
    return step;
}

// Splits one comma-free selector into steps, each noting how it relates to the step on its left.
// "A B > C" gives A with None, B with Descendant and C with Child.
SelectorChain ParseChain(QString text, const QString& whole)
{
    SelectorChain chain;
    text = text.trimmed();
    if (text.contains(QStringLiteral("/template/"))) {
        if (!text.endsWith(TemplateSuffix))
            Fail(QStringLiteral("Only the ContentPresenter#PART_ContentPresenter template part is known"), whole);
        chain.TemplatePart = true;
        // The suffix becomes a flag and not a step, so the steps left over describe the control
        // that owns the presenter. A suffix with nothing before it fails below as an empty
        // selector.
        text = text.left(text.size() - TemplateSuffix.size()).trimmed();
    }
    qsizetype at = 0;
    auto combinator = SelectorStep::Combinator::None;
    while (true) {
        while (at < text.size() && text[at].isSpace())
            ++at;
        if (at >= text.size())
            break;
        if (text[at] == u'>') {
            if (combinator == SelectorStep::Combinator::None && chain.Steps.isEmpty())
                Fail(QStringLiteral("A selector cannot start with >"), whole);
            // Replaces the Descendant left by the previous step, so blanks around the > make no
            // difference.
            combinator = SelectorStep::Combinator::Child;
            ++at;
            continue;
        }
        // ParseStep consumes at least one character or throws, so this loop always moves forward.
        SelectorStep step = ParseStep(text, at, whole);
        step.Before = chain.Steps.isEmpty() ? SelectorStep::Combinator::None
                      : combinator == SelectorStep::Combinator::Child ? SelectorStep::Combinator::Child
                                                                       : SelectorStep::Combinator::Descendant;
        chain.Steps.append(step);
        // A blank is the default link to the next step, unless a > follows.
        combinator = SelectorStep::Combinator::Descendant;
    }
    if (chain.Steps.isEmpty())
        Fail(QStringLiteral("Empty selector"), whole);
    return chain;
}

// Matches steps 0 to step with the given step placed on the given path element, working from right
// to left. Both indexes must be in range. The first step may land on any ancestor, not just the
// root.
bool MatchFrom(const QList<SelectorStep>& steps, qsizetype step, const QList<StyleElement>& path, qsizetype element)
{
    if (!steps[step].Matches(path[element]))
        return false;
    if (step == 0)
        return true;
    if (steps[step].Before == SelectorStep::Combinator::Child)
        return element > 0 && MatchFrom(steps, step - 1, path, element - 1);
    // Every ancestor is tried, because the nearest fit may break a Child link further left. For "A
    // > B C" on the path A, B, X, B, C, the B at index 3 has X as its parent and fails; the B at
    // index 1 then succeeds with A at 0.
    for (qsizetype up = element - 1; up >= 0; --up) {
        if (MatchFrom(steps, step - 1, path, up))
            return true;
    }
    return false;
}

// The whole text must be a number with a decimal point, whatever the system's locale: "1.5"
// passes, "12px" and an empty text fail.
double Number(const QString& text, const QString& whole)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        Fail(QStringLiteral("Not a number"), whole);
    return value;
}

// Picks the value's C++ type from the property name: colour, map, double, int, bool or string.
// Readers of the rule depend on that type. A property added here that should also accept a {Key}
// needs an entry in the list in ParseSetters too.
QVariant FixedValue(const QString& property, const QString& value, const QString& whole)
{
    static const QStringList brushes{QStringLiteral("Background"), QStringLiteral("BorderBrush"), QStringLiteral("Foreground"),
                                     QStringLiteral("Fill"), QStringLiteral("Stroke"), QStringLiteral("TextElement.Foreground")};
    static const QStringList thicknesses{QStringLiteral("Padding"), QStringLiteral("Margin"), QStringLiteral("BorderThickness")};
    static const QStringList numbers{QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("MinWidth"),
                                     QStringLiteral("MinHeight"), QStringLiteral("LetterSpacing"), QStringLiteral("StrokeThickness"),
                                     QStringLiteral("FontSize"), QStringLiteral("TextElement.FontSize"), QStringLiteral("CornerRadius"),
                                     QStringLiteral("LineSpacing")};
    // the grid cell an element takes in its parent grid
    static const QStringList cells{QStringLiteral("Grid.Row"), QStringLiteral("Grid.Column"), QStringLiteral("Grid.ColumnSpan")};
    static const QStringList alignments{QStringLiteral("HorizontalAlignment"), QStringLiteral("VerticalAlignment"),
                                        QStringLiteral("HorizontalContentAlignment"), QStringLiteral("VerticalContentAlignment")};
    if (brushes.contains(property)) {
        if (value != QStringLiteral("Transparent"))
            Fail(QStringLiteral("A brush is a {Key} or Transparent"), whole);
        // White with zero alpha, unlike Qt::transparent, which is black with zero alpha.
        return QColor::fromRgba(0x00FFFFFF);
    }
    if (thicknesses.contains(property)) {
        const auto parts = value.split(u',');
        QList<double> n;
        for (const auto& p : parts)
            n.append(Number(p.trimmed(), whole));
        // One number serves all sides. Two are horizontal then vertical: "4,8" gives left 4, top
        // 8, right 4, bottom 8.
        if (n.size() == 1)
            n = {n[0], n[0], n[0], n[0]};
        else if (n.size() == 2)
            n = {n[0], n[1], n[0], n[1]};
        else if (n.size() != 4)
            Fail(QStringLiteral("A thickness has one, two or four numbers"), whole);
        return QVariantMap{{QStringLiteral("left"), n[0]}, {QStringLiteral("top"), n[1]},
                           {QStringLiteral("right"), n[2]}, {QStringLiteral("bottom"), n[3]}};
    }
    // Has to come before the numbers table, which also lists CornerRadius. "8" therefore yields a
    // plain double and "8,8,0,0" a map, and readers must handle both.
    if (property == QStringLiteral("CornerRadius") && value.contains(u',')) {
        // top-left, top-right, bottom-right, bottom-left
        const auto parts = value.split(u',');
        if (parts.size() != 4)
            Fail(QStringLiteral("A corner radius has one or four numbers"), whole);
        return QVariantMap{{QStringLiteral("topLeft"), Number(parts[0].trimmed(), whole)},
                           {QStringLiteral("topRight"), Number(parts[1].trimmed(), whole)},
                           {QStringLiteral("bottomRight"), Number(parts[2].trimmed(), whole)},
                           {QStringLiteral("bottomLeft"), Number(parts[3].trimmed(), whole)}};
    }
    if (numbers.contains(property))
        return Number(value, whole);
    if (cells.contains(property)) {
        const double cell = Number(value, whole);
        // The round trip through int finds fractions: 1.5 becomes 1 and no longer compares equal.
        // Row and column may be 0, a span may not.
        if (cell != double(int(cell)) || cell < 0 || (property == QStringLiteral("Grid.ColumnSpan") && cell < 1))
            Fail(QStringLiteral("A grid cell is a whole number, a span at least 1"), whole);
        return int(cell);
    }
    if (property == QStringLiteral("FontWeight")) {
        if (value == QStringLiteral("Normal"))
            return 400;
        if (value == QStringLiteral("Medium"))
            return 500;
        if (value == QStringLiteral("SemiBold"))
            return 600;
        if (value == QStringLiteral("Bold"))
            return 700;
        Fail(QStringLiteral("Unknown font weight"), whole);
    }
    if (alignments.contains(property)) {
        static const QStringList known{QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right"),
                                       QStringLiteral("Stretch"), QStringLiteral("Top"), QStringLiteral("Bottom")};
        if (!known.contains(value))
            Fail(QStringLiteral("Unknown alignment"), whole);
        return value;
    }
    // ToolTip.IsEnabled: whether the element's tool tip may show
    if (property == QStringLiteral("IsVisible") || property == QStringLiteral("ClipToBounds")
        || property == QStringLiteral("ToolTip.IsEnabled")) {
        if (value != QStringLiteral("true") && value != QStringLiteral("false"))
            Fail(QStringLiteral("Not a boolean"), whole);
        return value == QStringLiteral("true");
    }
    if (property == QStringLiteral("Cursor")) {
        if (value != QStringLiteral("Hand"))
            Fail(QStringLiteral("Unknown cursor"), whole);
        return value;
    }
    if (property == QStringLiteral("BoxShadow"))
        return BoxShadowsToQml(ParseBoxShadows(value));
    // Families are accepted only as a resource, and this gives a clearer message than the unknown
    // property below.
    if (property == QStringLiteral("FontFamily"))
        Fail(QStringLiteral("A font family is a {Key}"), whole);
    Fail(QStringLiteral("Unknown property ") + property, whole);
}

} // namespace

// Conditions left empty in the step are met by any element; the rest must all hold.
bool SelectorStep::Matches(const StyleElement& element) const
{
    if (!Type.isEmpty()) {
        // Types starts with the element's own type. With {ToggleButton, Button}, the step "Button"
        // fails while ":is(Button)" matches.
        if (AnyDerived ? !element.Types.contains(Type) : (element.Types.isEmpty() || element.Types.first() != Type))
            return false;
    }
    if (!Name.isEmpty() && element.Name != Name)
        return false;
    for (const auto& c : Classes) {
        if (!element.Classes.contains(c))
            return false;
    }
    for (const auto& c : NotClasses) {
        if (element.Classes.contains(c))
            return false;
    }
    // Extra states do no harm: a step asking for 3 matches an element with 7, unless NotStates
    // holds the 4.
    return (element.States & States) == States && (element.States & NotStates) == 0;
}

// Needs at least one step, which ParseChain guarantees. TemplatePart plays no part in the result,
// so a caller that cares must look at it separately.
bool SelectorChain::Matches(const QList<StyleElement>& path) const
{
    return !path.isEmpty() && MatchFrom(Steps, Steps.size() - 1, path, path.size() - 1);
}

Selector Selector::Parse(const QString& text)
{
    Selector selector;
    selector.Text = text;
    // The commas are cut before anything else is read, so a list inside :is() is not possible, and
    // an empty alternative, as in "A,,B", throws.
    for (const auto& alternative : text.split(u','))
        selector.Alternatives.append(ParseChain(alternative, text));
    return selector;
}

// Holds only if every alternative is a single step with a type and nothing more. An :is() step
// counts as well, since AnyDerived is not checked.
bool Selector::IsTypeOnly() const
{
    for (const auto& chain : Alternatives) {
        if (chain.TemplatePart || chain.Steps.size() != 1 || !chain.Steps[0].IsTypeOnly())
            return false;
    }
    return true;
}

QList<StyleSetter> StyleSheet::ParseSetters(const QString& text)
{
    QList<StyleSetter> setters;
    // A closing semicolon is fine. Setters keep their written order, and a property set twice is
    // kept twice.
    for (const auto& piece : text.split(u';', Qt::SkipEmptyParts)) {
        const auto setter = piece.trimmed();
        const auto equals = setter.indexOf(u'=');
        if (equals <= 0)
            Fail(QStringLiteral("A setter is Property=value"), text);
        StyleSetter s;
        // Cut at the first = and not trimmed, so "Width =3" fails as an unknown property.
        s.Property = setter.left(equals);
        const QString value = setter.mid(equals + 1);
        if (value.startsWith(u'{') && value.endsWith(u'}')) {
            // The key is stored without its braces and is not looked up here. Value stays invalid,
            // so a filled Resource is what marks a reference.
            s.Resource = value.mid(1, value.size() - 2);
            if (s.Resource.isEmpty())
                Fail(QStringLiteral("Empty resource key"), text);
            // the property must be one the sheet knows
            static const QStringList known{
                QStringLiteral("FontFamily"), QStringLiteral("FontSize"), QStringLiteral("Foreground"), QStringLiteral("LineSpacing"),
                QStringLiteral("ClipToBounds"), QStringLiteral("Background"), QStringLiteral("BorderBrush"),
                QStringLiteral("BorderThickness"), QStringLiteral("CornerRadius"), QStringLiteral("Fill"), QStringLiteral("Stroke"),
                QStringLiteral("TextElement.Foreground"), QStringLiteral("TextElement.FontSize"), QStringLiteral("BoxShadow")};
            if (!known.contains(s.Property))
                Fail(QStringLiteral("Unknown property ") + s.Property, text);
        } else {
            s.Value = FixedValue(s.Property, value, text);
        }
        setters.append(s);
    }
    return setters;
}

StyleRule StyleSheet::ParseRule(const QString& line, int number)
{
    const auto bar = line.indexOf(u'|');
    if (bar <= 0)
        Fail(QStringLiteral("A rule is selector|setters"), line);
    StyleRule rule;
    rule.Number = number;
    rule.Match = Selector::Parse(line.left(bar));
    rule.Setters = ParseSetters(line.mid(bar + 1));
    // ParseSetters returns an empty list for empty text, so the check is made here.
    if (rule.Setters.isEmpty())
        Fail(QStringLiteral("A rule without setters"), line);
    return rule;
}

QList<StyleRule> StyleSheet::ParseSheet(const QString& text)
{
    QList<StyleRule> rules;
    int lineNumber = 0;
    for (const auto& raw : text.split(u'\n')) {
        ++lineNumber;
        // Trimming also drops the carriage return of files with Windows line ends.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.contains(u'"') || line.contains(u'\\'))
            throw ArgumentError(QStringLiteral("text"), QStringLiteral("Line %1: quotes and backslashes are not allowed").arg(lineNumber));
        try {
            rules.append(ParseRule(line, int(rules.size()) + 1));
        } catch (const ArgumentError& error) {
            // The line number is filled in first, so a percent sign in the message is not taken
            // for a placeholder.
            throw ArgumentError(QStringLiteral("text"), QStringLiteral("Line %1: %2").arg(lineNumber).arg(QString::fromUtf8(error.what())));
        }
    }
    return rules;
}

QString StyleSheet::InheritedName(const QString& property)
{
    if (property == QStringLiteral("TextElement.Foreground"))
        return QStringLiteral("Foreground");
    if (property == QStringLiteral("TextElement.FontSize"))
        return QStringLiteral("FontSize");
    return property;
}

bool StyleSheet::IsInherited(const QString& property)
{
    static const QStringList inherited{QStringLiteral("FontFamily"), QStringLiteral("FontSize"), QStringLiteral("FontWeight"),
                                       QStringLiteral("Foreground"), QStringLiteral("LetterSpacing")};
    // Mapping the name first makes TextElement.Foreground count as inherited, just like
    // Foreground.
    return inherited.contains(InheritedName(property));
}

} // namespace Ostrel::App::Themes
