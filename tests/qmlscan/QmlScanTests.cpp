// Every string literal that a .qml file under src/ or tools/themeshots/ uses
// as a style class, a line-icon kind, a palette key or a text key must name
// something that exists; the test lists each unknown one with file and line.
#include "App/Ostrel.App/Texts/TextDomains.h"
#include "App/Ostrel.App/Themes/LineIcon.h"
#include "App/Ostrel.App/Themes/StyleResolver.h"
#include "App/Ostrel.App/Themes/ThemePalettes.h"
#include "localization/TextCatalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <string>

using namespace Ostrel::App::Themes;

namespace {

// The fixture test prints these as the numbers 0 to 3, so reordering them changes its expected
// text.
enum class Kind { Class, Icon, PaletteKey, TextKey };

// The wording goes straight into the report lines, which the fixture test compares in full.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Class: return "style class";
    case Kind::Icon: return "icon kind";
    case Kind::PaletteKey: return "palette key";
    case Kind::TextKey: return "text key";
    }
    return "";
}

// One name found in a source. Line counts from 1 and is where the name stands or, for a literal
// holding several classes, where that literal opens.
struct Use {
    Kind What;
    QString Name;
    int Line;
};

// The text with comments blanked out (newlines kept, so lines still count);
// string literals stay.
QString StripComments(const QString& text)
{
    // Characters are read from text and blanked in out. Both keep the same length, so a position
    // found in the result is also the position in the source.
    QString out = text;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < n && text[i] != c; ++i) {
                if (text[i] == u'\\')
                    ++i;
            }
            ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            // Stops at the newline without consuming it, so the line count is kept.
            for (; i < n && text[i] != u'\n'; ++i)
                out[i] = u' ';
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            for (; i < n && !(text[i] == u'*' && i + 1 < n && text[i + 1] == u'/'); ++i) {
                if (text[i] != u'\n')
                    out[i] = u' ';
            }
            // False when the comment is never closed: the loop above has then blanked everything
            // up to the end, and writing here would run past the text.
            if (i < n)
                out[i] = out[i + 1] = u' ';
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

int LineAt(const QString& text, qsizetype at)
{
    return int(QStringView(text).left(at).count(u'\n')) + 1;
}

// Whether an expression goes on past the line end at `at`: an operator ends
// this line or starts the next.
bool Continues(const QString& text, qsizetype at)
{
    // A comma or an opening bracket carries on only at the end of a line; the check below leaves
    // both out for the start of the next. A leading ':' does count, as when the second half of a
    // ?: stands on its own line.
    static const QString operators = QStringLiteral("?:+|&,(");
    // Both searches step over all white space, including blank lines and comments that were
    // blanked out, to reach the nearest real character.
    qsizetype before = at - 1;
    while (before >= 0 && text[before].isSpace())
        --before;
    qsizetype after = at + 1;
    while (after < text.size() && text[after].isSpace())
        ++after;
    return (before >= 0 && operators.contains(text[before]))
           || (after < text.size() && text[after] != u',' && text[after] != u'(' && operators.contains(text[after]));
}

// The string literals of the binding expression that starts at `at`: up to a
// ';', '}' or line end outside brackets (an open bracket or an operator at
// the break carries on to the next lines).
void LiteralsOfBinding(const QString& text, qsizetype at, Kind what, QList<Use>& uses)
{
    // Counts the brackets opened inside the binding itself; the object's own opening brace came
    // earlier and is not included.
    int depth = 0;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            // The loop below leaves i on the closing quote, so the literal is what lies between,
            // and the outer loop goes on after it. Brackets and semicolons inside a string are
            // therefore not counted.
            const qsizetype start = i + 1;
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == u'\\')
                    ++i;
            }
            const QString literal = text.mid(start, i - start);
            // a look's classes may come as one text: "secondary small"
            const QStringList names = what == Kind::Class ? literal.split(u' ', Qt::SkipEmptyParts) : QStringList { literal };
            // A class literal can yield several uses, all with the line of the literal; for the
            // other kinds the list holds the whole literal. Empty literals, as in on ? "tab" : "",
            // are no names and are left out.
            for (const QString& name : names) {
                if (!name.isEmpty())
                    uses.append({what, name, LineAt(text, start)});
            }
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            // Going below zero means the bracket belongs to the surrounding object. In { classes:
            // ["value"] } the list takes the depth to 1 and back to 0, and the brace then gives -1
            // and ends the binding.
            if (--depth < 0)
                return;
        } else if (depth == 0 && c == u';') {
            return;
        } else if (depth == 0 && c == u'\n' && !Continues(text, i)) {
            return;
        }
    }
}

