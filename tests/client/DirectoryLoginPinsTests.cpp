/*
 * Exercises a per-server list of pinned logins kept in a JSON file: what gets written, what is
 * read back, and what happens with damaged files, blocked folders and several threads. Tests pin
 * through one object and, where the file matters, build another on the same path, so that the
 * answer cannot come from the first one's memory. StoredKeys reads the file without the class
 * under test, which keeps checks of the content independent of its own reader.
 */
#include "client/Stores/DirectoryLoginPins.h"
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Ostrel;
using namespace Ostrel::Client;

namespace {

const QString Origin = QStringLiteral("https://support.example.com");

class DirectoryLoginPinsTest : public ::testing::Test {
protected:
    // Must stay before m_path, whose initialiser uses it. The Ostrel subfolder does not exist yet,
    // so the first Pin has to create it.
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(QStringLiteral("Ostrel/directory-logins.json"));

    // Gives an empty list unless the file is an object with a lower-case "logins" member. Entries
    // are expected to be strings, as the class writes them.
    QStringList StoredKeys() const
    {
        QStringList keys;
        auto document = Contracts::Json::Parse(OstrelTest::ReadFile(m_path));
        if (document && document->is_object() && document->contains("logins"))
            for (const auto& entry : (*document)["logins"])
                keys.append(Contracts::Json::ToQString(entry.get<std::string>()));
        return keys;
    }
};

QString Login(int i)
{
    return QStringLiteral("user%1@corp.example").arg(i);
}

} // namespace

TEST_F(DirectoryLoginPinsTest, LoginMatchesIgnoringCaseAndSurroundingSpacesOnItsOwnServerOnly)
{
    DirectoryLoginPins(m_path, Origin).Pin(QStringLiteral("  Marie.Dupont@Corp.EXAMPLE \t"));

    DirectoryLoginPins reloaded(m_path, Origin);
    EXPECT_TRUE(reloaded.IsPinned(QStringLiteral("marie.dupont@corp.example")));
    EXPECT_FALSE(reloaded.IsPinned(QStringLiteral("marie.dupont@corp.example.org")));
    // The origin is part of the hashed text, so the same login under another server gives a key
    // that is not in the file.
    EXPECT_FALSE(DirectoryLoginPins(m_path, QStringLiteral("https://other.example.com")).IsPinned(QStringLiteral("marie.dupont@corp.example")));

    // The key is the hex SHA-256 of origin, line feed and normalised login; the login itself is never stored.
    const QByteArray expected = QCryptographicHash::hash("https://support.example.com\nmarie.dupont@corp.example",
                                                         QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(OstrelTest::ReadFile(m_path), "{\"logins\":[\"" + expected + "\"]}");
    EXPECT_FALSE(OstrelTest::ReadFile(m_path).toLower().contains("dupont"));
    EXPECT_FALSE(QFile::exists(m_path + ".tmp"));
}

TEST_F(DirectoryLoginPinsTest, PinsAreUniqueAndTheOldestGoBeyondAHundred)
{
    DirectoryLoginPins pins(m_path, Origin);
    pins.Pin(Login(0));
    pins.Pin(QStringLiteral("USER0@corp.example"));
    EXPECT_EQ(StoredKeys().size(), 1);

    // Login 0 is already stored, so these make MaximumPins + 1 distinct logins and push out
    // exactly one, the oldest. Login 1 still being pinned below shows that no second one went.
    for (int i = 1; i <= DirectoryLoginPins::MaximumPins; ++i)
        pins.Pin(Login(i));
    QStringList keys = StoredKeys();
    EXPECT_EQ(keys.size(), DirectoryLoginPins::MaximumPins);
    EXPECT_EQ(keys.removeDuplicates(), 0);

    DirectoryLoginPins reloaded(m_path, Origin);
    EXPECT_FALSE(reloaded.IsPinned(Login(0)));
    EXPECT_TRUE(reloaded.IsPinned(Login(1)));
    EXPECT_TRUE(reloaded.IsPinned(Login(DirectoryLoginPins::MaximumPins)));
}

TEST_F(DirectoryLoginPinsTest, ForgetRemovesThePinFromTheFile)
{
    DirectoryLoginPins pins(m_path, Origin);
    pins.Pin(Login(1));
    pins.Pin(Login(2));
    pins.Forget(QStringLiteral(" User1@corp.example"));
    // Forgetting a login that was never pinned changes nothing: login 2 is still the one key left
    // at the end.
    pins.Forget(Login(3));
    EXPECT_FALSE(pins.IsPinned(Login(1)));

    DirectoryLoginPins reloaded(m_path, Origin);
    EXPECT_FALSE(reloaded.IsPinned(Login(1)));
    EXPECT_TRUE(reloaded.IsPinned(Login(2)));
    EXPECT_EQ(StoredKeys().size(), 1);
}

TEST_F(DirectoryLoginPinsTest, OnlyKeySizedStringsAreReadFromTheFile)
{
    DirectoryLoginPins(m_path, Origin).Pin(Login(1));
    const QString key = StoredKeys().value(0);
    ASSERT_EQ(key.size(), 64);
    // Of the six entries only the real key has 64 characters; its neighbours have 63 and 65 or are
    // not strings. The capital in "Logins" shows that the class finds the member whatever its
    // case, unlike StoredKeys.
    const QString junk = QStringLiteral(R"({"Logins":["%1",12,null,"%2",{"a":1},"%3"]})")
                             .arg(key.left(63), key, QString(65, u'a'));
    OstrelTest::WriteFile(m_path, junk.toUtf8());

    DirectoryLoginPins pins(m_path, Origin);
    EXPECT_TRUE(pins.IsPinned(Login(1)));
    // Pinning rewrites the file from the accepted keys, so the junk disappears and the old key
    // stays in front of the new one.
    pins.Pin(Login(2));
    const QStringList keys = StoredKeys();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0], key);
}

