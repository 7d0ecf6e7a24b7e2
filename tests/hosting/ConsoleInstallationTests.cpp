/*
 * Checks how a console recognises the machine-wide install, reads the status its updater publishes
 * and asks that updater for a check. The first tests need no store: they cover folder comparison,
 * time parsing and the two readings of a status, as a number from Classify and as the answer to a
 * request from Interpret. The fixture tests write a registry store or bind a socket, then query it
 * through ConsoleInstallation and ManagedUpdateCheck. Where permissions matter, a call first
 * succeeds, then one mode or owner is changed and the same call must give nothing.
 */
#include "HostingFixture.h"

#include "App/Ostrel.App.Core/Hosting/ManagedUpdateCheck.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace Ostrel::App::Core;
using namespace std::chrono_literals;

namespace {

// Qt writes a local time in ISO form without its offset. Converting to a fixed offset first makes
// the text name one instant.
QString RoundTrip(const QDateTime& time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

TEST(FolderComparison, Table)
{
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // Case, outer blanks and trailing separators don't count, and both kinds of slash work. "BC"
    // and "consoles" only begin like the folder, so they are outside. The folder's own path is
    // outside when written bare, as in "C:\A\B", but "/opt/x/" with its separator counts as inside
    // "/opt/x". An empty path or a blank folder matches nothing.
    const Case cases[] = {
        { "C:\\A\\B\\x.exe", "C:\\A\\B\\", true },
        { "C:\\A\\B\\x.exe", "C:\\a\\b", true },
        { "C:\\A\\BC\\x.exe", "C:\\A\\B", false },
        { "C:\\A\\B", "C:\\A\\B", false },
        { "/opt/tavrin/console/Ostrel.App", "/opt/Tavrin/Console/", true },
        { "/opt/tavrin/consoles/Ostrel.App", "/opt/tavrin/console", false },
        { "  /opt/x/Ostrel.App ", " /opt/x// ", true },
        { "/opt/x/", "/opt/x", true },
        { "", "/opt", false },
        { "/opt/x", "   ", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleInstallation::IsInFolder(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.inside)
            << c.path << " in " << c.folder;

    EXPECT_TRUE(ConsoleInstallation::IsSameFolder(QStringLiteral("/opt/Tavrin/"), QStringLiteral(" /opt/tavrin ")));
    EXPECT_TRUE(ConsoleInstallation::IsSameFolder(QStringLiteral("C:\\A\\B\\"), QStringLiteral("c:\\a\\b")));
    EXPECT_FALSE(ConsoleInstallation::IsSameFolder(QStringLiteral("/opt/tavrin"), QStringLiteral("/opt")));
    // Two empty or blank folders are not the same folder; otherwise an unset value would match
    // another unset one.
    EXPECT_FALSE(ConsoleInstallation::IsSameFolder(QString(), QString()));
    EXPECT_FALSE(ConsoleInstallation::IsSameFolder(QStringLiteral(" "), QStringLiteral(" ")));
}

TEST(CheckedAt, RoundTripFormAndUnreadable)
{
    // Seven fraction digits are cut to milliseconds, so .1234567 becomes 123. The written offset
    // is kept, and 10:20:30 at +02:00 is 08:20:30 UTC.
    const auto parsed = ConsoleInstallation::ParseCheckedAt(QStringLiteral("2024-05-01T10:20:30.1234567+02:00"));
    EXPECT_EQ(parsed.offsetFromUtc(), 7200);
    EXPECT_EQ(parsed.toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 20, 30, 123), Qt::UTC));
    EXPECT_EQ(ConsoleInstallation::ParseCheckedAt(QStringLiteral("2024-05-01T10:20:30Z")).toUTC(),
        QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    // A single digit is a tenth, so .5 is 500 ms. At -05:30 the offset is added to reach UTC:
    // 10:20 becomes 15:50.
    EXPECT_EQ(ConsoleInstallation::ParseCheckedAt(QStringLiteral("2024-05-01T10:20:30.5-05:30")).toUTC(),
        QDateTime(QDate(2024, 5, 1), QTime(15, 50, 30, 500), Qt::UTC));

    // Unreadable text gives this fixed time in year 1, not an invalid QDateTime. Callers can
    // compare it like any other, and it is too old to pass for fresh.
    const QDateTime zero = ConsoleInstallation::ZeroDateTime();
    EXPECT_EQ(zero.date(), QDate(1, 1, 1));
    EXPECT_EQ(zero.offsetFromUtc(), 0);
    // Among these are a date without a time, month 13, eight fraction digits, hour 25 and an
    // offset of 15 hours.
    for (const char* text : { "", "yesterday", "2024-05-01", "2024-13-01T10:20:30Z", "2024-05-01T10:20:30.12345678Z",
             "2024-05-01T25:00:00Z", "2024-05-01T10:20:30+15:00" })
        EXPECT_EQ(ConsoleInstallation::ParseCheckedAt(QString::fromUtf8(text)), zero) << text;
    EXPECT_EQ(ConsoleInstallation::ParseCheckedAt(std::nullopt), zero);
}

TEST(Classify, StatesAndVersions)
{
    const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    // Without a time the status is stamped now, so the rows that give none depend on state and
    // version alone.
    auto status = [&](const char* state, std::optional<QString> version, QDateTime at = {}) {
        return std::optional<ManagedUpdateStatus>(
            ManagedUpdateStatus { QString::fromUtf8(state), version, at.isValid() ? at : now });
    };
    const QString own = QStringLiteral("2.1.0");
    const QString newer = QStringLiteral("2.2.0");
    // No status gives 0, as does any state or version that calls for nothing. With a newer
    // version, "Ready" gives 1, "Disabled" 2 and "Failed" 3.
    EXPECT_EQ(ConsoleInstallation::Classify(std::nullopt, own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Ready", newer), own, now), 1);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Disabled", newer), own, now), 2);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Failed", newer), own, now), 3);
    EXPECT_EQ(ConsoleInstallation::Classify(status("UpToDate", newer), own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Downloading", newer), own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Error", newer), own, now), 0);
    // State names are matched with their case, so "ready" is an unknown state.
    EXPECT_EQ(ConsoleInstallation::Classify(status("ready", newer), own, now), 0);
    // These three states need a version above the console's own: an equal, empty or absent one
    // gives 0, and so does an older one such as 2.0.9 against 2.1.0.
    EXPECT_EQ(ConsoleInstallation::Classify(status("Ready", own), own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Ready", QString()), own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Ready", std::nullopt), own, now), 0);
    // A suffix doesn't make the version unreadable: 2.2.0-beta+abc still counts as newer than
    // 2.1.0.
    EXPECT_EQ(ConsoleInstallation::Classify(status("Ready", QStringLiteral("2.2.0-beta+abc")), own, now), 1);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Failed", QStringLiteral("2.0.9")), own, now), 0);

