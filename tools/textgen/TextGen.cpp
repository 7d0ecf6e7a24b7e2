// Turns one text table data file into the C++ class of that table.
//
//   ostrel_textgen <data file> <header out> <source out> <namespace> <class> <include path> <base name>
//
// Data file: a key at the start of a line, then one indented line per
// language ("en", "fr", "de", "it"), the text after a single space, verbatim
// to the end of the line. An indented line starting with "|" continues the
// text above on a new line. Lines starting with "#" and blank lines are
// ignored. A language left out falls back to English at run time.

#include <array>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole data file into a list of entries, then builds a header and a source from that
// list in memory and writes both at the end. Errors found while parsing end the process before an
// output is opened, so a bad data file leaves earlier outputs as they were. The order of the list
// ties the result together, since each generated accessor finds its text by its entry's position.
constexpr std::array<const char*, 4> Languages = {"en", "fr", "de", "it"};

struct Entry {
    std::string Key;
    // The key's own line, kept because a missing English text is noticed only after the whole file
    // is read.
    int Line = 0;
    // Indexed like Languages, so both must change together. An empty optional means the language
    // was left out; an empty string is a text given as blank.
    std::array<std::optional<std::string>, 4> Texts;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& message)
{
    std::cerr << file << ":" << line << ": error: " << message << "\n";
    std::exit(1);
}

// Keys go unescaped into the generated code, both as method names and inside string literals, so
// only ASCII letters, digits and underscores pass.
bool IsIdentifier(const std::string& s)
{
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::vector<Entry> Parse(const std::string& file)
{
    // Binary mode leaves line ends alone on every platform; the carriage return of a CRLF file is
    // removed below.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        Fail(file, 0, "cannot open");
    std::vector<Entry> entries;
    std::set<std::string> keys;
    std::string line;
    int number = 0;
    // The text a "|" line may extend. It points into the last element of entries, which push_back
    // can move, so each key line clears it before adding an entry.
    std::optional<std::string>* last = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A UTF-8 byte order mark would otherwise count as part of the first key and fail the
        // identifier check.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        size_t indent = line.find_first_not_of(" \t");
        if (indent == std::string::npos) {
            last = nullptr;
            continue;
        }
        // Comments are recognised only in the first column; an indented "#" is read as a text line
        // and refused.
        if (indent == 0) {
            last = nullptr;
            if (line[0] == '#')
                continue;
            size_t end = line.find_last_not_of(" \t");
            std::string key = line.substr(0, end + 1);
            if (!IsIdentifier(key))
                Fail(file, number, "key \"" + key + "\" is not a C++ identifier");
            if (!keys.insert(key).second)
                Fail(file, number, "key \"" + key + "\" appears twice");
            entries.push_back(Entry{key, number, {}});
            continue;
        }
        if (entries.empty())
            Fail(file, number, "text before the first key");
        std::string rest = line.substr(indent);
        if (rest[0] == '|') {
            if (!last)
                Fail(file, number, "continuation without a text above it");
            // Drops one space after the bar and keeps the rest: "|  b" adds a line " b", and a
            // lone "|" adds an empty line.
            std::string more = rest.substr(1);
            if (!more.empty() && more[0] == ' ')
                more.erase(0, 1);
            **last += "\n" + more;
            continue;
        }
        std::string code = rest.substr(0, 2);
        int index = -1;
        for (size_t i = 0; i < Languages.size(); ++i) {
            if (code == Languages[i])
                index = static_cast<int>(i);
        }
        // The third character must be a space, so "english" is refused although it starts with
        // "en". A bare "en" is accepted.
        if (index < 0 || (rest.size() > 2 && rest[2] != ' '))
            Fail(file, number, "expected a language (en, fr, de, it) followed by a space and the text");
        auto& slot = entries.back().Texts[index];
        if (slot)
            Fail(file, number, std::string("second \"") + code + "\" text for key \"" + entries.back().Key + "\"");
        // "en  Hi" keeps its second space and gives " Hi"; "en" alone stores an empty text, which
        // still counts as given in the duplicate check.
        slot = rest.size() > 3 ? rest.substr(3) : std::string();
        last = &slot;
    }
    for (const Entry& e : entries) {
        if (!e.Texts[0])
            Fail(file, e.Line, "key \"" + e.Key + "\" has no English text");
    }
    return entries;
}

// Gives nullptr without quotes for a missing text, otherwise an escaped UTF-16 literal. Bytes
// outside the four escapes pass unchanged, so the generated source has the encoding of the data
// file.
std::string Literal(const std::optional<std::string>& text)
{
    if (!text)
        return "nullptr";
    std::string out = "u\"";
    for (char c : *text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

void Write(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Catches a failed open as well, because a stream that did not open stays failed through the
    // insertion.
    if (!out)
        Fail(path, 0, "cannot write");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::cerr << "usage: ostrel_textgen <data file> <header out> <source out> <namespace> <class> <include path> <base name>\n";
        return 2;
    }
    const std::string input = argv[1], header = argv[2], source = argv[3], ns = argv[4], cls = argv[5],
                      include = argv[6], baseName = argv[7];
    const std::vector<Entry> entries = Parse(input);
    // With no slash, find_last_of returns npos and adding 1 wraps to 0, which keeps the whole
    // name; "texts/Main.txt" gives "Main.txt".
    const std::string dataName = input.substr(input.find_last_of("/\\") + 1);
    const std::string banner = "// Generated by ostrel_textgen from " + dataName + ": edit the data file, not this one.\n";

    std::ostringstream h;
    h << banner << "#pragma once\n\n#include \"localization/StringTable.h\"\n\n#include <QString>\n\n";
    h << "namespace " << ns << " {\n\n";
    h << "class " << cls << " {\npublic:\n";
    h << "    // The table object, made on first use and kept for the life of the process.\n";
    h << "    static const ::Ostrel::Localization::StringTable& ResourceManager();\n\n";
    h << "    // One text per key, looked up in the current UI culture at each call.\n";
    for (const Entry& e : entries)
        h << "    static QString " << e.Key << "();\n";
    h << "};\n\n} // namespace " << ns << "\n";

    std::ostringstream c;
    c << banner << "#include \"" << include << "\"\n\n#include <iterator>\n\n";
    c << "namespace " << ns << " {\n\nnamespace {\n\n";
    c << "const ::Ostrel::Localization::StringTable::Entry Entries[] = {\n";
    // The rows must keep the order of entries, because the accessors below refer to them by
    // number.
    for (const Entry& e : entries) {
        c << "    {u\"" << e.Key << "\", {";
        for (size_t i = 0; i < e.Texts.size(); ++i)
            c << (i ? ", " : "") << Literal(e.Texts[i]);
        c << "}},\n";
    }
    c << "};\n\n} // namespace\n\n";
    c << "const ::Ostrel::Localization::StringTable& " << cls << "::ResourceManager()\n{\n";
    c << "    static const ::Ostrel::Localization::StringTable table(QStringLiteral(\"" << baseName
      << "\"), Entries, std::size(Entries));\n";
    c << "    return table;\n}\n\n";
    // The index is the row written above: the third key's accessor calls Text(2).
    for (size_t i = 0; i < entries.size(); ++i)
        c << "QString " << cls << "::" << entries[i].Key << "() { return ResourceManager().Text(" << i << "); }\n";
    c << "\n} // namespace " << ns << "\n";

    Write(header, h.str());
    Write(source, c.str());
    return 0;
}
