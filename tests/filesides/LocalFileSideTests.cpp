/*
 * Drives LocalFileSide against real folders and files in a temporary directory, from listing and
 * walking to creating, renaming, moving and deleting. Each test first lays out a small tree with
 * the fixture's helpers, then runs a coroutine method to its end through Await or calls the static
 * Roots, List or Walk directly. Refusals and system failures come back inside the result as an
 * Error with a code, whereas cancellation is thrown. After a change the tests also look at the
 * disk, so a result that claims success without the matching effect fails. The entry limit has a
 * fixture of its own, because its tree is costly to build.
 */
#include "App/Ostrel.App.Core/Files/LocalFileSide.h"

#include "support/TestSupport.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Ostrel::App::Core::Files;
using Ostrel::Transport::FileOperationResult;
using Ostrel::Transport::FolderListing;
// Takes the task as an rvalue and moves it on, so a task is run once and cannot be awaited again.
// An exception thrown inside the coroutine reaches the caller, which the cancellation test depends
// on.
template <typename T>
T Await(QCoro::Task<T>&& task)
{
    return OstrelTest::Run(std::move(task));
}

// Keeps the order of the entries, so a comparison with a list checks order as well as content.
QStringList NamesOf(const FolderListing& listing)
{
    QStringList names;
    for (const auto& entry : listing.Entries)
        names.append(entry.Name);
    return names;
}

// Success gives a null string, which equals none of the codes compared with it: an operation that
// succeeds where a refusal is expected therefore fails the check.
QString CodeOf(const FileOperationResult& result)
{
    return result.Error ? result.Error->Code : QString();
}

// The test framework builds a new fixture for each test, so each one starts with an empty
// directory and nothing carries over from one to the next.
class LocalFileSideTest : public ::testing::Test {
protected:
    // Joins text only: the path need not exist, and a trailing slash is kept. Some tests use that
    // to hand over "A/" instead of "A".
    QString At(const QString& relative) const { return m_dir.filePath(relative); }
    void MakeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(At(relative))); }
    // Creates the parent folders first, so a test can write "top/a/b/y.txt" without making each
    // level. Existing content is replaced by the new bytes.
    void MakeFile(const QString& relative, const QByteArray& content = "x")
    {
        QDir().mkpath(QFileInfo(At(relative)).path());
        OstrelTest::WriteFile(At(relative), content);
    }
    // The target is stored in the link as given and need not exist, which is how the dangling
    // links are made. Callers pass an absolute target, since a relative one would be resolved from
    // the folder holding the link.
    void MakeLink(const QString& target, const QString& relative)
    {
        ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(At(relative)).constData()), 0);
    }

    QTemporaryDir m_dir;
    LocalFileSide m_side;
};

using EnvironmentOverride = OstrelTest::ScopedEnv;

