/*
 * Tests how sessions are kept on disk, using real files in a temporary directory and a protector
 * whose key file also lies there. Sessions go through the store's Save, Load and Clear, while a
 * helper writes crafted contents past Save to see what Load accepts. Permissions, leftover files
 * and raw bytes are examined directly, because a correct round trip alone would not reveal them.
 * The rest covers file names per server, the in-memory store and text forms that mask the token.
 */
#include "client/ServerEndpoint.h"
#include "client/Storage/DataProtectors.h"
#include "client/Storage/MemoryOnlyTokenStore.h"
#include "client/Storage/ProtectedTokenStore.h"
#include "client/Storage/TokenStores.h"
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>

using namespace Ostrel;
using namespace Ostrel::App::Core::Storage;
using Ostrel::Client::ServerEndpoint;

namespace {

const QString Origin = QStringLiteral("https://auth.test");

// The same entropy the store uses, so the tests can open its files and write ones it can open.
// Other entropy makes a file unreadable to it.
QByteArray Entropy()
{
    return QByteArray(ProtectedTokenStore::Entropy);
}

class TokenStoreTest : public ::testing::Test {
protected:
    // Writes a session file whose content is the given JSON, protected as the store would.
    void WriteProtected(const QByteArray& json, const QByteArray& entropy = Entropy())
    {
        QDir().mkpath(dir.path());
        QFile::remove(path);
        OstrelTest::WriteFile(path, protector->Protect(json, entropy));
        // Load refuses a file that others can read, so without this a case could fail over
        // permissions and not over its content.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Lists files but not folders, so a leftover temporary file shows up while a subfolder does
    // not.
    QStringList Files() const { return QDir(dir.path() + "/Ostrel").entryList(QDir::Files); }

    // Declared first because the paths, the key file and the store are all built from it; it is
    // destroyed last, after they are gone.
    QTemporaryDir dir;
    QString path = dir.path() + "/Ostrel/session.dat";
    std::shared_ptr<IDataProtector> protector = std::make_shared<UserKeyDataProtector>(dir.path() + "/keys/user.key");
    ProtectedTokenStore store { path, Origin, protector };
    StoredSession session{ Origin, "refresh-1", "tech@example.test", QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()) };
};

} // namespace

// Follows one session through saving, loading, replacing and clearing. Besides the round trip it
// checks that the file has mode 0600, its folder 0700, and that the token does not appear in the
// raw bytes.
TEST_F(TokenStoreTest, SavedSessionsComeBackFromAPrivateFile)
{
    EXPECT_FALSE(store.Load());
    store.Save(session);
    EXPECT_EQ(store.Load(), session);
    EXPECT_EQ(Files(), QStringList{ "session.dat" }) << "no temporary file is left";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/Ostrel").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(OstrelTest::ReadFile(path).contains("refresh-1"));

    const QString plain = QString::fromUtf8(protector->Unprotect(OstrelTest::ReadFile(path), Entropy()));
    EXPECT_EQ(plain.toStdString(), R"({"version":1,"origin":"https://auth.test","refreshToken":"refresh-1",)"
                     R"("email":"tech@example.test","savedAt":"2026-03-01T12:00:00\u002B00:00"})");

    StoredSession next = session;
    next.RefreshToken = "refresh-2";
    store.Save(next);
    EXPECT_EQ(store.Load(), next);
    EXPECT_EQ(Files(), QStringList{ "session.dat" });
    store.Clear();
    EXPECT_FALSE(QFile::exists(path));
    // Clearing again when the file is already gone must not fail.
    store.Clear();
}

