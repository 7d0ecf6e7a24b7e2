/*
 * Exercises sealing of small secrets under a key kept in a file, and the private files such keys
 * live in. The fixture gives a test its own temporary directory and a key path whose folders do
 * not exist yet, so the first Protect has to make both the folders and the key, and Unprotect then
 * depends on that same file. Failures come in two kinds that the tests keep apart:
 * DataProtectionError for bytes that do not open, and a permission_denied system_error for a key
 * file that is refused. The last test works on PrivateFile directly, without the fixture.
 */
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace Ostrel::Platform;

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type but keeps the setuid, setgid and sticky bits, so a match with 0600 also shows that
// none of those is set. If lstat fails, the expectation records it and the zeroed struct yields 0.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// True just for a system_error that compares equal to permission_denied (EACCES). Another error
// code, or no exception, gives false; an exception of another type passes through and fails the
// calling test.
bool IsRefused(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::system_error& error) {
        return error.code() == std::errc::permission_denied;
    }
    return false;
}

// The member order matters: keyPath is built from dir, and protection from keyPath. Destruction
// runs the other way, so the directory is removed last.
class DataProtectionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString keyPath = dir.path() + "/user/protection/user.key";
    DataProtection protection { keyPath };
};

} // namespace

TEST_F(DataProtectionTest, RoundTripCreatesAPrivateKeyOnFirstUse)
{
    const QByteArray plain = "refresh-token-value";
    EXPECT_FALSE(QFile::exists(keyPath));
    QByteArray sealed = protection.Protect(plain, "entropy");
    EXPECT_EQ(OstrelTest::ReadFile(keyPath).size(), DataProtection::KeyBytes);
    EXPECT_EQ(ModeOf(keyPath), 0600u);
    EXPECT_EQ(ModeOf(dir.path() + "/user/protection"), 0700u);
    EXPECT_EQ(ModeOf(dir.path() + "/user"), 0700u);
    // The listing shows that creating the key left no other visible file beside it.
    EXPECT_EQ(QDir(dir.path() + "/user/protection").entryList(QDir::Files), QStringList{ "user.key" });

    EXPECT_FALSE(sealed.contains(plain));
    // The plain text is 19 bytes, so the sealed form is 1 + 12 + 19 + 16 = 48: sealing adds a
    // fixed 29 bytes and no padding.
    EXPECT_EQ(sealed.size(), 1 + 12 + plain.size() + 16);
    EXPECT_NE(protection.Protect(plain, "entropy"), sealed) << "a fresh nonce each time";
    EXPECT_EQ(protection.Unprotect(sealed, "entropy"), plain);
    EXPECT_EQ(DataProtection(keyPath).Unprotect(sealed, "entropy"), plain) << "the key is the file's, not the object's";
    // Empty input still seals and opens again. QByteArray compares null and empty as equal, so
    // either result passes.
    EXPECT_EQ(protection.Unprotect(protection.Protect("", "e"), "e"), QByteArray());
}

TEST_F(DataProtectionTest, BytesOpenOnlyWithTheSameKeyAndEntropy)
{
    const QByteArray sealed = protection.Protect("secret", "entropy");
    DataProtection otherUser(dir.path() + "/other/user.key");
    // Makes the second key file exist, so that the "other key" case below fails on a different key
    // and not on a missing one.
    otherUser.Protect("x", "y");

    // The copies share data with sealed until they are written to; the write detaches them, so
    // sealed itself stays intact for the other cases.
    QByteArray flipped = sealed;
    flipped[20] = static_cast<char>(flipped[20] ^ 1);
    QByteArray tagFlipped = sealed;
    tagFlipped[tagFlipped.size() - 1] = static_cast<char>(tagFlipped[tagFlipped.size() - 1] ^ 1);
    QByteArray otherVersion = sealed;
    otherVersion[0] = 2;

    // The cases change one thing each against a call that would succeed. "cut short" keeps 28
    // bytes, one fewer than the 29 that sealing adds, so not even an empty text could fit.
    const std::pair<const char*, std::function<QByteArray()>> cases[] = {
        { "other entropy", [&] { return protection.Unprotect(sealed, "entropY"); } },
        { "no entropy", [&] { return protection.Unprotect(sealed, ""); } },
        { "other key", [&] { return otherUser.Unprotect(sealed, "entropy"); } },
        { "changed ciphertext", [&] { return protection.Unprotect(flipped, "entropy"); } },
        { "changed tag", [&] { return protection.Unprotect(tagFlipped, "entropy"); } },
        { "other format", [&] { return protection.Unprotect(otherVersion, "entropy"); } },
        { "cut short", [&] { return protection.Unprotect(sealed.left(28), "entropy"); } },
        { "empty", [&] { return protection.Unprotect(QByteArray(), "entropy"); } },
    };
    for (const auto& [name, open] : cases)
        EXPECT_THROW(open(), DataProtectionError) << name;

    DataProtection noKeyYet(dir.path() + "/fresh/user.key");
    EXPECT_THROW(noKeyYet.Unprotect(sealed, "entropy"), DataProtectionError);
    EXPECT_FALSE(QFile::exists(dir.path() + "/fresh/user.key")) << "opening never makes a key";
}