TEST_F(LocalFileSideTest, RootsListTheKnownFoldersOnceEachThenTheMountedVolumes)
{
    // A home of the test's own replaces the real one, so the first entries are predictable on any
    // machine.
    const QString home = At(QStringLiteral("home"));
    MakeFolder(QStringLiteral("home/Desktop"));
    MakeFolder(QStringLiteral("home/Downloads"));
    MakeFolder(QStringLiteral("config"));
    // Documents is the same folder as Downloads: it is listed once.
    OstrelTest::WriteFile(At(QStringLiteral("config/user-dirs.dirs")), "XDG_DOCUMENTS_DIR=\"$HOME/Downloads\"\n");
    // Both variables must be set before the roots are asked for: one decides which folder is home,
    // the other where user-dirs.dirs is read. Held as locals, the overrides last until the end of
    // the test.
    EnvironmentOverride homeVariable("HOME", home.toUtf8());
    EnvironmentOverride config("XDG_CONFIG_HOME", At(QStringLiteral("config")).toUtf8());

    // Passing no folder asks for the roots. The result then has no Folder of its own, unlike the
    // listing of a real folder.
    const FolderListing roots = Await(m_side.ListAsync(std::nullopt, {}));
    ASSERT_FALSE(roots.Error);
    EXPECT_FALSE(roots.Folder.has_value());
    EXPECT_FALSE(roots.Next.has_value());
    // A minimum instead of an exact count, because the volumes that follow depend on the machine.
    // It is an ASSERT since the next lines index entries 0 to 2.
    ASSERT_GE(roots.Entries.size(), 3);
    EXPECT_EQ(roots.Entries[0].Path, home);
    EXPECT_EQ(roots.Entries[0].Name, QStringLiteral("home"));
    EXPECT_EQ(roots.Entries[1].Path, home + QStringLiteral("/Desktop"));
    EXPECT_EQ(roots.Entries[1].Name, QStringLiteral("Desktop"));
    EXPECT_EQ(roots.Entries[2].Path, home + QStringLiteral("/Downloads"));
    EXPECT_EQ(roots.Entries[2].Name, QStringLiteral("Downloads"));
    // Collects the paths seen so far, so a repeat is caught wherever it occurs, including a volume
    // that repeats a known folder.
    QSet<QString> paths;
    for (const auto& entry : roots.Entries) {
        EXPECT_FALSE(paths.contains(entry.Path)) << entry.Path.toStdString();
        paths.insert(entry.Path);
        EXPECT_FALSE(entry.IsFile);
        // Roots carry neither size nor time, whereas folders inside an ordinary listing do have
        // their time.
        EXPECT_EQ(entry.Size, 0);
        EXPECT_FALSE(entry.Modified.has_value());
        // No memory or pseudo file systems among the volumes.
        EXPECT_FALSE(entry.Path == QLatin1String("/proc") || entry.Path == QLatin1String("/sys") || entry.Path == QLatin1String("/dev/shm")
                     || entry.Path.startsWith(QLatin1String("/sys/")))
            << entry.Path.toStdString();
    }
    EXPECT_TRUE(paths.contains(QStringLiteral("/")));
}

// With an empty home and an empty configuration folder, no known folder below home exists. Home
// itself must still come first, and nothing may be offered that cannot be opened.
TEST_F(LocalFileSideTest, AKnownFolderThatDoesNotExistIsLeftOut)
{
    MakeFolder(QStringLiteral("bare"));
    MakeFolder(QStringLiteral("config"));
    EnvironmentOverride homeVariable("HOME", At(QStringLiteral("bare")).toUtf8());
    EnvironmentOverride config("XDG_CONFIG_HOME", At(QStringLiteral("config")).toUtf8());
    const FolderListing roots = LocalFileSide::Roots();
    ASSERT_FALSE(roots.Entries.isEmpty());
    EXPECT_EQ(roots.Entries[0].Path, At(QStringLiteral("bare")));
    // The slash is added to the prefix so that home itself does not match: ".../bare" is allowed,
    // ".../bare/Desktop" is not.
    for (const auto& entry : roots.Entries)
        EXPECT_FALSE(entry.Path.startsWith(At(QStringLiteral("bare")) + u'/')) << entry.Path.toStdString();
}

TEST_F(LocalFileSideTest, AListingHasFoldersThenFilesEachInCollationOrder)
{
    MakeFolder(QStringLiteral("b"));
    MakeFolder(QStringLiteral("A"));
    MakeFile(QStringLiteral("c.txt"), "ccc");
    MakeFile(QStringLiteral("B.txt"), "bb");
    // The folder is given with a trailing slash to check that Folder comes back without it and
    // that entry paths hold no double slash.
    const FolderListing listing = Await(m_side.ListAsync(m_dir.path() + u'/', {}));
    ASSERT_FALSE(listing.Error);
    EXPECT_EQ(listing.Folder, m_dir.path());
    // Folders come first whatever their letters, and case does not split the groups: "b" follows
    // "A", and then the files start again at "B.txt".
    EXPECT_EQ(NamesOf(listing), (QStringList { "A", "b", "B.txt", "c.txt" }));
    EXPECT_FALSE(listing.Entries[0].IsFile);
    EXPECT_EQ(listing.Entries[0].Path, At(QStringLiteral("A")));
    EXPECT_TRUE(listing.Entries[0].Modified.has_value()); // folders carry their time in a listing
    EXPECT_TRUE(listing.Entries[3].IsFile);
    EXPECT_EQ(listing.Entries[3].Size, 3);
    ASSERT_TRUE(listing.Entries[3].Modified.has_value());
    // Compared as milliseconds since the epoch, so the time zone each value is expressed in plays
    // no part.
    EXPECT_EQ(listing.Entries[3].Modified->toMSecsSinceEpoch(), QFileInfo(At(QStringLiteral("c.txt"))).lastModified().toMSecsSinceEpoch());
    EXPECT_FALSE(listing.Next.has_value());
}

