/*
 * Checks that what the development server keeps in its state folder is there again for the next
 * server started on it: accounts, tokens, keys, devices, tabs, access rules and demo data. The
 * tests build up state through the server's interfaces, call Restart, which replaces the server
 * but keeps the folder, and compare the answers before and after. Requests follow m_port, which
 * Restart sets anew. Two further tests look at the folder itself: its permissions and files, and
 * the kinds of folder and file that are refused with a reason.
 */
#include "DevServerFixture.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace DevServerTests;

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a stray one would fail a comparison with
// 0700. If the call fails, the test is marked as failed and the result is 0.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A server on a state folder that can be stopped and started again on it.
class StateTest : public DevServerFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // Neither of the two levels below the temporary folder exists yet, so the first start also
        // has to create the parent.
        m_folder = m_temp.filePath(QStringLiteral("cache/ostrel-devserver"));
        Restart();
    }

    void Restart()
    {
        // The old server must be gone before the new one is built. The assignment below alone
        // would construct the new server while the old one still lived on the same folder.
        m_server.reset();
        m_server = std::make_unique<DevServer::Server>(MakeOptions());
        // The state is taken up before listening, so no request can reach a server that does not
        // know its accounts yet.
        const auto error = m_server->UseStateFolder(m_folder);
        ASSERT_FALSE(error) << error->toStdString();
        // Port 0 lets the system pick a free port, which may differ after each restart, so the
        // number is stored for the requests that follow.
        m_port = m_server->Listen(0);
        ASSERT_NE(m_port, 0);
    }

    QString ElevationKey(const QString& token)
    {
        Json spec;
        spec["technician"] = "tech@example.test";
        spec["status"] = "agent_connected";
        spec["agent"] = Json::object();
        const Json request = Control("POST", QStringLiteral("support-requests"), spec);
        const HttpAnswer answer = Send("GET", QStringLiteral("/api/app/v1/support-requests/%1/elevation/key")
            .arg(QString::fromStdString(request["id"].get<std::string>())), std::nullopt, token);
        EXPECT_EQ(answer.Status, 200) << answer.Body.toStdString();
        // A missing key becomes an empty string, and two of those would compare equal; callers
        // have to rule that out once.
        return QString::fromStdString(answer.Parsed().value("publicKey", std::string()));
    }

    // Belongs to the test and not to a server, so its content survives each Restart.
    QTemporaryDir m_temp;
    QString m_folder;
};