TEST_F(TokenStoreTest, FilesThatDoNotOpenOrBelongElsewhereAreDeleted)
{
    // Version, origin and e-mail are inserted as raw JSON, so callers supply the quotes and can
    // pass null; the token is quoted here. A null email pointer leaves that member out altogether.
    auto body = [](const char* version, const char* origin, const QByteArray& token, const char* email) {
        QByteArray json = QByteArray("{\"version\":") + version + ",\"origin\":" + origin + ",\"refreshToken\":\"" + token
            + "\"";
        if (email)
            json += QByteArray(",\"email\":") + email;
        return json + ",\"savedAt\":\"2026-03-01T12:00:00+00:00\"}";
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        bool accepted;
    };
    // The JSON is captured by value because the file is written later, inside the loop, when the
    // argument no longer exists.
    auto protectedJson = [&](QByteArray json) { return [this, json] { WriteProtected(json); }; };
    const Case cases[] = {
        { "valid", protectedJson(body("1", "\"https://auth.test\"", "refresh-1", "\"e\"")), true },
        { "names in another case", protectedJson(R"({"Version":1,"Origin":"https://auth.test","RefreshToken":"r","Email":"e"})"), true },
        { "version 2", protectedJson(body("2", "\"https://auth.test\"", "refresh-1", "\"e\"")), false },
        { "no e-mail", protectedJson(body("1", "\"https://auth.test\"", "refresh-1", nullptr)), false },
        { "null origin", protectedJson(body("1", "null", "refresh-1", "\"e\"")), false },
        { "another origin", protectedJson(body("1", "\"https://other.test\"", "refresh-1", "\"e\"")), false },
        { "origin in capitals", protectedJson(body("1", "\"https://AUTH.test\"", "refresh-1", "\"e\"")), false },
        { "token with a space", protectedJson(body("1", "\"https://auth.test\"", "refresh 1", "\"e\"")), false },
        { "token of 513", protectedJson(body("1", "\"https://auth.test\"", QByteArray(513, 'r'), "\"e\"")), false },
        { "not JSON", protectedJson("{{{"), false },
        { "another entropy", [this] { WriteProtected(R"({"version":1,"origin":"https://auth.test","refreshToken":"r","email":"e"})", "other"); }, false },
        { "another user's key",
          [this] {
              // Protected with the right entropy but a key from another file, so the key alone
              // makes it unreadable.
              UserKeyDataProtector other(dir.path() + "/elsewhere/user.key");
              OstrelTest::WriteFile(path, other.Protect(R"({"version":1,"origin":"https://auth.test","refreshToken":"r","email":"e"})", Entropy()));
              QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
          },
          false },
        { "not protected at all", [this] { WriteProtected("x"); OstrelTest::WriteFile(path, "plain bytes"); QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        // Load both judges the file and deletes a rejected one, so it must run before the check
        // for the file's existence.
        EXPECT_EQ(store.Load().has_value(), c.accepted);
        EXPECT_EQ(QFile::exists(path), c.accepted) << "a file that is not accepted is deleted";
    }
}

// Adding read access for others gives mode 0604. Unlike a file with bad content, this one is
// refused but not deleted, and the next Save puts a private file in its place.
TEST_F(TokenStoreTest, AFileOpenToOthersIsRefusedAndLeftAlone)
{
    store.Save(session);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    EXPECT_FALSE(store.Load());
    EXPECT_TRUE(QFile::exists(path));
    store.Save(session);
    EXPECT_EQ(store.Load(), session) << "saving again makes a private file";
}

// Makes saving fail in three ways: the target cannot be replaced, its folder cannot be created,
// and the protector throws. In the first and last cases the earlier session file is compared byte
// for byte.
TEST_F(TokenStoreTest, AFailedSaveKeepsThePreviousFileAndLeavesNoTemporary)
{
    store.Save(session);
    const QByteArray before = OstrelTest::ReadFile(path);

    // The target cannot be replaced: a folder with something in it stands there.
    ProtectedTokenStore blocked(dir.path() + "/Ostrel/blocked.dat", Origin, protector);
    // A folder that is not empty cannot be replaced by a file, so the save has to fail at its
    // target.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Ostrel/blocked.dat/inside"));
    EXPECT_THROW(blocked.Save(session), std::system_error);
    // The blocking folder is not listed, since Files skips folders; a temporary file left behind
    // would be.
    EXPECT_EQ(Files(), QStringList{ "session.dat" });
    EXPECT_EQ(OstrelTest::ReadFile(path), before);

    // The folder cannot be made.
    OstrelTest::WriteFile(dir.path() + "/file", "x");
    // A regular file stands where the parent folder should be, so the folder cannot be created.
    ProtectedTokenStore nowhere(dir.path() + "/file/session.dat", Origin, protector);
    EXPECT_THROW(nowhere.Save(session), std::system_error);

    // The protector fails: nothing is written.
    class Failing : public IDataProtector {
        QByteArray Protect(QByteArrayView, QByteArrayView) override
        {
            throw Contracts::Crypto::CryptographicError("no key");
        }
        QByteArray Unprotect(QByteArrayView, QByteArrayView) override { return {}; }
    };
    ProtectedTokenStore failing(path, Origin, std::make_shared<Failing>());
    EXPECT_THROW(failing.Save(session), Contracts::Crypto::CryptographicError);
    EXPECT_EQ(OstrelTest::ReadFile(path), before);
}

// The name is built from the lower-case host and the port, with brackets and colons turned into
// underscores: [::1] becomes ___1_, and port 5001 gives session-___1_-5001.dat. An https address
// without a port gets 443. The built-in server keeps the default path unchanged.
TEST_F(TokenStoreTest, EachServerHasAFileOfItsOwn)
{
    const QString defaultPath = "/data/Ostrel/session.dat";
    const ServerEndpoint& builtIn = ServerEndpoint::Default();
    const std::pair<const char*, QString> cases[] = {
        { "http://127.0.0.1:5001", "/data/Ostrel/session-127.0.0.1-5001.dat" },
        { "http://[::1]:5001", "/data/Ostrel/session-___1_-5001.dat" },
        { "https://Auth.Example.test", "/data/Ostrel/session-auth.example.test-443.dat" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(ProtectedTokenStore::FilePathFor(ServerEndpoint::Parse(QString::fromLatin1(url)), defaultPath, builtIn),
                  expected)
            << url;
    EXPECT_EQ(ProtectedTokenStore::FilePathFor(builtIn, defaultPath, builtIn), defaultPath);
    // The built-in server is the one handed in, not a global.
    const ServerEndpoint other = ServerEndpoint::Parse("https://auth.example.test");
    EXPECT_EQ(ProtectedTokenStore::FilePathFor(other, defaultPath, other), defaultPath);
    // Without a given path a default location is used; only its ending is checked, as the folder
    // before it depends on the machine.
    EXPECT_TRUE(ProtectedTokenStore::FilePathFor(builtIn, std::nullopt, builtIn).endsWith("/Ostrel/session.dat"));

    auto made = TokenStores::CreateDefault(ServerEndpoint::Parse("http://127.0.0.1:5001"), builtIn);
    // The cast confirms that the default store is the file-backed one and gives access to its
    // path.
    auto* file = dynamic_cast<ProtectedTokenStore*>(made.get());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->FilePath().endsWith("/Ostrel/session-127.0.0.1-5001.dat"));
}

TEST_F(TokenStoreTest, ArgumentsAndTextForms)
{
    EXPECT_THROW(ProtectedTokenStore("", Origin, protector), ArgumentError);
    EXPECT_THROW(ProtectedTokenStore(path, "", protector), ArgumentError);
    EXPECT_THROW(ProtectedTokenStore(path, Origin, nullptr), ArgumentError);
    // The token is masked in text forms, so printing or logging a session does not reveal it; the
    // other fields stay readable.
    EXPECT_EQ(session.ToString(), "StoredSession { Origin = https://auth.test, RefreshToken = ***, Email = tech@example.test, "
                                  "SavedAt = 2026-03-01T12:00:00.0000000+00:00 }");
    EXPECT_EQ((SessionFile{ 1, Origin, "secret", "e" }).ToString(),
              "SessionFile { Version = 1, Origin = https://auth.test, RefreshToken = ***, Email = e }");

    // Keeps the session for as long as the object holds it, and gives nothing before a save or
    // after a clear.
    MemoryOnlyTokenStore memory;
    EXPECT_FALSE(memory.Load());
    memory.Save(session);
    EXPECT_EQ(memory.Load(), session);
    memory.Clear();
    EXPECT_FALSE(memory.Load());
}
