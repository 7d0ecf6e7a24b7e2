/*
 * Checks how FileNames turns a name sent by a peer into one that can be stored, and how it finds a
 * free path for a name in a folder. Sanitize is tested with tables: every row is run, compared
 * with the exact result and held to the limits. Unique is tested against real files in a temporary
 * folder that is new for each test. The two meet in the byte limit, where Sanitize must leave room
 * for the number Unique may add.
 */
#include "transport/Files/FileNames.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using Ostrel::Transport::FileNames;

namespace {

// One row of a table. Label is only printed when a check fails, to tell which row it was.
struct SanitizeCase {
    const char* Label;
    QString Input;
    QString Expected;
};

QString Repeat(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

TEST(FileNamesTest, SanitizeMakesPeerNamesSafe)
{
    // The \U escape takes exactly eight hex digits, so the c is a letter of its own. The character
    // before it takes two UTF-16 units, and both must go.
    const QString astralFormat = QString::fromUcs4(U"ab\U000E0001c");
    // Only the part after the last separator counts, so "folder/" leaves nothing and falls back to
    // "fichier". Reserved and control characters each become one underscore, while invisible
    // format characters are removed. The limit is 200 units: 243 letters with ".tar.gz" keep ".gz"
    // and 197 letters, and 226 letters with a 25-unit extension lose the extension and keep 200.
    // With ".txt" the stem has 196 units; 192 letters and four dots fill them, then the dots are
    // trimmed.
    const SanitizeCase cases[] = {
        { "relative folder path with backslashes", QStringLiteral("..\\..\\folder\\report.txt"), QStringLiteral("report.txt") },
        { "forward slashes", QStringLiteral("../../folder/report.txt"), QStringLiteral("report.txt") },
        { "trailing separator", QStringLiteral("folder/"), QStringLiteral("fichier") },
        { "device name with extension", QStringLiteral("CON.txt"), QStringLiteral("_CON.txt") },
        { "device name, space before the dot", QStringLiteral("con .log"), QStringLiteral("_con .log") },
        { "superscript port", QString::fromUtf8("COM\u00B9.dat"), QString::fromUtf8("_COM\u00B9.dat") },
        { "device name alone", QStringLiteral("lpt9"), QStringLiteral("_lpt9") },
        { "console output device", QStringLiteral("CONOUT$.x"), QStringLiteral("_CONOUT$.x") },
        { "longer name is no device", QStringLiteral("CONSOLE.txt"), QStringLiteral("CONSOLE.txt") },
        { "leading dot", QStringLiteral(".profile"), QStringLiteral("_.profile") },
        { "reserved characters", QStringLiteral("a<b>:c?.txt"), QStringLiteral("a_b__c_.txt") },
        { "quote, asterisk, bar", QStringLiteral("x\"y*z|w"), QStringLiteral("x_y_z_w") },
        { "control characters", QString::fromUtf8("\x01" "a\x7f" "b\u0085"), QStringLiteral("_a_b_") },
        { "leading spaces and a dot-space tail", QStringLiteral("  name. . "), QStringLiteral("name") },
        { "dots and spaces only", QStringLiteral(". . .."), QStringLiteral("fichier") },
        { "dot dot", QStringLiteral(".."), QStringLiteral("fichier") },
        { "empty", QStringLiteral(""), QStringLiteral("fichier") },
        { "null", QString(), QStringLiteral("fichier") },
        { "right-to-left override", QString::fromUtf8("abc\u202Etxt.exe"), QStringLiteral("abctxt.exe") },
        { "soft hyphen, zero-width space, byte-order mark", QString::fromUtf8("a\u00ADb\u200Bc\uFEFF.txt"), QStringLiteral("abc.txt") },
        { "format character outside the basic plane", astralFormat, QStringLiteral("abc") },
        { "long name keeps a short extension", Repeat('a', 243) + QStringLiteral(".tar.gz"), Repeat('a', 197) + QStringLiteral(".gz") },
        { "long name drops a 25-character extension", Repeat('b', 226) + QLatin1Char('.') + Repeat('c', 24), Repeat('b', 200) },
        { "cut part loses its trailing dots", Repeat('d', 192) + QStringLiteral("....") + Repeat('e', 20) + QStringLiteral(".txt"),
          Repeat('d', 192) + QStringLiteral(".txt") },
        { "cut never splits a surrogate pair", Repeat('f', 199) + QString::fromUcs4(U"\U0001F600") + Repeat('g', 10),
          Repeat('f', 199) },
        { "200 units stay as they are", Repeat('h', 196) + QStringLiteral(".txt"), Repeat('h', 196) + QStringLiteral(".txt") },
    };
    for (const SanitizeCase& c : cases) {
        const QString result = FileNames::Sanitize(c.Input);
        EXPECT_EQ(result, c.Expected) << c.Label;
        // Checked apart from the expected text, so that a new row with too long an expected result
        // fails as well.
        EXPECT_LE(result.size(), FileNames::MaxLength) << c.Label;
    }
}

QString Times(const QString& text, int count)
{
    return text.repeated(count);
}

qsizetype Utf8(const QString& text)
{
    // QString::size counts UTF-16 units, which does not give the bytes: an emoji is 2 units but 4
    // bytes.
    return text.toUtf8().size();
}

// A Linux name holds 255 bytes, not 255 characters: a cleaned name leaves room
// in UTF-8 for Unique's " (9999)" and the part file's ".part", cut between characters.
TEST(FileNamesTest, SanitizeKeepsNamesWithinTheBytesOfALinuxName)
{
    const QString han = QString::fromUtf8("\u4E2D"); // 3 bytes
    const QString emoji = QString::fromUcs4(U"\U0001F600"); // 2 units, 4 bytes
    const QString eAcute = QString::fromUtf8("\u00E9"); // 2 bytes
    const QString combining = QString::fromUtf8("e\u0301"); // one character, 2 units, 3 bytes
    // The room is 255 bytes less 7 for " (9999)" and 5 for ".part", so 243. That holds 81
    // characters of 3 bytes; with ".txt" 239 bytes are left, enough for 79. Emoji give 60, as 61
    // would need 244. In the mixed row 100 characters of 2 bytes and ".pdf" take 204, leaving 39
    // bytes or 13 characters of 3. In the last row a single letter with its marks exceeds the
    // room, so it is cut inside: 1 + 119 x 2 + 4 = 243.
    const SanitizeCase cases[] = {
        { "86 CJK characters (258 bytes)", Times(han, 86), Times(han, 81) },
        { "81 CJK characters fit exactly", Times(han, 81), Times(han, 81) },
        { "CJK with an extension", Times(han, 100) + QStringLiteral(".txt"), Times(han, 79) + QStringLiteral(".txt") },
        { "CJK with a CJK extension", Times(han, 90) + QStringLiteral(".") + Times(han, 2), Times(han, 78) + QStringLiteral(".") + Times(han, 2) },
        { "emoji, never half of one", Times(emoji, 70), Times(emoji, 60) },
        { "emoji with an extension", Times(emoji, 70) + QStringLiteral(".png"), Times(emoji, 59) + QStringLiteral(".png") },
        { "accented Latin under 200 units", Times(eAcute, 150), Times(eAcute, 121) },
        { "mixed two- and three-byte characters", Times(eAcute, 100) + Times(han, 50) + QStringLiteral(".pdf"),
          Times(eAcute, 100) + Times(han, 13) + QStringLiteral(".pdf") },
        { "a combining mark stays with its letter", QStringLiteral("x") + Times(combining, 90), QStringLiteral("x") + Times(combining, 80) },
        { "ASCII: 200 units stay", Repeat('a', 200), Repeat('a', 200) },
        { "ASCII: the 200-unit cut as before", Repeat('a', 210) + QStringLiteral(".txt"), Repeat('a', 196) + QStringLiteral(".txt") },
        { "one character longer than the room", QStringLiteral("e") + QString(300, QChar(0x0301)) + QStringLiteral(".txt"),
          QStringLiteral("e") + QString(119, QChar(0x0301)) + QStringLiteral(".txt") },
    };
    for (const SanitizeCase& c : cases) {
        const QString result = FileNames::Sanitize(c.Input);
        EXPECT_EQ(result, c.Expected) << c.Label << ": " << result.size() << " units, " << Utf8(result) << " bytes";
        EXPECT_LE(result.size(), FileNames::MaxLength) << c.Label;
        EXPECT_LE(Utf8(result + QStringLiteral(" (9999)") + QStringLiteral(".part")), FileNames::MaxNameBytes) << c.Label;
    }
}

class FileNamesUniqueTest : public ::testing::Test {
protected:
    void Touch(const QString& name) { OstrelTest::WriteFile(m_dir.filePath(name), "x"); }
    QString Path(const QString& name) const { return QDir(m_dir.path()).absoluteFilePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(FileNamesUniqueTest, FreeNameIsTheFullPath)
{
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("report.pdf")), Path(QStringLiteral("report.pdf")));
    EXPECT_TRUE(QDir::isAbsolutePath(FileNames::Unique(m_dir.path(), QStringLiteral("report.pdf"))));
}

TEST_F(FileNamesUniqueTest, TakenNamesGetTheFirstFreeNumber)
{
    Touch(QStringLiteral("report.pdf"));
    // Numbering starts at 2, and the number goes before the extension.
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("report.pdf")), Path(QStringLiteral("report (2).pdf")));
    Touch(QStringLiteral("report (2).pdf"));
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("report.pdf")), Path(QStringLiteral("report (3).pdf")));

    // Without an extension the number goes at the end.
    Touch(QStringLiteral("archive"));
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("archive")), Path(QStringLiteral("archive (2)")));

    // A folder, and a link pointing nowhere, are as taken as a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("data.bin")));
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("data.bin")), Path(QStringLiteral("data (2).bin")));
    // QFile::exists is false for a link whose target is missing, so that check alone would take
    // link.txt for free.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("missing-target")), Path(QStringLiteral("link.txt"))));
    EXPECT_EQ(FileNames::Unique(m_dir.path(), QStringLiteral("link.txt")), Path(QStringLiteral("link (2).txt")));
}

TEST_F(FileNamesUniqueTest, AllNumbersTakenFallsBackToARandomId)
{
    Touch(QStringLiteral("report.pdf"));
    // With the plain name this takes every number from 2 to 9999, so no numbered name is left.
    for (int n = 2; n <= 9999; ++n)
        Touch(QStringLiteral("report (%1).pdf").arg(n));
    const QString result = FileNames::Unique(m_dir.path(), QStringLiteral("report.pdf"));
    EXPECT_TRUE(result.startsWith(Path(QStringLiteral("report ("))));
    // The id is 32 lower-case hex digits without dashes, placed where the number would be.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/report \\([0-9a-f]{32}\\)\\.pdf$")).match(result).hasMatch()) << result.toStdString();
    EXPECT_FALSE(QFile::exists(result));
}

} // namespace