// Runs one pattern after another over the whole text, so the uses come grouped by kind and are in
// source order only within a kind. Report keeps that order. Comments go first, so names inside
// them are not found.
QList<Use> Scan(const QString& source)
{
    const QString text = StripComments(source);
    QList<Use> uses;
    // classes: [...] (declarations with a default included)
    static const QRegularExpression classes(QStringLiteral(R"re((?<![\w.])(?:Styled\.)?classes\s*:(?!:))re"));
    // The pattern ends just after the colon, which is where the binding's expression begins. A
    // property reached through some other object, like x.classes, does not match; the attached
    // form Styled.classes does.
    for (auto it = classes.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        LiteralsOfBinding(text, m.capturedEnd(), Kind::Class, uses);
    }
    // kind: "..." and iconKind: "..." bindings (not other properties' declarations)
    static const QRegularExpression kinds(QStringLiteral(R"re(^[ \t]*(?:[\w.]*\s*\{\s*)*(?:kind|iconKind)\s*:|[;{]\s*(?:kind|iconKind)\s*:)re"),
                                          QRegularExpression::MultilineOption);
    // Matches kind or iconKind at the start of a line, after one or more "Name {" openings, or
    // after ';' or '{'. In "readonly property string kind:" other words come first, so that
    // declaration is passed over.
    for (auto it = kinds.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        LiteralsOfBinding(text, m.capturedEnd(), Kind::Icon, uses);
    }
    // palette.X, p.X, Palettes.current.X, Palettes.of(...).X, palette["X"]
    static const QRegularExpression keys(QStringLiteral(
        R"re((?<!\w)palette\.([A-Za-z_]\w*)|(?<![\w.])p\.([A-Za-z_]\w*)|(?<![\w.])Palettes\.(?:current|of\([^)]*\))\.([A-Za-z_]\w*)|(?<!\w)palette\[\s*"([^"\\]*)"\s*\])re"));
    for (auto it = keys.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Each of the four spellings has its own group and just one of them is filled per match,
        // so the loop picks out the one that holds the key. A computed key such as palette["A" +
        // b] does not match, because the bracket has to close right after the literal.
        for (int group = 1; group <= 4; ++group) {
            if (m.capturedLength(group) > 0)
                uses.append({Kind::PaletteKey, m.captured(group), LineAt(text, m.capturedStart(group))});
        }
    }
    // Only a call whose sole argument is a plain literal matches; a key put together at run time
    // cannot be checked here.
    static const QRegularExpression tr(QStringLiteral(R"re((?<![\w.])Tr\.text\(\s*"([^"\\]*)"\s*\))re"));
    for (auto it = tr.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        uses.append({Kind::TextKey, m.captured(1), LineAt(text, m.capturedStart(1))});
    }
    return uses;
}

// The classes that the views' own rule files (<Name>Styles.txt under src/) name.
const QSet<QString>& ViewClasses()
{
    // The lambda runs on the first call alone, so the tree is searched once and later lookups
    // share the set.
    static const QSet<QString> classes = [] {
        QSet<QString> all;
        QDirIterator it(QDir(QStringLiteral(OSTREL_SOURCE_DIR)).filePath(QStringLiteral("src")), {QStringLiteral("*Styles.txt")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // The leading slash limits the exclusion to a file of exactly that name. A file that
            // cannot be opened is passed over, and classes named only there would then be reported
            // as unknown.
            if (file.fileName().endsWith(QStringLiteral("/TavrinStyles.txt")) || !file.open(QIODevice::ReadOnly))
                continue;
            all.unite(StyleResolver::ClassesOf(StyleSheet::ParseSheet(QString::fromUtf8(file.readAll()))));
        }
        return all;
    }();
    return classes;
}

// Why a name is unknown, or empty when it is known.
QString Unknown(const Use& use)
{
    switch (use.What) {
    // A class is known if either the shared resolver or one of the views' rule files names it. The
    // view files are pooled, so a class from one view's file also counts as known in another view.
    case Kind::Class:
        return StyleResolver::Instance().IsKnownClass(use.Name) || ViewClasses().contains(use.Name) ? QString()
                                                                                                    : QStringLiteral("no rule names it");
    case Kind::Icon:
        return LineIcon::GetGeometry(use.Name) ? QString() : QStringLiteral("no such line icon");
    case Kind::PaletteKey: {
        // A key has to be in all the palettes: being absent from a single one is enough to report
        // it, and the reason then lists each palette that lacks it.
        QStringList missing;
        for (const auto& dictionary : ThemePalettes::Instance().Dictionaries()) {
            if (!dictionary->Contains(use.Name))
                missing.append(dictionary->Variant().Key());
        }
        return missing.isEmpty() ? QString() : QStringLiteral("not in ") + missing.join(QStringLiteral(", "));
    }
    case Kind::TextKey:
        return Ostrel::Localization::TextCatalog::Find(use.Name) ? QString() : QStringLiteral("no such text");
    }
    return {};
}

// Gives one line per unknown use, so a wrong name used twice appears twice. An empty string means
// that each name was known.
std::string Report(const QString& file, const QList<Use>& uses)
{
    std::string report;
    for (const auto& use : uses) {
        const QString why = Unknown(use);
        // The last three values go in through one arg call, which replaces them together, so a
        // percent sign within a name is not taken for a placeholder.
        if (!why.isEmpty())
            report += QStringLiteral("%1:%2: unknown %3 \"%4\" (%5)\n")
                          .arg(file).arg(use.Line).arg(QString::fromLatin1(KindName(use.What)), use.Name, why)
                          .toStdString();
    }
    return report;
}

class QmlScan : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, ahead of the text key lookups in Unknown.
    static void SetUpTestSuite() { Ostrel::App::Texts::RegisterDomains(); }
};

} // namespace

TEST_F(QmlScan, FindsEachKindOfNameAndSkipsComments)
{
    const QString fixture = QStringLiteral(
        "import QtQuick\n"
        "Item {\n"
        "    // classes: [\"commented\"]\n"
        "    Border { classes: [\"card\", \"cardd\"]; TextBlock { text: \"42\"; classes: [\"value\"] } }\n"
        "    Button { iconKind: \"ecran\"; classes: on ? [\"tab\", \"selected\"]\n"
        "             : [\"tabs\"] }\n"
        "    LineIcon { kind: \"dossiers\" }\n"
        "    readonly property string kind: look === \"Button\" ? \"AccentButton\" : look\n"
        "    color: control.palette.TextBrush ?? p.TextBrushh\n"
        "    border.color: Palettes.current.LineBrush; x: palette[\"Nope\"] ?? palette[\"A\" + b]\n"
        "    Text { text: Tr.text(\"LoginTexts.EmailLabel\") + Tr.text(\"LoginTexts.Missing\") }\n"
        "    /* kind: \"hidden\" */\n"
        "    TextLook { classes: \"secondary smalll\" }\n"
        "}\n");
    const auto uses = Scan(fixture);
    QStringList seen;
    for (const auto& use : uses)
        seen.append(QStringLiteral("%1:%2:%3").arg(int(use.What)).arg(use.Name).arg(use.Line));
    EXPECT_EQ(seen.join(u' ').toStdString(),
              "0:card:4 0:cardd:4 0:value:4 0:tab:5 0:selected:5 0:tabs:6 0:secondary:13 0:smalll:13 1:ecran:5 1:dossiers:7 "
              "2:TextBrush:9 2:TextBrushh:9 2:LineBrush:10 2:Nope:10 "
              "3:LoginTexts.EmailLabel:11 3:LoginTexts.Missing:11");
    const std::string report = Report(QStringLiteral("Fixture.qml"), uses);
    EXPECT_EQ(report,
              "Fixture.qml:4: unknown style class \"cardd\" (no rule names it)\n"
              "Fixture.qml:6: unknown style class \"tabs\" (no rule names it)\n"
              "Fixture.qml:13: unknown style class \"smalll\" (no rule names it)\n"
              "Fixture.qml:7: unknown icon kind \"dossiers\" (no such line icon)\n"
              "Fixture.qml:9: unknown palette key \"TextBrushh\" (not in ClassicLight, ClassicDark, TavrinLight, TavrinDark, "
              "SignalLight, SignalDark, WorkshopLight, WorkshopDark, ContrastLight, ContrastDark)\n"
              "Fixture.qml:10: unknown palette key \"Nope\" (not in ClassicLight, ClassicDark, TavrinLight, TavrinDark, "
              "SignalLight, SignalDark, WorkshopLight, WorkshopDark, ContrastLight, ContrastDark)\n"
              "Fixture.qml:11: unknown text key \"LoginTexts.Missing\" (no such text)\n");
}

TEST_F(QmlScan, EveryNameTheTreesQmlUsesIsKnown)
{
    const QDir root(QStringLiteral(OSTREL_SOURCE_DIR));
    // Collects the findings of all files before comparing, so a single failing run lists each
    // unknown name.
    std::string report;
    int files = 0;
    int names = 0;
    for (const char* folder : {"src", "tools/themeshots"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // Stops the test at an unreadable file, since passing over it would hide whatever it
            // contains.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const auto uses = Scan(QString::fromUtf8(file.readAll()));
            ++files;
            names += int(uses.size());
            // Paths relative to the source root make the report independent of where the tree is
            // checked out.
            report += Report(root.relativeFilePath(path), uses);
        }
    }
    // With a wrong root the iterators find nothing and the report stays empty, which would look
    // like success. The two minimum counts catch that, and also patterns that have stopped
    // matching.
    EXPECT_GT(files, 10) << "the source tree was not found at " OSTREL_SOURCE_DIR;
    EXPECT_GT(names, 100);
    EXPECT_EQ(report, "");
}