// A listing follows links to decide kind and size: a link to a folder counts as a folder, and a
// link to a five-byte file as a file of size 5. A link whose target is missing still appears, as a
// file of size 0, so that the user can see and remove it.
TEST_F(LocalFileSideTest, DotFilesAndLinksAreListedAsWhatTheyAre)
{
    MakeFile(QStringLiteral(".profile"), "p");
    MakeFolder(QStringLiteral(".config"));
    MakeFolder(QStringLiteral("real"));
    MakeFile(QStringLiteral("real/inside.txt"), "12345");
    MakeLink(At(QStringLiteral("real")), QStringLiteral("to-folder"));
    MakeLink(At(QStringLiteral("real/inside.txt")), QStringLiteral("to-file"));
    MakeLink(At(QStringLiteral("nowhere")), QStringLiteral("dangling"));
    const FolderListing listing = Await(m_side.ListAsync(m_dir.path(), {}));
    ASSERT_FALSE(listing.Error);
    QHash<QString, Ostrel::Contracts::Files::FolderEntry> byName;
    for (const auto& entry : listing.Entries)
        byName.insert(entry.Name, entry);
    // Six entries at the top level. The file inside "real" is not among them, since a listing does
    // not descend.
    ASSERT_EQ(byName.size(), 6);
    EXPECT_TRUE(byName[".profile"].IsFile);
    EXPECT_FALSE(byName[".config"].IsFile);
    EXPECT_FALSE(byName["to-folder"].IsFile);
    EXPECT_TRUE(byName["to-file"].IsFile);
    EXPECT_EQ(byName["to-file"].Size, 5);
    EXPECT_TRUE(byName["dangling"].IsFile);
    EXPECT_EQ(byName["dangling"].Size, 0);
}

// An empty or relative path would otherwise resolve against the working directory of the process
// and show an unrelated folder. It gets the same error as a missing path or one that names a file.
TEST_F(LocalFileSideTest, AMissingEmptyOrRelativePathIsUnreadable)
{
    const QString paths[] = { At(QStringLiteral("missing")), QString(), QStringLiteral("relative/dir"), QStringLiteral(".") };
    MakeFile(QStringLiteral("file.txt"));
    for (const QString& path : { paths[0], paths[1], paths[2], paths[3], At(QStringLiteral("file.txt")) }) {
        // Listing and walking must refuse in the same way, so each path goes through both.
        for (const FolderListing& listing : { LocalFileSide::List(path), LocalFileSide::Walk(path) }) {
            ASSERT_TRUE(listing.Error) << path.toStdString();
            EXPECT_EQ(listing.Error->Code, QStringLiteral("folder_unreadable"));
            EXPECT_EQ(listing.Error->Text, QStringLiteral("Dossier illisible."));
            // The path comes back exactly as it was given, even when empty or relative, so the
            // caller can tell which request failed.
            EXPECT_EQ(listing.Folder, path);
            EXPECT_TRUE(listing.Entries.isEmpty());
        }
    }
}