// Goes through three restarts: the first is for the tokens and keys, the second for the refresh
// token's rotation and the second factors, the third for the recovery code that was used up in
// between.
TEST_F(StateTest, SignInsAccountsAndKeysOutliveARestart)
{
    Json spec;
    spec["authenticator"] = true;
    // Two codes, so that one can be spent and the other can show that the rest stay valid.
    spec["recoveryCodes"] = Json::array({ "11111-22222", "33333-44444" });
    spec["preferredLanguage"] = "it";
    AddAccount(QStringLiteral("tech@example.test"), spec);
    const QString code = QString::fromStdString(Control("GET", QStringLiteral("totp?technician=tech@example.test"))["code"].get<std::string>());
    Json second;
    // The account has an authenticator, so the password alone is not enough and the current code
    // is fetched from the control interface first.
    second["twoFactorCode"] = Str(code);
    second["rememberMe"] = true;
    const Json tokens = SignIn(QStringLiteral("tech@example.test"), QStringLiteral("password"), second);
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    const QString refresh = QString::fromStdString(tokens["refreshToken"].get<std::string>());
    // Kept in local values because the server they come from is destroyed by Restart.
    const QByteArray connectorKey = m_server->Connector().PublicKey();
    const QUuid connectorId = m_server->Connector().Id();
    const QString elevationKey = ElevationKey(access);
    ASSERT_FALSE(elevationKey.isEmpty());

    Restart();

    EXPECT_EQ(m_server->Connector().PublicKey(), connectorKey);
    EXPECT_EQ(m_server->Connector().Id(), connectorId);
    // The access token the console holds still works, and so does its refresh token.
    const HttpAnswer team = Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, access);
    ASSERT_EQ(team.Status, 200) << team.Body.toStdString();
    EXPECT_EQ(team.Parsed()["members"][0]["email"], "tech@example.test");
    // This asks for a new support request on the new server, so only a key that was stored can
    // match.
    EXPECT_EQ(ElevationKey(access), elevationKey);
    // The same body is sent again after the next restart, when its token is the one already
    // exchanged.
    Json body;
    body["refreshToken"] = Str(refresh);
    const HttpAnswer refreshed = Send("POST", QStringLiteral("/api/app/v1/auth/refresh"), body);
    ASSERT_EQ(refreshed.Status, 200) << refreshed.Body.toStdString();
    // The language was set only when the account was created, so it shows that the account's
    // settings were stored along with its tokens.
    EXPECT_EQ(refreshed.Parsed()["user"]["preferredLanguage"], "it");
    const QString newRefresh = QString::fromStdString(refreshed.Parsed()["refreshToken"].get<std::string>());

    Restart();

    // The rotation was kept: the old refresh token is spent, the new one works.
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/refresh"), body).Status, 401);
    body["refreshToken"] = Str(newRefresh);
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/refresh"), body).Status, 200);
    // The second factors came along: the authenticator (a code of a moment ago is
    // still in its window) and the recovery codes, of which a used one stays used.
    const QString laterCode = QString::fromStdString(Control("GET", QStringLiteral("totp?technician=tech@example.test"))["code"].get<std::string>());
    Json again;
    again["twoFactorCode"] = Str(laterCode);
    SignIn(QStringLiteral("tech@example.test"), QStringLiteral("password"), again);
    Json recovery;
    recovery["recoveryCode"] = "11111-22222";
    SignIn(QStringLiteral("tech@example.test"), QStringLiteral("password"), recovery);
    Restart();
    // Built by hand instead of through SignIn because a refusal is expected. The server that saw
    // the code being used is gone, so only the stored state can refuse it.
    Json login = recovery;
    login["email"] = "tech@example.test";
    login["password"] = "password";
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/login"), login).Status, 401);
    // Same address and password with the unused code: its success shows that the refusal before
    // was about the code and nothing else.
    login["recoveryCode"] = "33333-44444";
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/login"), login).Status, 200);
}

// Signing out has to hold after a restart, and seeding again has to find the demo accounts instead
// of adding them a second time.
TEST_F(StateTest, SignOutAndDemoSeedingAreKept)
{
    m_server->SeedDemo(QStringLiteral("first"));
    const Json tokens = SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("first"));
    const auto id = tokens["user"]["id"];
    const QString firstToken = QString::fromStdString(tokens["accessToken"].get<std::string>());
    // Counted instead of written as a fixed number, so the test does not depend on how many demo
    // accounts there are.
    const size_t seeded
        = Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, firstToken).Parsed()["members"].size();
    Json body;
    // Used for the sign-out here and for the refresh after the restart, which must fail for
    // exactly this token.
    body["refreshToken"] = tokens["refreshToken"];
    ASSERT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/logout"), body).Status, 204);

    Restart();
    // A different password from the first run, so the sign-in below can only succeed if seeding
    // updated the stored account.
    m_server->SeedDemo(QStringLiteral("second"));

    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/refresh"), body).Status, 401);
    // The demo technician is the same account, with this run's password.
    const Json again = SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("second"));
    EXPECT_EQ(again["user"]["id"], id);
    const Json team = Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt,
        QString::fromStdString(again["accessToken"].get<std::string>())).Parsed();
    EXPECT_EQ(team["members"].size(), seeded); // no second copy of the demo accounts
}

