/*
 * Runs the built dev server as a child process and checks it from outside, by what it prints, what
 * it answers over HTTP and the code it exits with. Most tests start it on port 0, read the port it
 * printed into m_port, and then use the fixture's request helpers, which depend on that port.
 * Standard output is gathered in m_output over the whole run, since patterns are matched against
 * all that was printed so far. The tests for refused start-ups use a process of their own and wait
 * for it to end.
 */
#include "KeyAnswer.h"
#include "Secrets.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace DevServerTests;

namespace {

// The base class's SetUp is not run, so m_port has no useful value until a test has read it from
// the output. Requests must come after that.
class ProgramTest : public DevServerFixture {
protected:
    void SetUp() override {} // the program is the server here

    void TearDown() override
    {
        // A process that has already ended, or was never started, is fine here: kill then has no
        // effect and the wait returns at once.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the program and reads its start-up lines until the demo login shows.
    QString Start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(DEVSERVER_PROGRAM), arguments);
        // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
        EXPECT_TRUE(m_process.waitForStarted(5000));
        // The wait also ends when the process stops, so a program that refuses to start is noticed
        // at once and not after the full wait. The caller's own match then fails.
        OstrelTest::WaitUntil([this] {
            // Each read hands over only the bytes that are new, so they are appended. They are
            // decoded as a whole later, which keeps a UTF-8 character split between two reads
            // intact.
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("password:") || m_process.state() == QProcess::NotRunning;
        });
        return QString::fromUtf8(m_output);
    }

    // The output so far once it matches, else the match fails.
    QRegularExpressionMatch WaitForOutput(const QRegularExpression& pattern)
    {
        QRegularExpressionMatch match;
        OstrelTest::WaitUntil([&] {
            m_output += m_process.readAllStandardOutput();
            // The match keeps its own share of the decoded text, so its captures remain usable
            // after this temporary string is gone.
            match = pattern.match(QString::fromUtf8(m_output));
            return match.hasMatch();
        });
        // After a wait that ran out, this match is empty and captured(0) gives an empty string,
        // which callers can test for.
        return match;
    }

    // Starts the program and takes the port it printed.
    void StartOnFreePort(QStringList arguments)
    {
        // A QProcess cannot be started again while it runs, so an earlier run is ended first. That
        // makes this usable twice in one test.
        m_process.kill();
        m_process.waitForFinished(5000);
        // Without this the pattern below would find the first run's line again and take the port
        // of a process that is gone.
        m_output.clear();
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        arguments << QStringLiteral("--port") << QStringLiteral("0");
        const QString output = Start(arguments);
        const auto match = QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)\\n")).match(output);
        // A fatal failure leaves this helper only, not the calling test, and m_port then keeps its
        // earlier value.
        ASSERT_TRUE(match.hasMatch()) << output.toStdString() << m_process.readAllStandardError().toStdString();
        m_port = static_cast<quint16>(match.captured(1).toUInt());
    }

    QProcess m_process;
    // Standard output of the current run, as undecoded bytes.
    QByteArray m_output;
};

// Decodes base32 by collecting five bits a character and taking a byte off the top once eight are
// there. "ME" is 12 and 4, or 01100 00100: the first eight bits give 0x61, an 'a', and the last
// two are dropped.
QByteArray FromBase32(const QString& text)
{
    // A character's position is its value: A is 0, Z is 25, 2 is 26 and 7 is 31. Lower case and
    // padding are not in it and would give -1, so the text must hold these characters alone, as
    // the caller's pattern ensures.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        // Bits already used are left in the buffer and shifted out at the top in time. At most 7 +
        // 5 = 12 low bits are still wanted, well within 32.
        buffer = (buffer << 5) | static_cast<quint32>(alphabet.indexOf(c));
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

TEST_F(ProgramTest, PrintsWhereItListensAndServesTheDemoTechnician)
{
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("demo-pass-1") });
    // Without the multiline option ^ matches at the very start only, so this must be the first
    // thing the program prints.
    const auto match = QRegularExpression(QStringLiteral("^devserver listening on http://127\\.0\\.0\\.1:(\\d+)\\n")).match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("demo@ostrel.test  password: demo-pass-1")));
    m_port = static_cast<quint16>(match.captured(1).toUInt());

    const QString token = QString::fromStdString(SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("demo-pass-1"))["accessToken"].get<std::string>());
    const Json requests = Send("GET", QStringLiteral("/api/app/v1/support-requests"), std::nullopt, token).Parsed();
    // An error answer is an object and would pass as not empty, so the type is checked first.
    ASSERT_TRUE(requests.is_array());
    EXPECT_FALSE(requests.empty());
    EXPECT_FALSE(Send("GET", QStringLiteral("/api/app/v1/devices"), std::nullopt, token).Parsed().empty());
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/team"), std::nullopt, token).Parsed()["organizationName"], "Ostrel Demo");
}

