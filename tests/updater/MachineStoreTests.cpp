/*
 * Checks two stores on disk that separate processes share: MachineRegistry, which keeps a key as a
 * values.json file in nested folders, and CheckRequestEvent, a Unix datagram socket that carries
 * requests to a waiting receiver. Both take the user they trust as an argument and refuse folders
 * that have another owner or that others can write to, so many tests change a mode or an owner and
 * expect a refusal. Registry tests write through WriteKey or place a raw file, then read it back.
 * Event tests construct the receiver first, since that creates the socket, then call Signal, and
 * WaitAsync takes whatever is pending.
 */
#include "common/Errors.h"
#include "platform/CheckRequestEvent.h"
#include "platform/MachineRegistry.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace Ostrel;
using namespace Ostrel::Platform;
using namespace OstrelTest;
using namespace std::chrono_literals;

namespace {

// The parts between backslashes become nested folders below the root. The updater's key lies
// inside this one, so writing it also creates the console's folder.
const QString ConsoleKey = QStringLiteral("SOFTWARE\\Tavrin\\Console");
const QString UpdaterKey = QStringLiteral("SOFTWARE\\Tavrin\\Console\\Updater");

// Uses lstat so that a link would show its own mode. The mask keeps the sticky bit along with the
// nine permission bits. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A failed ASSERT leaves this helper only; the calling test goes on.
void Chmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class MachineRegistryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // This folder does not exist yet, so the first WriteKey has to create it, and its mode can be
    // checked too.
    QString root = dir.path() + "/registry";
    MachineRegistry registry { root, ::geteuid() };
    // Takes the folder path with forward slashes, not a key path with backslashes.
    QString ValuesOf(const QString& relative) const { return root + "/" + relative + "/values.json"; }
};

} // namespace

TEST_F(MachineRegistryTest, ValuesKeepTheirTypes)
{
    RegistryKey key;
    key.SetString("Version", "2.1.0");
    key.SetDWord("AutoUpdate", 0);
    // Five billion does not fit in 32 bits, so a value cut short on the way would show.
    key.SetQWord("Size", 5000000000LL);
    key.SetString("Empty", "");
    registry.WriteKey(ConsoleKey, key);

    EXPECT_EQ(registry.ReadString(ConsoleKey, "Version"), QStringLiteral("2.1.0"));
    EXPECT_EQ(registry.ReadString(ConsoleKey, "version"), QStringLiteral("2.1.0")) << "names ignore case";
    // An empty text is present and differs from nullopt, which stands for a missing value.
    EXPECT_EQ(registry.ReadString(ConsoleKey, "Empty"), QString());
    EXPECT_EQ(registry.ReadDWord(ConsoleKey, "AutoUpdate"), 0);
    EXPECT_EQ(registry.ReadQWord(ConsoleKey, "Size"), 5000000000LL);
    // Another type, a missing value or key reads as none.
    EXPECT_EQ(registry.ReadDWord(ConsoleKey, "Version"), std::nullopt);
    // Types are not converted: even a 32-bit number that would fit is not read as a 64-bit one.
    EXPECT_EQ(registry.ReadQWord(ConsoleKey, "AutoUpdate"), std::nullopt);
    EXPECT_EQ(registry.ReadString(ConsoleKey, "AutoUpdate"), std::nullopt);
    EXPECT_EQ(registry.ReadString(ConsoleKey, "InstallFolder"), std::nullopt);
    // Writing the console's key gives its subkey no values and no folder.
    EXPECT_EQ(registry.OpenKey(UpdaterKey), std::nullopt);
    EXPECT_EQ(registry.OpenKey(ConsoleKey), key);
}

