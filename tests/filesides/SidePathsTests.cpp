/*
 * Checks the small helpers around file copying that need no disk: splitting and joining paths as
 * text, checking names, estimating the time left and comparing conflicts. The path helpers work on
 * Windows and POSIX forms alike, whatever platform runs them, so most tests are tables of input
 * and expected output.
 */
#include "App/Ostrel.App.Core/Files/CopyProgress.h"
#include "App/Ostrel.App.Core/Files/FileConflict.h"
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"
#include "App/Ostrel.App.Core/Files/SidePaths.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using namespace Ostrel::App::Core::Files;

struct SeparatorCase {
    const char16_t* Path;
    char16_t Separator;
};

TEST(SidePathsTest, SeparatorOfDrivesNetworkRelativeAndPosixPaths)
{
    // A backslash anywhere, or a colon as the second character, selects the backslash; otherwise
    // it is the slash. Thus "a:b/c" gives a backslash despite its slash, while "x" and the empty
    // path check that strings too short to have a second character are handled.
    const SeparatorCase cases[] = {
        { u"C:", u'\\' },           // a bare drive
        { u"C:\\Temp", u'\\' },     // a drive path
        { u"\\\\server\\share", u'\\' },
        { u"docs\\notes", u'\\' },  // relative, with a backslash
        { u"/home/bob", u'/' },
        { u"/", u'/' },
        { u"x", u'/' },             // a one-letter name
        { u"", u'/' },
        { u"a:b/c", u'\\' },        // second character a colon
    };
    for (const SeparatorCase& c : cases)
        EXPECT_EQ(SidePaths::SeparatorOf(QString::fromUtf16(c.Path)), QChar(c.Separator)) << QString::fromUtf16(c.Path).toStdString();
}

struct CombineCase {
    const char16_t* Folder;
    const char16_t* Name;
    const char16_t* Combined;
};

// The separator is chosen from the folder and added only if the folder does not already end with
// one: "/" and "x" give "/x". The name is neither trimmed nor checked, so " a/b " goes in
// unchanged; CheckName is where names are refused.
TEST(SidePathsTest, CombineAddsOneSeparatorAndTakesTheNameAsItIs)
{
    const CombineCase cases[] = {
        { u"C:\\", u"x", u"C:\\x" },
        { u"C:\\Temp", u"x", u"C:\\Temp\\x" },
        { u"\\\\server\\share", u"x", u"\\\\server\\share\\x" },
        { u"/home", u"x", u"/home/x" },
        { u"/", u"x", u"/x" },
        { u"/home/", u"x", u"/home/x" },
        { u"/home", u" a/b ", u"/home/ a/b " },
    };
    for (const CombineCase& c : cases)
        EXPECT_EQ(SidePaths::Combine(QString::fromUtf16(c.Folder), QString::fromUtf16(c.Name)), QString::fromUtf16(c.Combined));
}

TEST(SidePathsTest, NameOfIgnoresTrailingSeparatorsOfEitherKind)
{
    // Both kinds of separator count within one path, so "mixed\a/b" gives "b". A drive root keeps
    // its letter and colon, while "/" has nothing left once its separator is dropped and gives an
    // empty name.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        { u"C:\\Temp\\", u"Temp" },
        { u"C:\\", u"C:" },
        { u"/home/bob/", u"bob" },
        { u"/home/bob", u"bob" },
        { u"name", u"name" },
        { u"\\\\server\\share\\dir\\file.txt", u"file.txt" },
        { u"mixed\\a/b", u"b" },
        { u"/", u"" },
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(SidePaths::NameOf(QString::fromUtf16(path)), QString::fromUtf16(name)) << QString::fromUtf16(path).toStdString();
}

// Trimming comes before the checks, so " .. " is refused like "..", and three dots are an ordinary
// name.
TEST(CheckNameTest, TrimsAcceptedNamesAndRefusesTheReservedOnes)
{
    EXPECT_EQ(LocalFileSide::CheckName(QStringLiteral("  new folder \t")), QStringLiteral("new folder"));
    EXPECT_EQ(LocalFileSide::CheckName(QStringLiteral("C:")), QStringLiteral("C:")); // only ours are refused here
    EXPECT_EQ(LocalFileSide::CheckName(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
    EXPECT_EQ(LocalFileSide::CheckName(QStringLiteral("...")), QStringLiteral("..."));
    // The last name has a zero character in the middle, at which a system call would cut it short
    // and use "nul" instead.
    const QString refused[] = {
        QString(), QStringLiteral("   "), QStringLiteral("."), QStringLiteral(" .. "), QStringLiteral("a/b"), QStringLiteral("/"),
        QStringLiteral("a\\b"), QStringLiteral("C:\\x"), QStringLiteral("nul") + QChar(0) + QStringLiteral("x"),
    };
    for (const QString& name : refused)
        EXPECT_THROW(LocalFileSide::CheckName(name), LocalFileSide::InvalidNameException) << name.toStdString();
}

// The estimate is bytes left divided by rate: (2000 − 1000) / 100 = 10 seconds. Finished gives
// zero, whereas an unknown rate or a count past the total gives no value.
TEST(CopyProgressTest, RemainingNeedsARateAndBytesLeft)
{
    CopyProgress progress;
    progress.Bytes = 2000;
    progress.BytesDone = 1000;
    EXPECT_FALSE(progress.Remaining().has_value()); // no rate yet
    progress.BytesPerSecond = 100;
    ASSERT_TRUE(progress.Remaining().has_value());
    EXPECT_DOUBLE_EQ(progress.Remaining()->count(), 10.0);
    progress.BytesDone = 2000;
    EXPECT_DOUBLE_EQ(progress.Remaining()->count(), 0.0);
    progress.BytesDone = 2001; // past the total: a file grew
    EXPECT_FALSE(progress.Remaining().has_value());
}

TEST(FileConflictTest, AConflictWithAFolderHasNoTargetSize)
{
    const FileConflict withFolder { QStringLiteral("a"), QStringLiteral("/t"), true, 5, std::nullopt, std::nullopt, std::nullopt };
    const FileConflict withFile { QStringLiteral("a"), QStringLiteral("/t"), true, 5, std::nullopt, 0, std::nullopt };
    EXPECT_FALSE(withFolder.TargetSize.has_value());
    // The two differ only in that one has no size and the other a size of 0, so equality must keep
    // these apart.
    EXPECT_NE(withFolder, withFile); // a file of 0 bytes is not a folder
}

} // namespace