// Names are relative to the walked folder, so "top/a/x.txt" is named "a/x.txt". Links are skipped,
// unlike in a listing: following one would bring in content from outside the tree, here the folder
// "outside".
TEST_F(LocalFileSideTest, AWalkNamesEntriesBelowItsFolderAndLeavesLinksOut)
{
    MakeFile(QStringLiteral("top/a/x.txt"), "xx");
    MakeFile(QStringLiteral("top/a/b/y.txt"), "yyy");
    MakeFile(QStringLiteral("top/.hidden"), "h");
    MakeFolder(QStringLiteral("top/empty"));
    MakeFile(QStringLiteral("outside/secret.txt"), "s");
    MakeLink(At(QStringLiteral("outside")), QStringLiteral("top/a/link-folder"));
    MakeLink(At(QStringLiteral("outside/secret.txt")), QStringLiteral("top/link-file"));
    const FolderListing walk = Await(m_side.WalkAsync(At(QStringLiteral("top/")), {}));
    ASSERT_FALSE(walk.Error);
    EXPECT_EQ(walk.Folder, At(QStringLiteral("top")));
    const QStringList names = NamesOf(walk);
    // Compared as a set because the order of siblings is not fixed. The count on the next check
    // catches duplicates, which a set would hide.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              (QSet<QString> { "a", "a/x.txt", "a/b", "a/b/y.txt", ".hidden", "empty" }));
    EXPECT_EQ(names.size(), 6);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto& entry = walk.Entries[i];
        EXPECT_EQ(entry.Path, At(QStringLiteral("top/") + entry.Name));
        // For "a/b/y.txt" the last slash is at 3, so the parent is "a/b" and its index must be
        // lower than this one. A top-level name gives -1 and has no parent to look for. A parent
        // missing from the list would also give index -1 and pass here, which is why the set
        // comparison above is needed.
        const qsizetype slash = entry.Name.lastIndexOf(u'/');
        if (slash > 0) { // every folder comes before what is inside it
            EXPECT_LT(names.indexOf(entry.Name.left(slash)), i) << entry.Name.toStdString();
        }
        if (entry.IsFile) {
            EXPECT_EQ(entry.Size, QFileInfo(entry.Path).size());
            EXPECT_TRUE(entry.Modified.has_value());
        } else {
            // A walk leaves out the time of folders, where a listing includes it.
            EXPECT_EQ(entry.Size, 0);
            EXPECT_FALSE(entry.Modified.has_value());
        }
    }
}

// The token is canceled before either call, so both must notice it without any outside signal
// during the work. They throw instead of returning a listing with an Error.
TEST_F(LocalFileSideTest, CancellationStopsAListingBeforeItStartsAndAWalk)
{
    MakeFolder(QStringLiteral("a"));
    Ostrel::CancellationTokenSource canceled;
    canceled.Cancel();
    EXPECT_THROW(Await(m_side.ListAsync(m_dir.path(), canceled.Token())), Ostrel::OperationCanceled);
    EXPECT_THROW(Await(m_side.WalkAsync(m_dir.path(), canceled.Token())), Ostrel::OperationCanceled);
}