    // "Installing" needs no newer version, only a fresh time.
    EXPECT_EQ(ConsoleInstallation::Classify(status("Installing", own, now.addSecs(-14 * 60)), own, now), 4);
    // The age limit lies between the 14 minutes accepted above and the 16 refused here. Only age
    // is limited: a time one hour ahead still gives 4.
    EXPECT_EQ(ConsoleInstallation::Classify(status("Installing", std::nullopt, now.addSecs(-16 * 60)), own, now), 0);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Installing", std::nullopt, now.addSecs(3600)), own, now), 4);
    // The time that stands for unreadable text is far past the limit, so a broken time can't keep
    // a console in the installing state.
    EXPECT_EQ(ConsoleInstallation::Classify(
                  status("Installing", std::nullopt, ConsoleInstallation::ZeroDateTime()), own, now),
        0);
    // Instants, not wall clocks: 14 minutes ago written at another offset.
    const QDateTime elsewhere = now.addSecs(-14 * 60).toOffsetFromUtc(-8 * 3600);
    EXPECT_EQ(ConsoleInstallation::Classify(status("Installing", std::nullopt, elsewhere), own, now), 4);
}

TEST(Interpret, AnswerWindowAndStates)
{
    const QDateTime requested(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    const QString own = QStringLiteral("2.1.0");
    // Builds a status stamped ms milliseconds after the request; a negative value puts it before.
    auto at = [&](int ms, const char* state, std::optional<QString> version = QStringLiteral("2.2.0")) {
        return ManagedUpdateCheck::Interpret(
            ManagedUpdateStatus { QString::fromUtf8(state), version, requested.addMSecs(ms) }, requested, own);
    };
    EXPECT_EQ(ManagedUpdateCheck::Interpret(std::nullopt, requested, own),
        (ManagedCheck { ManagedCheckResult::Waiting, std::nullopt }));
    // A stamp slightly before the request still counts as its answer: 500 ms and exactly 1000 ms
    // early are accepted. At 2000 ms early the status belongs to an earlier check, so the result
    // is Waiting and its version is dropped.
    EXPECT_EQ(at(-500, "UpToDate"), (ManagedCheck { ManagedCheckResult::UpToDate, QStringLiteral("2.2.0") }));
    EXPECT_EQ(at(-2000, "UpToDate"), (ManagedCheck { ManagedCheckResult::Waiting, std::nullopt }));
    EXPECT_EQ(at(-1000, "Downloading").Result, ManagedCheckResult::Downloading);

    struct Case {
        const char* state;
        std::optional<QString> version;
        ManagedCheckResult result;
    };
    // "Ready" with a version that isn't newer means UpToDate. "Installing", unknown states and the
    // wrongly cased "error" leave the request waiting.
    const Case cases[] = {
        { "Ready", QStringLiteral("2.2.0"), ManagedCheckResult::Ready },
        { "Ready", own, ManagedCheckResult::UpToDate },
        { "Ready", QString(), ManagedCheckResult::UpToDate },
        { "Disabled", QStringLiteral("2.2.0"), ManagedCheckResult::ByAdministrator },
        { "Failed", QStringLiteral("2.2.0"), ManagedCheckResult::Failed },
        { "Error", QString(), ManagedCheckResult::Error },
        { "Installing", QStringLiteral("2.2.0"), ManagedCheckResult::Waiting },
        { "Something", std::nullopt, ManagedCheckResult::Waiting },
        { "error", std::nullopt, ManagedCheckResult::Waiting },
    };
    for (const auto& c : cases) {
        const auto check = at(100, c.state, c.version);
        EXPECT_EQ(check.Result, c.result) << c.state;
        // A status inside the window passes its version on unchanged, even when the result is
        // Waiting.
        EXPECT_EQ(check.Version, c.version) << c.state;
    }
}

class ConsoleInstallationStore : public HostingFixture { };

TEST_F(ConsoleInstallationStore, DetectsTheMachineWideFolder)
{
    EXPECT_FALSE(ConsoleInstallation::Detect());

    SetInstallFolder(MachineFolder());
    EXPECT_TRUE(ConsoleInstallation::Detect());
    // A trailing separator or another case still names the same folder.
    SetInstallFolder(MachineFolder() + QStringLiteral("/"));
    EXPECT_TRUE(ConsoleInstallation::Detect());
    SetInstallFolder(MachineFolder().toUpper());
    EXPECT_TRUE(ConsoleInstallation::Detect());
    SetInstallFolder(Path(QStringLiteral("Machine")));
    EXPECT_FALSE(ConsoleInstallation::Detect());

    // A number under the folder's name is not a folder, so it counts as not installed.
    Ostrel::Platform::RegistryKey numeric;
    numeric.SetDWord(QStringLiteral("InstallFolder"), 1);
    Registry().WriteKey(ConsoleInstallation::ConsoleKey, numeric);
    EXPECT_FALSE(ConsoleInstallation::Detect());
}

TEST_F(ConsoleInstallationStore, IsMachineWideIsKeptForTheProcess)
{
    SetInstallFolder(MachineFolder());
    EXPECT_TRUE(ConsoleInstallation::IsMachineWide());
    // The first answer of IsMachineWide holds although the store changes, while Detect reads the
    // store again. Tests that alter the store midway therefore ask Detect.
    SetInstallFolder(Path(QStringLiteral("elsewhere")));
    EXPECT_TRUE(ConsoleInstallation::IsMachineWide());
    EXPECT_FALSE(ConsoleInstallation::Detect());
}

TEST_F(ConsoleInstallationStore, MachineWideExecutableOnlyWhenTheFileExists)
{
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
    // The folder is valid once blanks and the separator are removed, but it holds no program yet,
    // so there is no result.
    SetInstallFolder(QStringLiteral("  ") + MachineFolder() + QStringLiteral("/  "));
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);

    // An empty file will do: neither its content nor an execute permission is looked at here. The
    // path returned below is free of the blanks and the extra separator.
    QFile program(MachineFolder() + QStringLiteral("/Ostrel.App"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), MachineFolder() + QStringLiteral("/Ostrel.App"));

    SetInstallFolder(QStringLiteral("   "));
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
    // A relative folder is refused, so the result can't depend on the current directory.
    SetInstallFolder(QStringLiteral("Machine/Console"));
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
    SetInstallFolder(Path(QStringLiteral("Machine")));
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
}

