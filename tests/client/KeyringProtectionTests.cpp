/*
 * Checks where the default protector keeps the key of a token store: in the Secret Service keyring
 * when one answers, in a key file under the data folder when none does. Each test starts, locks or
 * stops a private bus and keyring, then calls Probe, which runs this program again as a child with
 * a list of steps. The child prints one answer per step, and the test compares the joined answers.
 * Data folder and keyring outlive each child, so later probes of a test see what earlier ones
 * left.
 */
#include "PrivateKeyring.h"

#include "client/Storage/DataProtectors.h"
#include "client/Storage/ProtectedTokenStore.h"
#include "platform/DataProtection.h"
#include "platform/SecretServiceKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

using namespace Ostrel::App::Core::Storage;
using OstrelTest::PrivateKeyring;
namespace SecretServiceKey = Ostrel::Platform::SecretServiceKey;

namespace {

const QString Origin = QStringLiteral("https://auth.test");

// The default protector keeps its key per process and per bus, so each step
// of these tests runs in a process of its own: this program again, running
// only the probe below with the steps in its environment.
struct ProbeRun {
    // One entry per step, in step order, so Said() can be read against the step list:
    // "keyring,save:refresh-1" may give "notfound,saved".
    QStringList Answers;
    std::string Said() const { return Answers.join(",").toStdString(); }
    // What the child wrote to standard error, where the notice about the key file is looked for.
    QString Trace;
};

// Serves both lookup and deletion, so a successful "delete-key" step also answers "found".
const char* Word(SecretServiceKey::Outcome outcome)
{
    switch (outcome) {
    case SecretServiceKey::Outcome::Done: return "found";
    case SecretServiceKey::Outcome::NotFound: return "notfound";
    case SecretServiceKey::Outcome::Unavailable: return "unavailable";
    }
    return "?";
}

class KeyringProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::Available())
            GTEST_SKIP() << "dbus-daemon, dbus-send or gnome-keyring-daemon is not installed";
    }

    void StartKeyring()
    {
        // BusAddress() names a "no-bus" path until a bus runs, so this starts a bus only when
        // there is none yet.
        ASSERT_TRUE(keyring.BusAddress().contains("no-bus") ? keyring.StartBus() : true) << keyring.Error().toStdString();
        ASSERT_TRUE(keyring.StartKeyring()) << keyring.Error().toStdString();
    }

    ProbeRun Probe(const QString& steps) const
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Data folder and bus travel under names of their own; the child copies them to the real
        // variables before it uses either.
        environment.insert("OSTREL_PROBE", steps);
        environment.insert("OSTREL_PROBE_DATA", data);
        environment.insert("OSTREL_PROBE_BUS", keyring.BusAddress());
        probe.setProcessEnvironment(environment);
        // The DISABLED_ prefix keeps the probe out of ordinary runs. The flag lifts that and the
        // filter leaves this one test to run.
        probe.start(QCoreApplication::applicationFilePath(),
                    { "--gtest_also_run_disabled_tests", "--gtest_filter=KeyringProbe.DISABLED_Run" });
        ProbeRun run;
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            probe.waitForFinished();
            ADD_FAILURE() << "the probe did not finish";
            return run;
        }
        // The message is evaluated only on failure, so after a clean exit the output is still
        // there for the loop below.
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
        // The test framework prints to the same stream; the seven characters of "probe: " tell the
        // answers from its lines.
        for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n'))
            if (line.startsWith("probe: "))
                run.Answers << line.mid(7);
        run.Trace = QString::fromUtf8(probe.readAllStandardError());
        return run;
    }

    bool KeyFileExists() const { return QFile::exists(data + "/Ostrel/protection/user.key"); }
    bool SessionFileExists() const { return QFile::exists(data + "/Ostrel/session.dat"); }

    // Must stay first: data and keyring take their paths from it. Members are destroyed in
    // reverse, so the daemons stop before their folder is removed.
    QTemporaryDir dir;
    QString data = dir.path() + "/data";
    PrivateKeyring keyring{ dir.path() + "/desktop" };
};

// A fragment of the notice that the key file stands in for the service. Its count in the trace
// shows how often that was said.
constexpr const char* KeyFileServes = "aucun service de secrets";

} // namespace

// Runs only as a child of the tests below.
TEST(KeyringProbe, DISABLED_Run)
{
    const QString steps = qEnvironmentVariable("OSTREL_PROBE");
    if (steps.isEmpty())
        GTEST_SKIP();
    // Both variables must be set before the store is built, since its default path and protector
    // depend on them.
    qputenv("XDG_DATA_HOME", qgetenv("OSTREL_PROBE_DATA"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv("OSTREL_PROBE_BUS"));
    // One store serves all the steps, so a later step can use a key that an earlier one brought
    // into the process.
    ProtectedTokenStore store(ProtectedTokenStore::DefaultFilePath(), Origin, DataProtectors::CreateDefault());
    for (const QString& step : steps.split(',')) {
        const QString command = step.section(':', 0, 0);
        // Takes all that follows the first colon: "save:refresh-1" gives "refresh-1". A token may
        // hold colons but no comma, which separates steps.
        const QString token = step.section(':', 1);
        std::string answer;
        if (command == "save") {
            store.Save({ Origin, token, "tech@example.test", QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()) });
            answer = "saved";
        } else if (command == "load") {
            const auto session = store.Load();
            answer = !session ? "none" : session->RefreshToken == token ? "same" : "other";
        } else if (command == "keyring") {
            unsigned char key[SecretServiceKey::KeyBytes];
            answer = Word(SecretServiceKey::Lookup(key));
        } else if (command == "delete-key") {
            answer = Word(SecretServiceKey::Delete());
        }
        std::cout << "probe: " << answer << std::endl;
    }
}