TEST_F(ProgramTest, SeedsTheLargeOrganisationBesideOrInPlaceOfTheDemo)
{
    // With the demo left out, the large organisation's line is the one whose "password:" ends the
    // wait in Start.
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-demo"),
        QStringLiteral("--organization"), QStringLiteral("full"), QStringLiteral("--password"), QStringLiteral("scale-pass-1") });
    EXPECT_TRUE(output.contains(QStringLiteral("full organisation: lead@scale.test  password: scale-pass-1\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("demo@ostrel.test")));
    const auto match = QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)\\n")).match(output);
    ASSERT_TRUE(match.hasMatch());
    m_port = static_cast<quint16>(match.captured(1).toUInt());
    const QString token = QString::fromStdString(
        SignIn(QStringLiteral("lead@scale.test"), QStringLiteral("scale-pass-1"))["accessToken"].get<std::string>());
    EXPECT_EQ(Send("GET", QStringLiteral("/api/app/v1/devices"), std::nullopt, token).Parsed().size(), 200u);
}

TEST_F(ProgramTest, PrintsTheDemoAgentCodeAndIceServersWithoutTheirCredentials)
{
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ice-server"),
        QStringLiteral("turn:alice:s3cret@127.0.0.1:3478?transport=udp"), QStringLiteral("--ice-server"), QStringLiteral("stun:127.0.0.1:3478") });
    // The user name and the password are both hidden behind one ***, while the host, port and
    // transport stay readable. The stun address has no credentials and is printed as given.
    EXPECT_TRUE(output.contains(QStringLiteral("ICE server: turn:***@127.0.0.1:3478?transport=udp\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("ICE server: stun:127.0.0.1:3478\n")));
    EXPECT_FALSE(output.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(output.contains(QStringLiteral("alice")));
    EXPECT_TRUE(output.contains(QStringLiteral("demo agent code: ") + DevServer::Server::DemoAgentCode + QLatin1Char('\n')));
}

TEST_F(ProgramTest, DemoTechniciansForEverySecondFactorWithWhatTheyNeed)
{
    const QString output = Start({ QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--password"), QStringLiteral("demo-pass-2") });
    // Without a match the capture is empty and toUInt gives 0, which the next line catches.
    m_port = static_cast<quint16>(QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)")).match(output).captured(1).toUInt());
    ASSERT_NE(m_port, 0) << output.toStdString();
    // Start can return as soon as the first login line is in. Waiting for the setup account's line
    // lets the other technicians' lines arrive before they are looked for.
    const QString lines = WaitForOutput(QRegularExpression(QStringLiteral("^.*setup@ostrel\\.test.*$"), QRegularExpression::MultilineOption)).captured(0);
    ASSERT_FALSE(lines.isEmpty()) << m_output.toStdString();
    const QString printed = QString::fromUtf8(m_output);
    for (const char* email : { "demo@", "authenticator@", "email-code@", "security-key@", "setup@" }) {
        SCOPED_TRACE(email);
        EXPECT_TRUE(printed.contains(QString::fromLatin1(email) + QStringLiteral("ostrel.test  password: demo-pass-2")));
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("security-key@ostrel\\.test .*test tools")).match(printed).hasMatch());

    // The authenticator app: the printed address gives the codes.
    const QString uri = QRegularExpression(QStringLiteral("authenticator@ostrel\\.test .*(otpauth://\\S+)")).match(printed).captured(1);
    const QString secret = QRegularExpression(QStringLiteral("[?&]secret=([A-Z2-7]+)")).match(uri).captured(1);
    ASSERT_FALSE(secret.isEmpty()) << printed.toStdString();
    Json app;
    // The code depends on the current time, so it is worked out right before the sign-in that uses
    // it.
    app["twoFactorCode"] = Str(DevServer::TotpCode(FromBase32(secret), QDateTime::currentSecsSinceEpoch()));
    EXPECT_EQ(SignIn(QStringLiteral("authenticator@ostrel.test"), QStringLiteral("demo-pass-2"), app)["user"]["email"], "authenticator@ostrel.test");

    // The e-mail code: each one arrives in the output as a mail would; the latest one signs in.
    QString token;
    QString code;
    // Two rounds, so that a second code replaces a first one. Token and code are overwritten each
    // time and belong to the last login afterwards.
    for (int sent = 1; sent <= 2; ++sent) {
        Json body;
        body["email"] = "email-code@ostrel.test";
        body["password"] = "demo-pass-2";
        body["twoFactorMethod"] = "email";
        const Json problem = Send("POST", QStringLiteral("/api/app/v1/auth/login"), body).Parsed();
        ASSERT_EQ(problem["twoFactorMethod"], "email") << problem.dump();
        token = QString::fromStdString(problem["emailLinkToken"].get<std::string>());
        const QRegularExpression mail(QStringLiteral("^mail to email-code@ostrel\\.test: sign-in code (\\d{6})$"), QRegularExpression::MultilineOption);
        QStringList codes;
        OstrelTest::WaitUntil([&] {
            m_output += m_process.readAllStandardOutput();
            // Each poll searches the whole output again, so the list starts empty. Otherwise one
            // mail seen in two polls would count as two.
            codes.clear();
            for (auto it = mail.globalMatch(QString::fromUtf8(m_output)); it.hasNext();)
                codes.append(it.next().captured(1));
            return codes.size() >= sent;
        });
        // Exactly one mail for each login: a missing or an extra one makes the count differ from
        // the round.
        ASSERT_EQ(codes.size(), sent) << m_output.toStdString();
        code = codes.last();
        EXPECT_EQ(Control("GET", QStringLiteral("email-link?technician=email-code@ostrel.test"))["code"], Str(code));
    }
    Json answer;
    answer["token"] = Str(token);
    answer["code"] = Str(code);
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/email-link/code"), answer).Status, 200);

    // The security key: the test tools' scripted key.
    OstrelTest::ScriptedSecurityKey key;
    Json keyLogin;
    // No e-mail address is sent beside the assertion, so the account in the answer is the one the
    // key led to.
    keyLogin["assertion"] = KeyAnswer {}.For(Send("POST", QStringLiteral("/api/app/v1/auth/security-key/options")).Parsed(), key);
    const HttpAnswer keySignIn = Send("POST", QStringLiteral("/api/app/v1/auth/security-key/login"), keyLogin);
    ASSERT_EQ(keySignIn.Status, 200) << keySignIn.Body.toStdString();
    EXPECT_EQ(keySignIn.Parsed()["user"]["email"], "security-key@ostrel.test");

    Json setup;
    setup["email"] = "setup@ostrel.test";
    setup["password"] = "demo-pass-2";
    // The password is right, but this account gets no session before it has a second factor.
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/login"), setup).Parsed()["code"], "two_factor_setup_required");
}

TEST_F(ProgramTest, RefusesBadArguments)
{
    // Each case has one value out of range or of the wrong form, such as a port above 65535.
    for (const QStringList& arguments : { QStringList { QStringLiteral("--port"), QStringLiteral("70000") },
             QStringList { QStringLiteral("--access-token-lifetime"), QStringLiteral("0") },
             QStringList { QStringLiteral("--minimum-version"), QStringLiteral("new") },
             QStringList { QStringLiteral("--ice-server"), QStringLiteral("http://127.0.0.1") },
             QStringList { QStringLiteral("--answer-timeout"), QStringLiteral("0") },
             QStringList { QStringLiteral("--organization"), QStringLiteral("huge") } }) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(DEVSERVER_PROGRAM), arguments);
        // A program that accepted the arguments would go on serving, so the wait would run out and
        // fail here.
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 2);
    }
}

TEST_F(ProgramTest, AStateFolderKeepsTheSignInAcrossRuns)
{
    QTemporaryDir temp;
    // The folder does not exist yet; the program has to create it.
    const QString folder = temp.filePath(QStringLiteral("state"));
    StartOnFreePort({ QStringLiteral("--state-dir"), folder, QStringLiteral("--password"), QStringLiteral("first-run") });
    Json extra;
    extra["rememberMe"] = true;
    const Json tokens = SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("first-run"), extra);
    // Killed, not stopped: what the console was given must already be kept.
    StartOnFreePort({ QStringLiteral("--state-dir"), folder, QStringLiteral("--password"), QStringLiteral("second-run") });

    Json body;
    body["refreshToken"] = tokens["refreshToken"];
    const HttpAnswer refreshed = Send("POST", QStringLiteral("/api/app/v1/auth/refresh"), body);
    EXPECT_EQ(refreshed.Status, 200) << refreshed.Body.toStdString();
    // The same id shows that the second run took over the first run's technician and did not seed
    // a new one.
    EXPECT_EQ(refreshed.Parsed()["user"]["id"], tokens["user"]["id"]);
    SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("second-run"));
}

TEST_F(ProgramTest, WithoutAStateFolderNothingIsWritten)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home and the XDG folders all point into the empty folder, so a file written to a usual
    // default place would turn up there.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // Environment and working directory take effect at the next start, so both are set before it.
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(home.path());
    StartOnFreePort({ QStringLiteral("--password"), QStringLiteral("pass") });
    SignIn(QStringLiteral("demo@ostrel.test"), QStringLiteral("pass"));
    // Asks the program to end instead of killing it, so anything written on the way out would be
    // found too.
    m_process.terminate();
    m_process.waitForFinished(5000);
    // Hidden is needed to see names such as .cache. Without NoDotAndDotDot the list would never be
    // empty.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ProgramTest, RefusesAStateFolderItCannotTrust)
{
    QTemporaryDir temp;
    const QString link = temp.filePath(QStringLiteral("link"));
    // The target is an existing folder, so the link itself is what must be refused.
    ASSERT_TRUE(QFile::link(temp.path(), link));
    QProcess process;
    process.start(QStringLiteral(DEVSERVER_PROGRAM), { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"), link });
    ASSERT_TRUE(process.waitForFinished(5000));
    // A state folder that is refused gives 1, while bad arguments give 2.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("is a link or not a folder"));
}

} // namespace
