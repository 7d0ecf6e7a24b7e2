// ostrel_stylegen <rules.txt> <out.cpp>: checks every rule of the control
// style sheet (selector forms, properties, values) and writes the rules as
// C++. Anything the sheet's parser does not know stops the build.
// ostrel_stylegen --view <rules.txt> <out.txt>: checks a view's own rule set
// the same way and writes its rules, one a line, for the view's resources.
#include "App/Ostrel.App/Themes/StyleSheet.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int ViewSheet(const char* inPath, const char* outPath)
{
    QFile in(QString::fromLocal8Bit(inPath));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s: cannot read\n", inPath);
        return 1;
    }
    const QString text = QString::fromUtf8(in.readAll());
    try {
        if (Ostrel::App::Themes::StyleSheet::ParseSheet(text).isEmpty()) {
            std::fprintf(stderr, "%s: no rules\n", inPath);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", inPath, error.what());
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(outPath));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: cannot write\n", outPath);
        return 1;
    }
    QTextStream s(&out);
    for (const auto& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            s << line << '\n';
    }
    s.flush();
    return out.commit() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--view") == 0)
        return ViewSheet(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ostrel_stylegen <rules.txt> <out.cpp> | --view <rules.txt> <out.txt>\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    QStringList lines;
    int number = 0;
    int setters = 0;
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.contains(u'"') || line.contains(u'\\')) {
            std::fprintf(stderr, "%s:%d: quotes and backslashes are not allowed\n", argv[1], lineNumber);
            return 1;
        }
        try {
            setters += int(Ostrel::App::Themes::StyleSheet::ParseRule(line, ++number).Setters.size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineNumber, error.what());
            return 1;
        }
        lines.append(line);
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    QTextStream s(&out);
    s << "// Generated from " << argv[1] << " (" << number << " rules, " << setters << " setters); do not edit.\n"
      << "namespace Ostrel::App::Themes::Generated {\n\nextern const char* const StyleRuleLines[] = {\n";
    for (const auto& line : lines)
        s << "    \"" << line << "\",\n";
    s << "};\nextern const int StyleRuleCount = " << number << ";\n\n} // namespace Ostrel::App::Themes::Generated\n";
    s.flush();
    return out.commit() ? 0 : 1;
}