TEST_F(KeyringProtectionTest, TheKeyIsMadeInTheKeyringAndAnotherProcessReadsIt)
{
    StartKeyring();
    // The lookup runs when the protector already exists, so "notfound" shows that the key is made
    // by the save and not before.
    EXPECT_EQ(Probe("keyring,save:refresh-1").Said(), "notfound,saved");
    EXPECT_TRUE(SessionFileExists());
    EXPECT_FALSE(KeyFileExists()) << "the key is not on disk";

    const ProbeRun later = Probe("keyring,load:refresh-1");
    EXPECT_EQ(later.Said(), "found,same");
    EXPECT_FALSE(later.Trace.contains(KeyFileServes));
    EXPECT_FALSE(KeyFileExists());
}

TEST_F(KeyringProtectionTest, WithoutASecretServiceTheKeyFileServesAndSaysSoOnce)
{
    const std::pair<const char*, bool> cases[] = { { "no session bus", false }, { "a bus with no keyring", true } };
    for (const auto& [name, withBus] : cases) {
        SCOPED_TRACE(name);
        // Clears the key and session of the case before, so each case must make its own.
        QDir(data).removeRecursively();
        if (withBus) {
            ASSERT_TRUE(keyring.StartBus()) << keyring.Error().toStdString();
        }
        const ProbeRun run = Probe("keyring,save:refresh-1,load:refresh-1,save:refresh-2");
        EXPECT_EQ(run.Said(), "unavailable,saved,same,saved");
        // Three store calls in one process share a single notice.
        EXPECT_EQ(run.Trace.count(KeyFileServes), 1) << run.Trace.toStdString();
        EXPECT_TRUE(KeyFileExists());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(data + "/Ostrel/protection/user.key").constData(), &info), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(Probe("load:refresh-2").Said(), "same");
        keyring.StopBus();
    }
}

TEST_F(KeyringProtectionTest, AKeyFileMovesIntoTheKeyringAndTheSessionStillLoads)
{
    // No bus runs yet, so this save puts its key in a file.
    ASSERT_EQ(Probe("save:refresh-1").Said(), "saved");
    ASSERT_TRUE(KeyFileExists());

    StartKeyring();
    // The load comes first because it is the step that moves the key; the lookup then finds it.
    const ProbeRun moved = Probe("load:refresh-1,keyring");
    EXPECT_EQ(moved.Said(), "same,found");
    EXPECT_FALSE(KeyFileExists()) << "the moved key file is removed";
    EXPECT_EQ(Probe("load:refresh-1").Said(), "same") << "the keyring's key is the file's";
}

TEST_F(KeyringProtectionTest, FilesProtectedUnderAKeyFileBesideTheKeyringsKeyStillOpen)
{
    StartKeyring();
    ASSERT_EQ(Probe("save:refresh-1").Said(), "saved");
    // A start without the keyring makes a key file of its own.
    keyring.StopKeyring();
    // The bus still runs but no service answers. The session is now protected under the file's
    // key, while the keyring holds a different one.
    ASSERT_EQ(Probe("save:refresh-2").Said(), "saved");
    ASSERT_TRUE(KeyFileExists());

    ASSERT_TRUE(keyring.StartKeyring()) << keyring.Error().toStdString();
    // The keyring's key is found yet cannot open this session, so the load has to turn to the key
    // file too.
    EXPECT_EQ(Probe("keyring,load:refresh-2").Said(), "found,same");
    EXPECT_TRUE(KeyFileExists()) << "a key file the keyring could not take stays";
    EXPECT_EQ(Probe("save:refresh-3,load:refresh-3").Said(), "saved,same");
}

TEST_F(KeyringProtectionTest, AKeyDeletedFromTheKeyringLeavesFilesThatNoLongerOpen)
{
    StartKeyring();
    ASSERT_EQ(Probe("save:refresh-1").Said(), "saved");
    EXPECT_EQ(Probe("delete-key,keyring").Said(), "found,notfound");

    // With the service reachable and the key gone, the session can never open again, hence the
    // deletion expected below.
    EXPECT_EQ(Probe("load:refresh-1").Said(), "none");
    EXPECT_FALSE(SessionFileExists()) << "a file that does not open is deleted";
    EXPECT_FALSE(KeyFileExists()) << "opening never makes a key";

    EXPECT_EQ(Probe("save:refresh-2,keyring,load:refresh-2").Said(), "saved,found,same");
    EXPECT_FALSE(KeyFileExists());
}

TEST_F(KeyringProtectionTest, ALockedKeyringLeavesProtectedFilesForLater)
{
    StartKeyring();
    ASSERT_EQ(Probe("save:refresh-1").Said(), "saved");
    ASSERT_TRUE(keyring.LockDefaultCollection());

    const ProbeRun locked = Probe("keyring,load:refresh-1");
    // A locked keyring answers "unavailable", not "notfound". That difference decides whether the
    // session file is kept or deleted.
    EXPECT_EQ(locked.Said(), "unavailable,none");
    EXPECT_TRUE(SessionFileExists()) << "a key out of reach is no reason to delete";
    EXPECT_FALSE(KeyFileExists());

    // Unlocked again, as at the next log-in.
    keyring.StopKeyring();
    ASSERT_TRUE(keyring.StartKeyring()) << keyring.Error().toStdString();
    EXPECT_EQ(Probe("load:refresh-1").Said(), "same");
}