TEST_F(DataProtectionTest, AKeyFileOthersCouldReadOrSwapIsRefusedAndKept)
{
    const QByteArray sealed = protection.Protect("secret", "e");
    const QByteArray key = OstrelTest::ReadFile(keyPath);

    // Group read permission alone is enough for refusal, both when opening and when sealing.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath).constData(), 0640), 0);
    EXPECT_TRUE(IsRefused([&] { protection.Unprotect(sealed, "e"); }));
    EXPECT_TRUE(IsRefused([&] { protection.Protect("x", "e"); }));
    EXPECT_EQ(OstrelTest::ReadFile(keyPath), key) << "a refused key is never replaced";
    // Puts the accepted mode back, so that the refusal through the link below is due to the link
    // and not to the mode of its target.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath).constData(), 0600), 0);

    const QString linked = dir.path() + "/linked.key";
    ASSERT_EQ(::symlink(QFile::encodeName(keyPath).constData(), QFile::encodeName(linked).constData()), 0);
    EXPECT_TRUE(IsRefused([&] { DataProtection(linked).Unprotect(sealed, "e"); }));

    const QString shortKey = dir.path() + "/short/user.key";
    PrivateFile::CreateDirectory(dir.path() + "/short");
    {
        // Written through NewFile so the mode is private and the length is the one thing wrong.
        // The inner scope destroys the file object before DataProtection looks at the path.
        PrivateFile::NewFile file(shortKey);
        file.Write(QByteArray(31, 'k'));
    }
    EXPECT_TRUE(IsRefused([&] { DataProtection(shortKey).Protect("x", "e"); }));
    EXPECT_EQ(OstrelTest::ReadFile(shortKey).size(), 31);

    // Stands last because GTEST_SKIP returns from the test: the checks above have run by then for
    // an ordinary user too. Root can read the file whoever owns it, so the refusal below has to
    // come from an ownership check.
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a file to another owner needs root";
    ASSERT_EQ(::chown(QFile::encodeName(keyPath).constData(), 65534, 65534), 0);
    EXPECT_TRUE(IsRefused([&] { protection.Unprotect(sealed, "e"); }));
}

TEST(PrivateFile, NewFilesArePrivateAndNeverReplaceOrFollow)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a.dat";
    // With the umask cleared, the 0600 seen below must come from the mode NewFile asks for and not
    // from the caller's mask. The umask belongs to the whole process, so it is put back right
    // after.
    const mode_t previous = ::umask(0);
    {
        PrivateFile::NewFile file(path);
        file.Write("bytes");
        file.FlushToDisk();
        file.Close();
    }
    ::umask(previous);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(PrivateFile::Read(path), "bytes");
    // The braces matter: with parentheses the statement would declare a new variable called path
    // instead of constructing a file from it.
    EXPECT_THROW(PrivateFile::NewFile{ path }, std::system_error) << "created new or not at all";

    const QString link = dir.path() + "/link.dat";
    // The link dangles on purpose: an open that followed it would create target.dat, which the
    // check below would find.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path() + "/target.dat").constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_THROW(PrivateFile::NewFile{ link }, std::system_error);
    EXPECT_FALSE(QFile::exists(dir.path() + "/target.dat")) << "a link is never followed";

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    EXPECT_TRUE(IsRefused([&] { PrivateFile::Read(path); }));
    EXPECT_TRUE(IsRefused([&] { PrivateFile::Read(dir.path()); })) << "a folder is not a file";
    // IsRefused would only answer false here, so the code is caught and compared directly. A
    // missing file must stay distinguishable from a refused one.
    try {
        PrivateFile::Read(dir.path() + "/missing.dat");
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    // The result tells whether there was a file to remove; a second call on the same path is no
    // error.
    EXPECT_TRUE(PrivateFile::Remove(path));
    EXPECT_FALSE(PrivateFile::Remove(path));
}