TEST_F(MachineRegistryTest, AdministratorsWriteTheFileByHand)
{
    QDir().mkpath(root + "/SOFTWARE/Policies/Tavrin/Console");
    const QString policy = QStringLiteral("SOFTWARE\\Policies\\Tavrin\\Console");
    struct Case {
        QByteArray file;
        std::optional<int32_t> dword;
        std::optional<QString> text;
    };
    // A value needs the right type name and a fitting JSON value, or it reads as none. 4294967296
    // is 2 to the power of 32: cut to 32 bits it would turn into 0, a valid setting that nobody
    // wrote. Lookup ignores case here as well.
    const Case cases[] = {
        { R"({"AutoUpdate":{"type":"dword","value":0}})", 0, std::nullopt },
        { R"({"autoupdate":{"type":"dword","value":1}})", 1, std::nullopt },
        { R"({"AutoUpdate":{"type":"string","value":"0"}})", std::nullopt, QStringLiteral("0") },
        { R"({"AutoUpdate":{"type":"qword","value":0}})", std::nullopt, std::nullopt },
        { R"({"AutoUpdate":{"type":"dword","value":4294967296}})", std::nullopt, std::nullopt },
        { R"({"AutoUpdate":{"type":"dword","value":"0"}})", std::nullopt, std::nullopt },
        { R"({"AutoUpdate":0})", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        WriteFile(ValuesOf("SOFTWARE/Policies/Tavrin/Console"), c.file);
        EXPECT_EQ(registry.ReadDWord(policy, "AutoUpdate"), c.dword);
        EXPECT_EQ(registry.ReadString(policy, "AutoUpdate"), c.text);
    }
    WriteFile(ValuesOf("SOFTWARE/Policies/Tavrin/Console"), "{\"AutoUpdate\":");
    EXPECT_EQ(registry.OpenKey(policy), std::nullopt) << "a damaged file reads as missing";
    QFile::remove(ValuesOf("SOFTWARE/Policies/Tavrin/Console"));
    // An existing folder without a file is an empty key, not a missing one. The damaged file above
    // gives nullopt, so callers can tell the two apart.
    EXPECT_EQ(registry.OpenKey(policy), RegistryKey()) << "a key folder without values";
}

TEST_F(MachineRegistryTest, AWholeKeyIsReplacedAtOnceWithFixedModes)
{
    // This umask would take all rights from group and others: a folder created with 0755 would end
    // up as 0700. The modes expected below hold only if the registry sets them itself.
    mode_t old = ::umask(077);
    RegistryKey first;
    first.SetString("State", "Downloading");
    first.SetString("Detail", "old");
    registry.WriteKey(UpdaterKey, first);
    ::umask(old);

    RegistryKey second;
    second.SetString("State", "Ready");
    registry.WriteKey(UpdaterKey, second);
    EXPECT_EQ(registry.OpenKey(UpdaterKey), second) << "values not written again are gone";

    EXPECT_EQ(ModeOf(ValuesOf("SOFTWARE/Tavrin/Console/Updater")), 0644u);
    // The first write created these folders under the strict umask, and the second one found them
    // in place.
    for (const char* folder : { "", "/SOFTWARE", "/SOFTWARE/Tavrin", "/SOFTWARE/Tavrin/Console/Updater" })
        EXPECT_EQ(ModeOf(root + folder), 0755u) << folder;
    // Hidden files are listed too, so a temporary file left behind by either write would be found.
    EXPECT_EQ(QDir(root + "/SOFTWARE/Tavrin/Console/Updater").entryList(QDir::Files | QDir::Hidden),
              QStringList { "values.json" });
}

TEST_F(MachineRegistryTest, AReaderNeverSeesHalfOfAStatus)
{
    // The two keys differ in each of their values, so any mixture of them equals neither.
    RegistryKey a;
    a.SetString("State", "Ready");
    a.SetString("Version", "2.0.0");
    a.SetString("CheckedAt", "A");
    RegistryKey b;
    b.SetString("State", "Installing");
    b.SetString("Version", "2.0.1");
    b.SetString("CheckedAt", "B");
    // The key must exist before the reader starts, or an early read would count as missing.
    registry.WriteKey(UpdaterKey, a);

    std::atomic<bool> done = false;
    std::atomic<int> mixed = 0;
    std::atomic<int> missing = 0;
    // A missing key counts as an error as well: it would reveal a moment without a file, or a
    // half-written one that does not parse.
    std::thread reader([&] {
        while (!done) {
            auto key = registry.OpenKey(UpdaterKey);
            if (!key)
                ++missing;
            else if (*key != a && *key != b)
                ++mixed;
        }
    });
    for (int i = 0; i < 400; ++i)
        registry.WriteKey(UpdaterKey, i % 2 ? a : b);
    // Set after the last write, so the reader runs through all of them. The join comes before the
    // counters are checked.
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(missing, 0);
}

TEST_F(MachineRegistryTest, AStoreOthersCouldChangeIsRefused)
{
    RegistryKey key;
    key.SetString("Version", "2.0.0");
    registry.WriteKey(ConsoleKey, key);
    ASSERT_TRUE(registry.OpenKey(ConsoleKey));

    struct Case {
        const char* name;
        QString path;
        mode_t mode;
        bool folder;
    };
    // Write access for the group or for others is enough for a refusal, on the file, its folder or
    // any folder up to the root. The sticky bit in 01777 does not make the root acceptable.
    const Case cases[] = {
        { "file writable by others", ValuesOf("SOFTWARE/Tavrin/Console"), 0646, false },
        { "file writable by the group", ValuesOf("SOFTWARE/Tavrin/Console"), 0664, false },
        { "key folder writable by the group", root + "/SOFTWARE/Tavrin/Console", 0775, true },
        { "parent folder writable by others", root + "/SOFTWARE", 0777, true },
        { "root writable by others", root, 01777, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so a folder gets its old mode back at the end of its turn.
        mode_t before = ModeOf(c.path);
        Chmod(c.path, c.mode);
        EXPECT_EQ(registry.OpenKey(ConsoleKey), std::nullopt);
        EXPECT_EQ(registry.ReadString(ConsoleKey, "Version"), std::nullopt);
        // A bad folder refuses writes too, since whoever can write to it could swap the file
        // again. A bad file in a good folder is simply replaced.
        if (c.folder) {
            try {
                registry.WriteKey(ConsoleKey, key);
                ADD_FAILURE() << "written into a refused folder";
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::permission_denied);
            }
            Chmod(c.path, before);
        } else {
            // In a sound folder, a new write replaces the bad file with a sound one.
            registry.WriteKey(ConsoleKey, key);
            EXPECT_EQ(ModeOf(c.path), 0644u);
        }
        EXPECT_EQ(registry.OpenKey(ConsoleKey), key);
    }

    // The store belongs to another user than the one the registry trusts.
    MachineRegistry strict(root, ::geteuid() + 1);
    // Nothing on disk has changed; the owner alone makes the same store unreadable.
    EXPECT_EQ(strict.OpenKey(ConsoleKey), std::nullopt);

    // A key folder that is a link, even to a good one.
    QDir().mkpath(root + "/SOFTWARE/Other");
    // The link leads to the folder whose key was just read without trouble, so the refusal below
    // is due to the link itself.
    ASSERT_TRUE(QFile::link(root + "/SOFTWARE/Tavrin", root + "/SOFTWARE/Other/Tavrin"));
    EXPECT_EQ(registry.OpenKey("SOFTWARE\\Other\\Tavrin\\Console"), std::nullopt);

    // Giving a file to another user needs root, so this part is left out for a normal user. The
    // mode stays 0644; only the owner is wrong.
    if (::geteuid() == 0) {
        // A file planted by another user in a good folder.
        ASSERT_EQ(::chown(QFile::encodeName(ValuesOf("SOFTWARE/Tavrin/Console")).constData(), 65534, 65534), 0);
        EXPECT_EQ(registry.OpenKey(ConsoleKey), std::nullopt);
    }
}

TEST_F(MachineRegistryTest, KeyPathsStayInsideTheRoot)
{
    // Empty parts, dots and forward slashes are refused before the disk is used. They raise an
    // argument error and do not read as a missing key, so a wrong path in the program is not
    // mistaken for an absent setting.
    for (const char* bad : { "", "SOFTWARE\\..\\etc", "SOFTWARE\\\\Tavrin", "SOFTWARE/../x", "." })
        EXPECT_EQ(ArgumentErrorOf([&] { registry.OpenKey(QString::fromUtf8(bad)); }), "keyPath") << bad;
    EXPECT_EQ(ArgumentErrorOf([&] { registry.WriteKey("..", {}); }), "keyPath");
}

namespace {

class CheckRequestEventTest : public ::testing::Test {
protected:
    // QTemporaryDir creates its folder with mode 0700. Other users need to pass through it to
    // reach the socket, as the last test does.
    void SetUp() override { Chmod(dir.path(), 0755); }
    QTemporaryDir dir;
    QString folder = dir.path() + "/run";
};

} // namespace

TEST_F(CheckRequestEventTest, PendingRequestsCountAsOne)
{
    CheckRequestEvent event(folder, ::geteuid());
    EXPECT_EQ(ModeOf(folder), 0755u);
    // On Linux, sending to a Unix socket needs write permission on its file. 0622 grants that to
    // everyone but lets only the owner read.
    EXPECT_EQ(ModeOf(event.Path()), 0622u);
    EXPECT_EQ(event.Path(), folder + "/console-updater-check");

    // A wait that runs out returns false; it does not throw.
    EXPECT_FALSE(OstrelTest::Run(event.WaitAsync(30ms, {}))) << "nothing pending";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(CheckRequestEvent::Signal(event.Path()));
    EXPECT_TRUE(OstrelTest::Run(event.WaitAsync(10s, {})));
    EXPECT_FALSE(OstrelTest::Run(event.WaitAsync(30ms, {}))) << "the three were taken together";

    // More requests than the socket queues still leave one pending.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(CheckRequestEvent::Signal(event.Path()));
    // Signal reports success even when the queue is full, because a request is then pending
    // anyway. One wait empties the queue, so the next finds nothing.
    EXPECT_TRUE(OstrelTest::Run(event.WaitAsync(10s, {})));
    EXPECT_FALSE(OstrelTest::Run(event.WaitAsync(30ms, {})));
}

TEST_F(CheckRequestEventTest, ARequestDuringAWaitEndsIt)
{
    CheckRequestEvent event(folder, ::geteuid());
    const QString path = event.Path();
    QTimer::singleShot(20, [path] { CheckRequestEvent::Signal(path); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(OstrelTest::Run(event.WaitAsync(60s, {})));
    // Well below the 60 seconds of the wait, so it was the request that ended it and not the time
    // limit.
    EXPECT_LT(elapsed.elapsed(), 30000);

    CancellationTokenSource cancel;
    QTimer::singleShot(20, [&] { cancel.Cancel(); });
    EXPECT_THROW(OstrelTest::Run(event.WaitAsync(60s, cancel.Token())), OperationCanceled);
    // A request sent meanwhile is not lost to the cancelled wait.
    EXPECT_TRUE(CheckRequestEvent::Signal(path));
    EXPECT_TRUE(OstrelTest::Run(event.WaitAsync(10s, {})));
}

TEST_F(CheckRequestEventTest, OneReceiverAtATime)
{
    {
        // The block ends the first receiver's life before the check that its socket file is gone.
        CheckRequestEvent first(folder, ::geteuid());
        try {
            CheckRequestEvent second(folder, ::geteuid());
            ADD_FAILURE() << "a second receiver bound the socket";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::device_or_resource_busy);
        }
        // The first still gets its requests.
        EXPECT_TRUE(CheckRequestEvent::Signal(first.Path()));
        // Proves that the failed second receiver did not remove or replace the socket file of the
        // first.
        EXPECT_TRUE(OstrelTest::Run(first.WaitAsync(10s, {})));
    }
    EXPECT_FALSE(QFile::exists(folder + "/console-updater-check"));
    // A socket left by a crashed run is replaced.
    WriteFile(folder + "/console-updater-check", "stale");
    // Nobody receives on the leftover file, so it is replaced. A live receiver, as in the block
    // above, leads to the busy error instead.
    CheckRequestEvent again(folder, ::geteuid());
    EXPECT_TRUE(CheckRequestEvent::Signal(again.Path()));
    EXPECT_TRUE(OstrelTest::Run(again.WaitAsync(10s, {})));
}

TEST_F(CheckRequestEventTest, ASharedOrForeignFolderIsRefused)
{
    QDir().mkpath(folder);
    Chmod(folder, 0777);
    EXPECT_THROW(CheckRequestEvent(folder, ::geteuid()), std::system_error);
    Chmod(folder, 0755);
    // The mode is good again, so this refusal comes from the owner alone.
    EXPECT_THROW(CheckRequestEvent(folder, ::geteuid() + 1), std::system_error);
    // The folder is checked before the socket is created, so a refusal leaves nothing behind.
    EXPECT_FALSE(QFile::exists(folder + "/console-updater-check"));
}

TEST_F(CheckRequestEventTest, TheConsoleNeverCreatesTheSocket)
{
    // Without a receiver the request is dropped and the caller is told so; it is not kept for a
    // receiver that starts later.
    EXPECT_FALSE(CheckRequestEvent::Signal(folder + "/console-updater-check"));
    EXPECT_FALSE(QFile::exists(folder + "/console-updater-check"));
    // A socket address on Linux holds 108 bytes of path. A longer one returns false and is neither
    // cut short nor thrown as an error.
    EXPECT_FALSE(CheckRequestEvent::Signal(QString(200, u'x')));
}

TEST_F(CheckRequestEventTest, AnyUserMaySignal)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    CheckRequestEvent event(folder, 0);
    // The path and address are prepared before the fork, since the child must not allocate memory.
    QByteArray path = QFile::encodeName(event.Path());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // The child only makes system calls: other threads may hold locks.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group. Exit code 2 keeps a failure here apart from a refused send, which
        // gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // The child ends through _exit, so no destructor runs in it and the parent's socket file
        // stays in place.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        char request = 1;
        ::_exit(::sendto(fd, &request, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child has already ended, so its request was queued in the socket and outlived its
    // sender.
    EXPECT_TRUE(OstrelTest::Run(event.WaitAsync(10s, {})));
}