TEST_F(DirectoryLoginPinsTest, AnUnusableFileReadsAsNoPinsAndIsReplacedByTheNextPin)
{
    DirectoryLoginPins(m_path, Origin).Pin(Login(1));
    const QString key = StoredKeys().value(0);
    // A cut-off document, a string instead of the array, an array at the top, and a null list.
    // Each contains the real key, so a reader that is too lenient would report login 1 as pinned.
    for (const QString& content : { QStringLiteral("{\"logins\":[\"%1\""), QStringLiteral("{\"logins\":\"%1\"}"),
                                    QStringLiteral("[\"%1\"]"), QStringLiteral("{\"logins\":null,\"x\":\"%1\"}") }) {
        OstrelTest::WriteFile(m_path, content.arg(key).toUtf8());
        DirectoryLoginPins pins(m_path, Origin);
        EXPECT_FALSE(pins.IsPinned(Login(1))) << content.toStdString();
        pins.Pin(Login(2));
        EXPECT_EQ(StoredKeys().size(), 1) << content.toStdString();
    }
}

TEST_F(DirectoryLoginPinsTest, PinsStayInMemoryWhenTheFileCannotBeWrittenOrThereIsNoPath)
{
    // The parent of this path is made a plain file below, so its folder cannot be created and
    // saving must fail without an exception.
    const QString blocked = QDir(QFileInfo(m_path).absolutePath()).filePath(QStringLiteral("file/pins.json"));
    OstrelTest::WriteFile(QFileInfo(blocked).absolutePath(), "a file where a folder should be");
    DirectoryLoginPins unwritable(blocked, Origin);
    EXPECT_NO_THROW(unwritable.Pin(Login(1)));
    EXPECT_TRUE(unwritable.IsPinned(Login(1)));

    DirectoryLoginPins memoryOnly(std::nullopt, Origin);
    memoryOnly.Pin(Login(1));
    EXPECT_TRUE(memoryOnly.IsPinned(Login(1)));
    memoryOnly.Forget(Login(1));
    EXPECT_FALSE(memoryOnly.IsPinned(Login(1)));
    EXPECT_EQ(QDir(QFileInfo(m_path).absolutePath()).entryList(QDir::Files), QStringList{ QStringLiteral("file") });
}

TEST_F(DirectoryLoginPinsTest, ConcurrentPinsAreAllKept)
{
    DirectoryLoginPins pins(m_path, Origin);
    std::vector<std::thread> threads;
    // The threads use logins 0-19, 100-119, 200-219 and 300-319: 80 distinct ones, few enough that
    // nothing is pushed out. A smaller count would therefore mean a lost update.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pins, t] {
            for (int i = 0; i < 20; ++i)
                pins.Pin(Login(t * 100 + i));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(StoredKeys().size(), 80);
}

TEST(DirectoryLoginPins, NeedsAServerOriginAndLivesInThePerUserFolder)
{
    try {
        DirectoryLoginPins pins(std::nullopt, QString());
        FAIL() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), "serverOrigin");
    }
    // The expected path is built from XDG_DATA_HOME, so the test run needs that variable set;
    // without it the expectation shrinks to /Ostrel/directory-logins.json.
    EXPECT_EQ(DirectoryLoginPins::DefaultFilePath(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/directory-logins.json"));
}