// A tree of exactly 50,000 entries below "part", made once for the run.
class LocalWalkLimitTest : public ::testing::Test {
protected:
    // The count is 100 folders plus 100 × 499 files, that is 100 + 49,900 = 50,000. The folder
    // "part" is not counted when the walk starts there, but adds one when it starts at its parent.
    // Changing either loop bound moves the tree off the limit and breaks the test.
    static void SetUpTestSuite()
    {
        s_tree = new QTemporaryDir();
        const QByteArray part = QFile::encodeName(s_tree->filePath(QStringLiteral("part")));
        ASSERT_EQ(mkdir(part.constData(), 0755), 0);
        for (int folder = 0; folder < 100; ++folder) {
            const QByteArray dir = part + "/d" + QByteArray::number(folder);
            ASSERT_EQ(mkdir(dir.constData(), 0755), 0);
            for (int file = 0; file < 499; ++file) {
                // Creates an empty file and closes it at once, since keeping 49,900 descriptors
                // open would exceed the usual limit of a process.
                const int fd = open((dir + "/f" + QByteArray::number(file)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                close(fd);
            }
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the object removes the tree from the disk; it is held by pointer so that this
        // happens when the suite ends.
        delete s_tree;
        s_tree = nullptr;
    }
    static QTemporaryDir* s_tree;
};
QTemporaryDir* LocalWalkLimitTest::s_tree = nullptr;

TEST_F(LocalWalkLimitTest, FiftyThousandEntriesWalkAndOneMoreIsTooLarge)
{
    const FolderListing full = LocalFileSide::Walk(s_tree->filePath(QStringLiteral("part")));
    ASSERT_FALSE(full.Error);
    EXPECT_EQ(full.Entries.size(), 50000);

    // Starting one level higher adds "part" itself, giving 50,001 entries, one over the limit.
    const FolderListing over = LocalFileSide::Walk(s_tree->path());
    ASSERT_TRUE(over.Error);
    EXPECT_EQ(over.Error->Code, QStringLiteral("folder_too_large"));
    ASSERT_TRUE(over.Error->Args.has_value());
    EXPECT_EQ(*over.Error->Args, QStringList { QStringLiteral("50000") });
    EXPECT_EQ(over.Error->Text, QStringLiteral("Ce dossier contient trop d'éléments pour être copié en une fois (plus de 50000)."));
    // Nothing partial is returned: a caller that used the entries found so far would copy an
    // incomplete folder.
    EXPECT_TRUE(over.Entries.isEmpty());
    EXPECT_EQ(over.Folder, s_tree->path());
}

TEST_F(LocalFileSideTest, CreateFolderTrimsTheNameAndRefusesTakenAndInvalidNames)
{
    // The spaces at both ends are dropped but the one inside stays, and the returned path holds
    // the trimmed name.
    const FileOperationResult made = Await(m_side.CreateFolderAsync(m_dir.path(), QStringLiteral("  New folder "), {}));
    ASSERT_FALSE(made.Error);
    EXPECT_EQ(made.Path, At(QStringLiteral("New folder")));
    EXPECT_TRUE(QFileInfo(At(QStringLiteral("New folder"))).isDir());

    EXPECT_EQ(CodeOf(Await(m_side.CreateFolderAsync(m_dir.path(), QStringLiteral("New folder"), {}))), QStringLiteral("file_name_taken"));
    MakeLink(At(QStringLiteral("nowhere")), QStringLiteral("dangling"));
    // A dangling link still occupies its name. A check that follows links would see nothing there
    // and take the name for free.
    EXPECT_EQ(CodeOf(Await(m_side.CreateFolderAsync(m_dir.path(), QStringLiteral("dangling"), {}))), QStringLiteral("file_name_taken"));
    // The name of two spaces is empty once trimmed, so it is refused with the others. A backslash
    // is refused too, although a POSIX file name may contain one.
    for (const QString& name : { QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("  ") }) {
        const FileOperationResult refused = Await(m_side.CreateFolderAsync(m_dir.path(), name, {}));
        ASSERT_TRUE(refused.Error) << name.toStdString();
        EXPECT_EQ(refused.Error->Code, QStringLiteral("file_name_invalid"));
        EXPECT_EQ(refused.Error->Text, QStringLiteral("Nom refusé : il ne peut contenir ni « / » ni « \\ », ni être « . » ou « .. »."));
        EXPECT_FALSE(refused.Path.has_value());
    }
    // The name is fine but the parent is absent, so the refusal comes from the system. Its message
    // travels in Args, and the parent is not created on the way.
    const FileOperationResult failed = Await(m_side.CreateFolderAsync(At(QStringLiteral("missing")), QStringLiteral("x"), {}));
    ASSERT_TRUE(failed.Error);
    EXPECT_EQ(failed.Error->Code, QStringLiteral("file_operation_failed"));
    EXPECT_EQ(failed.Error->Args, (QStringList { QString::fromLocal8Bit(strerror(ENOENT)) }));
    // Never the working directory.
    EXPECT_EQ(CodeOf(Await(m_side.CreateFolderAsync(QString(), QStringLiteral("x"), {}))), QStringLiteral("file_operation_failed"));
}

TEST_F(LocalFileSideTest, RenameChangesTheCaseButNeverReplaces)
{
    MakeFile(QStringLiteral("Report.txt"), "report");
    MakeFile(QStringLiteral("other.txt"), "other");
    // A change of case alone is an ordinary rename as long as no other entry already has the new
    // name.
    const FileOperationResult renamed = Await(m_side.RenameAsync(At(QStringLiteral("Report.txt")), QStringLiteral("report.txt"), {}));
    ASSERT_FALSE(renamed.Error);
    EXPECT_EQ(renamed.Path, At(QStringLiteral("report.txt")));
    EXPECT_EQ(OstrelTest::ReadFile(At(QStringLiteral("report.txt"))), "report");

    EXPECT_EQ(CodeOf(Await(m_side.RenameAsync(At(QStringLiteral("report.txt")), QStringLiteral("other.txt"), {}))), QStringLiteral("file_name_taken"));
    EXPECT_EQ(OstrelTest::ReadFile(At(QStringLiteral("other.txt"))), "other");

    // Names differing only in case are distinct entries here: both stay.
    MakeFile(QStringLiteral("Report.txt"), "second");
    // The target now exists as a separate file, so the rename that worked above is refused, and
    // both contents must be unchanged.
    EXPECT_EQ(CodeOf(Await(m_side.RenameAsync(At(QStringLiteral("Report.txt")), QStringLiteral("report.txt"), {}))), QStringLiteral("file_name_taken"));
    EXPECT_EQ(OstrelTest::ReadFile(At(QStringLiteral("Report.txt"))), "second");
    EXPECT_EQ(OstrelTest::ReadFile(At(QStringLiteral("report.txt"))), "report");

    // A missing source and an invalid new name have different codes, so the caller can tell a
    // stale entry from a typing error.
    EXPECT_EQ(CodeOf(Await(m_side.RenameAsync(At(QStringLiteral("gone.txt")), QStringLiteral("x.txt"), {}))), QStringLiteral("entry_not_changeable"));
    EXPECT_EQ(CodeOf(Await(m_side.RenameAsync(At(QStringLiteral("other.txt")), QStringLiteral(".."), {}))), QStringLiteral("file_name_invalid"));
}

// "AB" begins with the same letter as "A" but is its sibling. Comparing paths as plain text would
// wrongly see "AB" as inside "A", so the comparison has to stop at a separator.
TEST_F(LocalFileSideTest, AFolderMovesNextToItselfButNotIntoItself)
{
    MakeFile(QStringLiteral("A/B/inner.txt"));
    MakeFolder(QStringLiteral("AB"));
    const FileOperationResult into = Await(m_side.MoveAsync(At(QStringLiteral("A")), At(QStringLiteral("A/B")), {}));
    ASSERT_TRUE(into.Error);
    EXPECT_EQ(into.Error->Code, QStringLiteral("move_into_itself"));
    EXPECT_EQ(into.Error->Text, QStringLiteral("Un dossier ne peut pas être déplacé dans lui-même."));
    // The folder itself is refused as a destination as well, and the trailing slash on only one
    // side must not hide that both paths are the same.
    EXPECT_EQ(CodeOf(Await(m_side.MoveAsync(At(QStringLiteral("A/")), At(QStringLiteral("A")), {}))), QStringLiteral("move_into_itself"));

    const FileOperationResult moved = Await(m_side.MoveAsync(At(QStringLiteral("A")), At(QStringLiteral("AB/")), {}));
    ASSERT_FALSE(moved.Error);
    EXPECT_EQ(moved.Path, At(QStringLiteral("AB/A")));
    EXPECT_TRUE(QFileInfo::exists(At(QStringLiteral("AB/A/B/inner.txt"))));
    EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("A"))));