TEST_F(ConsoleInstallationStore, ReadsThePublishedStatus)
{
    SetInstallFolder(MachineFolder());
    // The install is registered, but no updater has published anything yet.
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(), std::nullopt);

    SetUpdater(QStringLiteral("Ready"), QStringLiteral("3.0.1"), QStringLiteral("2025-03-01T12:00:00.0000000+01:00"));
    const auto status = ConsoleInstallation::ReadUpdaterStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->State, u"Ready");
    EXPECT_EQ(status->Version, QStringLiteral("3.0.1"));
    // 12:00 at +01:00 is 11:00 UTC, and the offset of 3600 seconds is kept with the time.
    EXPECT_EQ(status->CheckedAt.toUTC(), QDateTime(QDate(2025, 3, 1), QTime(11, 0), Qt::UTC));
    EXPECT_EQ(status->CheckedAt.offsetFromUtc(), 3600);

    // Only the state is required: a missing version stays empty and an unreadable time becomes the
    // zero time.
    SetUpdater(QStringLiteral("Error"), std::nullopt, QStringLiteral("not a time"));
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(),
        (ManagedUpdateStatus { QStringLiteral("Error"), std::nullopt, ConsoleInstallation::ZeroDateTime() }));

    // A state that isn't text makes the whole status absent.
    Ostrel::Platform::RegistryKey noState;
    noState.SetDWord(QStringLiteral("State"), 2);
    Registry().WriteKey(ConsoleInstallation::UpdaterKey, noState);
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(), std::nullopt);
}

