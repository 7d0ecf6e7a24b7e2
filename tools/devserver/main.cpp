// devserver: the in-memory development support server on 127.0.0.1.
#include "DevServer.h"
#include "Secrets.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <exception>

// Checks the option values first and returns 2 for one it refuses; then sets up the server and
// returns 1 when the state folder, the port or the organisation seed fails. The order is state
// folder, port, seeds, event loop, and the address is printed before the logins.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Development support server: API, technician hub and test controls on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("5080"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password of the demo technicians; random when left out."), QStringLiteral("password"));
    const QCommandLineOption lifetime(QStringLiteral("access-token-lifetime"), QStringLiteral("Access token lifetime in seconds."), QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption minimum(QStringLiteral("minimum-version"), QStringLiteral("Oldest console version accepted; older ones get 426."), QStringLiteral("version"));
    const QCommandLineOption keepAlive(QStringLiteral("keep-alive"), QStringLiteral("Hub keep-alive interval in milliseconds."), QStringLiteral("ms"), QStringLiteral("15000"));
    const QCommandLineOption noDemo(QStringLiteral("no-demo"), QStringLiteral("Start without the demo data."));
    const QCommandLineOption organization(QStringLiteral("organization"),
        QStringLiteral("Also seed the large organisation (full) or its empty baseline (empty), signed in with the demo password."),
        QStringLiteral("full|empty"));
    const QCommandLineOption iceServer(QStringLiteral("ice-server"),
        QStringLiteral("A STUN or TURN address for the peer links (turn:user:password@host:port); repeatable."), QStringLiteral("url"));
    const QCommandLineOption answerTimeout(QStringLiteral("answer-timeout"),
        QStringLiteral("How long an offer waits for the agent, in milliseconds."), QStringLiteral("ms"), QStringLiteral("15000"));
    const QCommandLineOption stateDir(QStringLiteral("state-dir"),
        QStringLiteral("Folder that keeps accounts, sign-ins and keys across runs (made 0700); in memory only when left out."),
        QStringLiteral("dir"));
    parser.addOptions({ port, password, lifetime, minimum, keepAlive, noDemo, organization, iceServer, answerTimeout, stateDir });
    // Ends the program itself for --help or an unknown option, so the code below sees a command
    // line that parsed.
    parser.process(app);

    DevServer::Options options;
    bool ok = false;
    // The ok flag is shared by the number checks and overwritten by each conversion, so it has to
    // be tested before the next one. A text that is no number also yields 0.
    options.AccessTokenLifetimeSeconds = parser.value(lifetime).toInt(&ok);
    if (!ok || options.AccessTokenLifetimeSeconds < 1) {
        std::fprintf(stderr, "devserver: the access token lifetime must be a whole number of seconds above 0\n");
        return 2;
    }
    options.KeepAliveMilliseconds = parser.value(keepAlive).toInt(&ok);
    if (!ok || options.KeepAliveMilliseconds < 10) {
        std::fprintf(stderr, "devserver: the keep-alive interval must be at least 10 ms\n");
        return 2;
    }
    // Without the option the default of Options stays. fromString reads the leading numeric parts,
    // so "2.1-beta" counts as 2.1, while "beta" gives a null version and is refused.
    if (parser.isSet(minimum)) {
        options.MinimumConsoleVersion = QVersionNumber::fromString(parser.value(minimum));
        if (options.MinimumConsoleVersion.isNull()) {
            std::fprintf(stderr, "devserver: the minimum version is not a version number\n");
            return 2;
        }
    }
    options.IceServers = parser.values(iceServer);
    // The scheme must match in lower case: "turn:host" passes, "TURN:host" does not. One bad
    // address refuses the whole run.
    for (const QString& url : options.IceServers) {
        static const QStringList schemes { QStringLiteral("stun:"), QStringLiteral("stuns:"), QStringLiteral("turn:"), QStringLiteral("turns:") };
        if (std::none_of(schemes.begin(), schemes.end(), [&url](const QString& scheme) { return url.startsWith(scheme); })) {
            // A TURN address may carry user:password, so it goes through MaskIceUrl before it is
            // printed, here and in the start-up lines.
            std::fprintf(stderr, "devserver: an ICE server must be a stun:, stuns:, turn: or turns: address: %s\n",
                DevServer::MaskIceUrl(url).toUtf8().constData());
            return 2;
        }
    }
    options.AgentAnswerMilliseconds = parser.value(answerTimeout).toInt(&ok);
    if (!ok || options.AgentAnswerMilliseconds < 1) {
        std::fprintf(stderr, "devserver: the answer time-out must be a whole number of milliseconds above 0\n");
        return 2;
    }
    const QString scale = parser.value(organization);
    // An option left out gives an empty text, which is neither word; isSet keeps that case from
    // being refused.
    if (parser.isSet(organization) && scale != QLatin1String("full") && scale != QLatin1String("empty")) {
        std::fprintf(stderr, "devserver: the organisation is full or empty\n");
        return 2;
    }
    // toUInt refuses a minus sign, and the upper bound keeps the cast to quint16 below exact:
    // 65536 would otherwise become 0 and ask for any free port.
    const uint requestedPort = parser.value(port).toUInt(&ok);
    if (!ok || requestedPort > 65535) {
        std::fprintf(stderr, "devserver: the port must be 0 to 65535\n");
        return 2;
    }

    DevServer::Server server(options);
    // Comes before Listen and the seeds, so a refused folder ends the run before a port is open or
    // an account is seeded.
    if (parser.isSet(stateDir)) {
        if (const auto error = server.UseStateFolder(parser.value(stateDir))) {
            std::fprintf(stderr, "devserver: state folder refused: %s\n", error->toLocal8Bit().constData());
            return 1;
        }
    }
    // The result is the port really in use, which differs from the requested one when that was 0.
    // A result of 0 means failure, so the lines below print this value and not the option.
    const quint16 listening = server.Listen(static_cast<quint16>(requestedPort));
    if (listening == 0) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u\n", requestedPort);
        return 1;
    }
    std::printf("devserver listening on http://127.0.0.1:%u\n", listening);
    std::printf("agent interface: ws://127.0.0.1:%u/_agent/socket\n", listening);
    for (const QString& url : options.IceServers)
        std::printf("ICE server: %s\n", DevServer::MaskIceUrl(url).toUtf8().constData());
    // One password serves both the organisation and the demo logins. When it is made up here, the
    // first 16 characters of a token, the lines printed below are where the user learns it.
    const QString demoPassword = parser.isSet(password) ? parser.value(password) : DevServer::NewToken().left(16);
    if (parser.isSet(organization)) {
        QString email;
        // A seed that throws ends the run with 1, although the port is already open; the server is
        // closed down by its destructor on return.
        try {
            email = server.SeedOrganization(
                scale == QLatin1String("full") ? DevServer::Server::Scale::Full : DevServer::Server::Scale::Empty, demoPassword);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "devserver: the organisation was not seeded: %s\n", error.what());
            return 1;
        }
        std::printf("%s organisation: %s  password: %s\n", scale.toUtf8().constData(), email.toUtf8().constData(),
            demoPassword.toUtf8().constData());
    }
    // Independent of --organization: both sets are seeded when that option is given without
    // --no-demo.
    if (!parser.isSet(noDemo)) {
        server.SeedDemo(demoPassword);
        std::printf("demo agent code: %s\n", DevServer::Server::DemoAgentCode.toUtf8().constData());
        for (const auto& login : server.DemoLogins()) {
            // The two spaces before the note are printed only when there is a note, so a line
            // without one has no trailing blanks.
            std::printf("%s: %s  password: %s%s%s\n", login.Label.toUtf8().constData(), login.Email.toUtf8().constData(),
                demoPassword.toUtf8().constData(), login.Note.isEmpty() ? "" : "  ", login.Note.toUtf8().constData());
        }
    }
    // The development server sends no mail: the codes come out here instead.
    QObject::connect(&server, &DevServer::Server::EmailCodeSent, [](const QString& address, const QString& code) {
        std::printf("mail to %s: sign-in code %s\n", address.toUtf8().constData(), code.toUtf8().constData());
        // Standard output is usually held back in a buffer when it goes to a pipe or a file;
        // without the flush a script waiting for the code would not see it in time.
        std::fflush(stdout);
    });
    // Pushes out the address and logins before the event loop takes over, since exec does not
    // return until the application quits.
    std::fflush(stdout);
    return app.exec();
}