    // The move freed the name "A", so a file can take it. The folder now at "AB/A" then blocks
    // that file, even though the two are of different kinds.
    MakeFile(QStringLiteral("A"), "a file named like the moved folder");
    EXPECT_EQ(CodeOf(Await(m_side.MoveAsync(At(QStringLiteral("A")), At(QStringLiteral("AB")), {}))), QStringLiteral("file_name_taken"));
    EXPECT_EQ(CodeOf(Await(m_side.MoveAsync(At(QStringLiteral("missing")), At(QStringLiteral("AB")), {}))), QStringLiteral("entry_not_changeable"));
}

TEST_F(LocalFileSideTest, AMoveAcrossFileSystemsFails)
{
    struct stat here;
    struct stat there;
    QTemporaryDir shared(QStringLiteral("/dev/shm/filesides-XXXXXX"));
    // The device numbers are compared only after both stat calls have succeeded, since the
    // structures hold no usable values before that. Equal numbers mean one file system, where the
    // move would simply work, so the test is skipped.
    if (!shared.isValid() || stat(QFile::encodeName(m_dir.path()).constData(), &here) != 0
        || stat(QFile::encodeName(shared.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    MakeFile(QStringLiteral("file.txt"));
    const FileOperationResult moved = Await(m_side.MoveAsync(At(QStringLiteral("file.txt")), shared.path(), {}));
    ASSERT_TRUE(moved.Error);
    EXPECT_EQ(moved.Error->Code, QStringLiteral("file_operation_failed"));
    // EXDEV is the system's answer to a rename between file systems. It is passed on to the caller
    // and not turned into a copy followed by a delete, so the source must still be there.
    EXPECT_EQ(moved.Error->Args, (QStringList { QString::fromLocal8Bit(strerror(EXDEV)) }));
    EXPECT_TRUE(QFileInfo::exists(At(QStringLiteral("file.txt"))));
}

TEST_F(LocalFileSideTest, DeleteNeedsPermanentAndNeverFollowsLinks)
{
    MakeFile(QStringLiteral("keep.txt"), "kept");
    // Without the permanent flag nothing is removed, and the code tells the caller that a
    // permanent delete can be offered instead.
    const FileOperationResult trash = Await(m_side.DeleteAsync(At(QStringLiteral("keep.txt")), false, {}));
    ASSERT_TRUE(trash.Error);
    EXPECT_EQ(trash.Error->Code, QStringLiteral("trash_unavailable"));
    EXPECT_EQ(trash.Error->Text, QStringLiteral("La Corbeille ne peut pas recevoir cet élément : il peut être supprimé définitivement."));
    EXPECT_TRUE(QFileInfo::exists(At(QStringLiteral("keep.txt"))));
    // The same answer comes for a missing path, so this refusal says nothing about whether the
    // entry exists.
    EXPECT_EQ(CodeOf(Await(m_side.DeleteAsync(At(QStringLiteral("missing")), false, {}))), QStringLiteral("trash_unavailable"));

    MakeFile(QStringLiteral("target/precious.txt"), "precious");
    MakeLink(At(QStringLiteral("target")), QStringLiteral("link"));
    MakeFile(QStringLiteral("tree/sub/file.txt"));
    MakeLink(At(QStringLiteral("target")), QStringLiteral("tree/sub/inner-link"));

    // Deleting a link removes the link alone. The second link lies deeper in "tree", so the
    // recursive delete has to treat it the same way when it meets one; "precious.txt" proves both.
    const FileOperationResult link = Await(m_side.DeleteAsync(At(QStringLiteral("link")), true, {}));
    ASSERT_FALSE(link.Error);
    EXPECT_EQ(link.Path, At(QStringLiteral("link")));
    // Asks about the link itself, because an existence check would follow it to its target.
    EXPECT_FALSE(QFileInfo(At(QStringLiteral("link"))).isSymLink());
    const FileOperationResult tree = Await(m_side.DeleteAsync(At(QStringLiteral("tree")), true, {}));
    ASSERT_FALSE(tree.Error);
    EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("tree"))));
    EXPECT_EQ(OstrelTest::ReadFile(At(QStringLiteral("target/precious.txt"))), "precious");

    EXPECT_FALSE(Await(m_side.DeleteAsync(At(QStringLiteral("keep.txt")), true, {})).Error);
    EXPECT_FALSE(QFileInfo::exists(At(QStringLiteral("keep.txt"))));
    // Deleting twice is an error the second time, not a silent success.
    EXPECT_EQ(CodeOf(Await(m_side.DeleteAsync(At(QStringLiteral("keep.txt")), true, {}))), QStringLiteral("entry_not_changeable"));
}

} // namespace
