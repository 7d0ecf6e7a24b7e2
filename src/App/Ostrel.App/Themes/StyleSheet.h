#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace Ostrel::App::Themes {

// Element states a selector can ask for.
enum StyleState : unsigned {
    PointerOver = 1,
    Pressed = 2,
    Checked = 4,
    Focused = 8,   // keyboard focus
    Disabled = 16,
    FirstItem = 32,  // the first item container of a list (":first-item")
};

// One element as the style sheet sees it.
struct StyleElement {
    QStringList Types;    // its own type first, then its base types
    QStringList Classes;
    // The name a rule's "#Name" step asks for; empty for most elements.
    QString Name;
    unsigned States = 0;
    // A control whose template presenter paints its background, border and
    // content colour (the button kinds): presenter rules apply to it too.
    bool Templated = false;
    // Inherited text properties set directly on the element.
    QVariantMap Local;
    // A view's own rules (StyleResolver::SheetId), in force for the element
    // and everything below it, after the console's sheet; -1 for none. An
    // element with a sheet and no type only carries the sheet: selectors
    // pass over it.
    int Sheet = -1;
};

// A compound selector step: type, classes, states.
struct SelectorStep {
    enum class Combinator { None, Descendant, Child };
    Combinator Before = Combinator::None;  // how this step relates to the previous one
    QString Type;
    bool AnyDerived = false;  // :is(Type)
    QString Name;             // #Name
    QStringList Classes;
    QStringList NotClasses;
    unsigned States = 0;
    unsigned NotStates = 0;   // :unchecked

    bool Matches(const StyleElement& element) const;
    bool IsTypeOnly() const
    {
        return Name.isEmpty() && Classes.isEmpty() && NotClasses.isEmpty() && States == 0 && NotStates == 0;
    }
};

struct SelectorChain {
    QList<SelectorStep> Steps;
    bool TemplatePart = false;  // ends in /template/ ContentPresenter#PART_ContentPresenter

    // path: root first, the element last.
    bool Matches(const QList<StyleElement>& path) const;
};

struct Selector {
    QList<SelectorChain> Alternatives;
    QString Text;

    // Parses the selector forms the sheet uses; throws ArgumentError on any other.
    static Selector Parse(const QString& text);
    bool IsTypeOnly() const;
};

struct StyleSetter {
    QString Property;        // TextElement.Foreground and TextElement.FontSize as written
    QString Resource;        // a dynamic reference's palette key, or empty
    QVariant Value;          // the fixed value otherwise
};

struct StyleRule {
    int Number = 0;          // 1-based position in the sheet
    Selector Match;
    QList<StyleSetter> Setters;
};

// The sheet's text form: "selector|Property=value; Property={Key}; ...".
class StyleSheet {
public:
    static StyleRule ParseRule(const QString& line, int number);
    static QList<StyleSetter> ParseSetters(const QString& text);
    // A whole rule file: one rule a line, blank lines and "#" comments
    // skipped; throws ArgumentError naming the line of the first bad rule.
    static QList<StyleRule> ParseSheet(const QString& text);
    // The inherited property a setter sets (TextElement forms map onto their property).
    static QString InheritedName(const QString& property);
    static bool IsInherited(const QString& property);
};

} // namespace Ostrel::App::Themes