TEST_F(ConsoleInstallationStore, PerUserCopyNeverReadsTheStatus)
{
    SetInstallFolder(MachineFolder());
    // The status is complete and current, so only the folder this copy runs from can explain the
    // missing result.
    SetUpdater(QStringLiteral("Installing"), QStringLiteral("3.0.1"), RoundTrip(QDateTime::currentDateTimeUtc()));
    // Comes before the first call of IsMachineWide, whose answer is then kept.
    Use(Path(QStringLiteral("home/.local/share/TavrinConsole/app-1.0.0")));
    EXPECT_FALSE(ConsoleInstallation::IsMachineWide());
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(), std::nullopt);
}

// On Windows only administrators may write these keys: a store that another
// user could have written must not make consoles start a program of theirs.
TEST_F(ConsoleInstallationStore, RefusesAStoreOthersCouldWrite)
{
    SetInstallFolder(MachineFolder());
    SetUpdater(QStringLiteral("Ready"), QStringLiteral("99.0.0"), RoundTrip(QDateTime::currentDateTimeUtc()));
    QFile program(MachineFolder() + QStringLiteral("/Ostrel.App"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    // Everything works before any permission changes, so each later refusal is due to the change
    // just made.
    ASSERT_TRUE(ConsoleInstallation::Detect());
    ASSERT_TRUE(ConsoleInstallation::MachineWideExecutable());
    ASSERT_TRUE(ConsoleInstallation::ReadUpdaterStatus());

    const QByteArray consoleFolder = QFile::encodeName(RegistryRoot() + QStringLiteral("/SOFTWARE/Tavrin/Console"));
    const QByteArray updaterFile
        = QFile::encodeName(RegistryRoot() + QStringLiteral("/SOFTWARE/Tavrin/Console/Updater/values.json"));

    // Write permission for others on the values file alone is enough to refuse the status; with
    // the mode restored it is readable again.
    ASSERT_EQ(::chmod(updaterFile.constData(), 0666), 0);
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(), std::nullopt);
    ASSERT_EQ(::chmod(updaterFile.constData(), 0644), 0);
    EXPECT_TRUE(ConsoleInstallation::ReadUpdaterStatus());

    // Group write on the folder is enough: whoever may write a folder can replace the files in it,
    // whatever their own modes are.
    ASSERT_EQ(::chmod(consoleFolder.constData(), 0775), 0);
    EXPECT_FALSE(ConsoleInstallation::Detect());
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
    ASSERT_EQ(::chmod(consoleFolder.constData(), 0755), 0);
    EXPECT_TRUE(ConsoleInstallation::Detect());

    // The skip ends the test here, so the checks that work without root have to come before it.
    if (::getuid() != 0)
        GTEST_SKIP() << "changing an owner needs root";
    const QByteArray consoleFile = consoleFolder + "/values.json";
    // The mode still looks right, but an owner can rewrite his file at will. The owners aren't put
    // back, which is why these checks come last.
    ASSERT_EQ(::chown(consoleFile.constData(), 4321, 4321), 0);
    EXPECT_FALSE(ConsoleInstallation::Detect());
    EXPECT_EQ(ConsoleInstallation::MachineWideExecutable(), std::nullopt);
    ASSERT_EQ(::chown(updaterFile.constData(), 4321, 4321), 0);
    EXPECT_EQ(ConsoleInstallation::ReadUpdaterStatus(), std::nullopt);
}

class CheckRequest : public HostingFixture {
protected:
    // A datagram socket bound where the updater would bind it.
    int Bind(const QString& path)
    {
        // The caller owns the returned descriptor and closes it. Closing doesn't delete the socket
        // file.
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path has to be shorter than sun_path. The zeroed struct supplies the terminating
        // null.
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // The chmod below gives others write permission, which sending to a Unix socket needs.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::chmod(name.constData(), 0622);
        return fd;
    }
    // Doesn't block: false means that no byte is queued. A datagram that was read is gone, so each
    // true accounts for one request.
    bool Received(int fd)
    {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1;
    }
};

TEST_F(CheckRequest, SignalsABoundSocketOnly)
{
    const QString path = ConsoleInstallation::Environment().CheckSocketPath;
    // Nothing is bound yet, so there is no socket file to send to.
    EXPECT_FALSE(ManagedUpdateCheck::Request());

    const int fd = Bind(path);
    EXPECT_TRUE(ManagedUpdateCheck::Request());
    EXPECT_TRUE(Received(fd));
    ::close(fd);
    // A socket file nobody listens on any longer.
    EXPECT_FALSE(ManagedUpdateCheck::Request());
}

TEST_F(CheckRequest, RefusesASocketOthersCouldHavePlaced)
{
    const QString path = ConsoleInstallation::Environment().CheckSocketPath;
    const QByteArray folder = QFile::encodeName(RunFolder());
    // The same socket stays bound through the folder checks, so the listener can't be the reason
    // for a refusal.
    const int fd = Bind(path);
    ASSERT_TRUE(ManagedUpdateCheck::Request());
    ASSERT_TRUE(Received(fd));

    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    EXPECT_FALSE(ManagedUpdateCheck::Request());
    // The refusal must come before sending: a false result alone wouldn't show that nothing went
    // out.
    EXPECT_FALSE(Received(fd));
    // With the mode restored the next request goes through, so a refusal isn't remembered.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    EXPECT_TRUE(ManagedUpdateCheck::Request());
    EXPECT_TRUE(Received(fd));
    ::close(fd);

    // Not a socket: a file in its place.
    QFile::remove(path);
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(ManagedUpdateCheck::Request());

    if (::getuid() != 0)
        GTEST_SKIP() << "changing an owner needs root";
    // bind fails on a path that exists, so the plain file has to go first.
    QFile::remove(path);
    const int again = Bind(path);
    // The socket is good and the folder's mode is strict again; only the folder's owner is
    // foreign, and he could swap the socket.
    ASSERT_EQ(::chown(folder.constData(), 4321, 4321), 0);
    EXPECT_FALSE(ManagedUpdateCheck::Request());
    EXPECT_FALSE(Received(again));
    ::close(again);
}