// Sets up a device, a group, a grant, the intake group, the restricted mode and a personal tab,
// then compares whole answers from before and after the restart. Comparing whole objects means
// that a field lost in storing is noticed without being named here.
TEST_F(StateTest, DevicesTabsAndAccessOutliveARestart)
{
    Json admin;
    admin["role"] = "OrganizationAdmin";
    admin["canEditDeviceAccess"] = true;
    AddAccount(QStringLiteral("admin@example.test"), admin);
    const std::string techId = AddAccount(QStringLiteral("tech@example.test"))["id"].get<std::string>();
    const auto token = [this](const char* email) {
        return QString::fromStdString(SignIn(QString::fromLatin1(email))["accessToken"].get<std::string>());
    };
    const QString adminToken = token("admin@example.test");
    const QString techToken = token("tech@example.test");
    const auto call = [this](const QByteArray& method, const QString& path, const QString& token,
                          const std::optional<Json>& body = std::nullopt) {
        return Send(method, QStringLiteral("/api/app/v1/") + path, body, token);
    };
    // Fills the optional fields too, among them a failed update with its code, text and arguments,
    // so that the comparison of the whole device covers them.
    Json spec;
    spec["technician"] = "admin@example.test";
    spec["name"] = "Kept";
    spec["enroller"] = "admin@example.test";
    spec["network"] = "10.1.0.0/24";
    spec["availableVersion"] = "3.0.0";
    spec["updateStatus"] = "failed";
    spec["updateDetailCode"] = "update_install_error";
    spec["updateDetail"] = "installation not possible (5)";
    spec["updateDetailArgs"] = Json::array({ "5" });
    const Json device = Control("POST", QStringLiteral("devices"), spec);
    const std::string deviceId = device["id"].get<std::string>();
    Json group;
    group["name"] = "Kept group";
    const std::string groupId
        = call("POST", QStringLiteral("device-access/groups"), adminToken, group).Parsed()["id"].get<std::string>();
    Json grant;
    // The grant names the technician, and it has to be there before the mode is switched: in
    // restricted mode it is what lets the technician see the device after the restart.
    grant["groupIds"] = Json::array({ groupId });
    grant["grantedUserIds"] = Json::array({ techId });
    ASSERT_EQ(
        call("PUT", QStringLiteral("device-access/devices/") + QString::fromStdString(deviceId), adminToken, grant)
            .Status,
        200);
    Json intake;
    intake["groupId"] = groupId;
    ASSERT_EQ(call("PUT", QStringLiteral("device-access/intake-group"), adminToken, intake).Status, 204);
    Json mode;
    mode["restricted"] = true;
    ASSERT_EQ(call("PUT", QStringLiteral("device-access/mode"), adminToken, mode).Status, 200);
    Json tab;
    tab["name"] = "Kept tab";
    // Tabs belong to the signed-in account, so the technician's token creates, fills and reads
    // this one.
    const QString tabPath = QStringLiteral("me/device-tabs/")
        + QString::fromStdString(
            call("POST", QStringLiteral("me/device-tabs"), techToken, tab).Parsed()["id"].get<std::string>());
    ASSERT_EQ(
        call("PUT", tabPath + QStringLiteral("/devices/") + QString::fromStdString(deviceId), techToken).Status, 204);
    // Both answers are recorded once everything is set up, as late as possible before the restart,
    // so they hold the final state.
    const Json policy = call("GET", QStringLiteral("device-access"), adminToken).Parsed();
    const Json tabs = call("GET", QStringLiteral("me/device-tabs"), techToken).Parsed();

    Restart();

    const Json devices = call("GET", QStringLiteral("devices"), techToken).Parsed();
    ASSERT_EQ(devices.size(), 1u); // seen through the grant, in the restricted mode
    // The control interface's answer from creation is held against the technician's list entry, so
    // both have to describe the device alike.
    EXPECT_EQ(devices[0], device);
    EXPECT_EQ(call("GET", QStringLiteral("device-access"), adminToken).Parsed(), policy);
    EXPECT_EQ(call("GET", QStringLiteral("me/device-tabs"), techToken).Parsed(), tabs);
    // Two equal but empty answers would pass the comparison above; this makes sure that the
    // recorded tab really held the device.
    EXPECT_EQ(tabs[0]["deviceIds"], Json::array({ deviceId }));
}

// The data is seeded by two servers in turn on one folder. A second copy would turn the 2 devices,
// 2 tabs and 1 group expected below into 4, 4 and 2.
TEST_F(StateTest, DemoDevicesTabsAndGroupAreSeededOnce)
{
    m_server->SeedDemo(QStringLiteral("first"));
    Restart();
    m_server->SeedDemo(QStringLiteral("second"));
    const Json tokens = SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("second"));
    const QString token = QString::fromStdString(tokens["accessToken"].get<std::string>());
    const QString api = QStringLiteral("/api/app/v1/");
    EXPECT_EQ(Send("GET", api + QStringLiteral("devices"), std::nullopt, token).Parsed().size(), 2u);
    const Json tabs = Send("GET", api + QStringLiteral("me/device-tabs"), std::nullopt, token).Parsed();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0]["position"], 0);
    EXPECT_EQ(tabs[1]["position"], 1);
    const Json policy = Send("GET", api + QStringLiteral("device-access"), std::nullopt, token).Parsed();
    EXPECT_EQ(policy["canEdit"], true);
    ASSERT_EQ(policy["groups"].size(), 1u);
    // The intake group refers to a group by id, so the stored reference must still point at the
    // one group that exists.
    EXPECT_EQ(policy["intakeGroupId"], policy["groups"][0]["id"]);
}

