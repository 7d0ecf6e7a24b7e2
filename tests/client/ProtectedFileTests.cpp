/*
 * Runs ProtectedFile against a real temporary folder made anew for each test. A small record is
 * written through a data protector whose key lives in a file of its own, then read back through a
 * predicate that accepts or rejects it. Two refusals are told apart: a rejected record is deleted,
 * while a record whose key can't be used at the moment stays on disk. Failures of the file system
 * must surface as StorageError.
 */
#include "client/Storage/ProtectedFile.h"

#include "common/Errors.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Ostrel;
using namespace Ostrel::App::Core::Storage;

namespace {

struct Note {
    int32_t Version = 0;
    QString Text{};
    static constexpr auto Fields()
    {
        using Contracts::Records::Member;
        return std::tuple{ Member("version", &Note::Version), Member("text", &Note::Text) };
    }
    OSTREL_RECORD(Note)
};

class ProtectedFileTest : public ::testing::Test {
protected:
    // Declaration order matters here: keyPath is built from dir, protector from keyPath and file
    // from both dir and protector. dir is destroyed last and removes the folder.
    QTemporaryDir dir;
    QString keyPath = dir.path() + "/keys/user.key";
    std::shared_ptr<IDataProtector> protector = std::make_shared<UserKeyDataProtector>(keyPath);
    ProtectedFile file{ dir.path() + "/store/note.dat", protector, "note entropy" };
    static bool Any(const Note&) { return true; }
};

} // namespace

TEST_F(ProtectedFileTest, ARecordComesBackAndOnlyTheTargetStays)
{
    // Before the first write a missing file reads as no record and doesn't throw.
    EXPECT_FALSE(file.ReadRecord<Note>(Any));
    file.WriteRecord(Note{ 1, "first" });
    file.WriteRecord(Note{ 1, "second" });
    auto read = file.ReadRecord<Note>(Any);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Text, "second");
    EXPECT_EQ(QDir(dir.path() + "/store").entryList(QDir::Files), QStringList{ "note.dat" });
}

TEST_F(ProtectedFileTest, ARecordThatIsNotAcceptedIsDeleted)
{
    file.WriteRecord(Note{ 2, "later format" });
    EXPECT_FALSE(file.ReadRecord<Note>([](const Note& note) { return note.Version == 1; }));
    EXPECT_FALSE(QFile::exists(file.Path()));
}

TEST_F(ProtectedFileTest, AKeyThatCannotBeHadNowLeavesTheFileForLater)
{
    // This write also leaves the key file in place, which the permission change below needs.
    file.WriteRecord(Note{ 1, "kept" });
    // Open to others: refused, but the data is not lost for it.
    ASSERT_TRUE(QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    EXPECT_FALSE(file.ReadRecord<Note>(Any));
    EXPECT_TRUE(QFile::exists(file.Path()));
    EXPECT_THROW(file.WriteRecord(Note{ 1, "new" }), StorageError);

    ASSERT_TRUE(QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner));
    auto read = file.ReadRecord<Note>(Any);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Text, "kept");
}

TEST_F(ProtectedFileTest, FileFailuresAreStorageErrorsWithTheirCause)
{
    // mkpath turns note.dat itself into a folder, so no file can take its place.
    ASSERT_TRUE(QDir().mkpath(file.Path() + "/inside"));
    try {
        file.WriteRecord(Note{ 1, "x" });
        FAIL() << "a folder in the target's place";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory) << error.what();
    }
    EXPECT_EQ(QDir(dir.path() + "/store").entryList(QDir::Files), QStringList{}) << "no temporary file is left";
}