TEST_F(StateTest, TheFolderIsPrivateAndItsFileReplacedWhole)
{
    // Gives the server something to store, so the file has content to look for.
    AddAccount(QStringLiteral("tech@example.test"));
    EXPECT_EQ(ModeOf(m_folder), 0700u);
    EXPECT_EQ(ModeOf(m_folder + QStringLiteral("/state.json")), 0600u);
    // Hidden files are listed too, so a temporary file left over from replacing the state would
    // show even with a leading dot.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("state.json") });
    const QByteArray content = OstrelTest::ReadFile(m_folder + QStringLiteral("/state.json"));
    EXPECT_TRUE(content.contains("tech@example.test"));

    // A folder of the user's that is open to others is closed on start.
    m_server.reset();
    // Changed while no server is running, so it is the next start that meets the open folder and
    // has to narrow 0755 to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0755), 0);
    Restart();
    EXPECT_EQ(ModeOf(m_folder), 0700u);
}

TEST_F(StateTest, RefusesFoldersAndFilesItCannotTrust)
{
    // The fixture's own server is not needed; each case below makes one of its own.
    m_server.reset();
    const QString elsewhere = m_temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString linkedFolder = m_temp.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere, linkedFolder));
    const QString plainFile = m_temp.filePath(QStringLiteral("plain"));
    OstrelTest::WriteFile(plainFile, "x");
    const QString linkedState = m_temp.filePath(QStringLiteral("linked-state"));
    ASSERT_TRUE(QDir().mkpath(linkedState));
    // Already private, so that the link inside is the only thing left to object to.
    ASSERT_EQ(::chmod(QFile::encodeName(linkedState).constData(), 0700), 0);
    // Valid JSON, so a server that followed the link would not stop at a parse error and hide the
    // mistake.
    OstrelTest::WriteFile(elsewhere + QStringLiteral("/target.json"), "{}");
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/target.json"), linkedState + QStringLiteral("/state.json")));
    const QString corrupt = m_temp.filePath(QStringLiteral("corrupt"));
    ASSERT_TRUE(QDir().mkpath(corrupt));
    // Cut off in the middle, as an interrupted write would leave it.
    OstrelTest::WriteFile(corrupt + QStringLiteral("/state.json"), "{\"format\":1,\"accounts\":");

    // Reason is a part of the expected error text, not the whole of it. Name only labels the case
    // in a failure message.
    struct Case {
        const char* Name;
        QString Path;
        const char* Reason;
    };
    QList<Case> cases {
        { "a link to a folder", linkedFolder, "is a link or not a folder" },
        { "a file", plainFile, "is a link or not a folder" },
        { "a state file that is a link", linkedState, "is a link" },
        { "a state file that is not one", corrupt, "remove it to start afresh" },
    };
    const QString foreign = m_temp.filePath(QStringLiteral("foreign"));
    // Giving a folder to another user takes root, so this case joins the list only when the tests
    // run as root; otherwise the other four run alone.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        cases.append({ "another user's folder", foreign, "belongs to another user" });
    }
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        // A new server for each case, so a refusal cannot carry over into the next one.
        DevServer::Server server;
        const auto error = server.UseStateFolder(item.Path);
        // Has to end the test when there is no error, since the next line reads the error's text.
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(QLatin1String(item.Reason))) << error->toStdString();
    }
    // Nothing was written through the links or over what could not be read.
    EXPECT_EQ(OstrelTest::ReadFile(elsewhere + QStringLiteral("/target.json")), "{}");
    // This is the folder behind the first case's link, so a state file created through that link
    // would appear here.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList { QStringLiteral("target.json") });
    // Must be unchanged to the byte: the error leaves removing the file to the user.
    EXPECT_EQ(OstrelTest::ReadFile(corrupt + QStringLiteral("/state.json")), "{\"format\":1,\"accounts\":");
}

} // namespace
