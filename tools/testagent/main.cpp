// testagent: the customer's side of a support session against the development server.
#include "Agent.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

// Turns the command line into one AgentOptions, checks it, and hands it to an Agent that then
// lives on the Qt event loop. The checks come first, so a bad server, folder, screen count, size
// or frame rate returns 2 before an agent exists. The signals are connected ahead of Start so that
// early ones are not missed. They report progress on stdout, and Failed reports on stderr and asks
// the loop to end with 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("testagent"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Test agent: attaches to the development server with a support code and answers the technician's offers."));
    parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The development server."), QStringLiteral("url"), QStringLiteral("http://127.0.0.1:5080"));
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("The support code to attach with."), QStringLiteral("code"), QStringLiteral("10203040"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("The folder the file side serves."), QStringLiteral("path"), QDir::currentPath());
    const QCommandLineOption screens(QStringLiteral("screens"), QStringLiteral("Number of screens, 1 to 4."), QStringLiteral("count"), QStringLiteral("1"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Size of each screen."), QStringLiteral("WxH"), QStringLiteral("1280x720"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frames per second."), QStringLiteral("fps"), QStringLiteral("15"));
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Refuse file links with camera, voice or files (repeatable)."), QStringLiteral("level"));
    const QCommandLineOption relay(QStringLiteral("relay"), QStringLiteral("Use TURN relays only."));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Gather candidates on this local address only."), QStringLiteral("address"));
    parser.addOptions({ server, code, folder, screens, size, fps, refuse, relay, bind });
    // Handles --help and unknown options by ending the process itself, so the code below runs only
    // with options that parsed.
    parser.process(app);

    Ostrel::TestAgent::AgentOptions options;
    options.Server = QUrl(parser.value(server));
    // Validity alone is not enough: "localhost:5080" is a valid URL with the scheme "localhost"
    // and no host, so the host is tested too.
    if (!options.Server.isValid() || options.Server.host().isEmpty()) {
        std::fprintf(stderr, "testagent: the server must be an address such as http://127.0.0.1:5080\n");
        return 2;
    }
    options.Code = parser.value(code);
    options.Session.Folder = parser.value(folder);
    if (!QDir(options.Session.Folder).exists()) {
        std::fprintf(stderr, "testagent: the folder does not exist\n");
        return 2;
    }
    bool ok = false;
    options.Session.Screens = parser.value(screens).toInt(&ok);
    if (!ok || options.Session.Screens < 1 || options.Session.Screens > 4) {
        std::fprintf(stderr, "testagent: screens must be 1 to 4\n");
        return 2;
    }
    // Without a match both captures are empty and toInt gives 0, so reading them ahead of the
    // hasMatch test does no harm. "1280x720" gives 1280 and 720; "1281x720" matches but is refused
    // because 1281 is odd.
    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(size));
    options.Session.Width = match.captured(1).toInt();
    options.Session.Height = match.captured(2).toInt();
    if (!match.hasMatch() || options.Session.Width < 16 || options.Session.Height < 16 || options.Session.Width > 4096
        || options.Session.Height > 4096 || options.Session.Width % 2 || options.Session.Height % 2) {
        std::fprintf(stderr, "testagent: the size must be WxH, even numbers from 16 to 4096\n");
        return 2;
    }
    // toInt sets ok afresh, so the result of the screens check does not carry over.
    options.Session.Fps = parser.value(fps).toInt(&ok);
    if (!ok || options.Session.Fps < 1 || options.Session.Fps > 60) {
        std::fprintf(stderr, "testagent: fps must be 1 to 60\n");
        return 2;
    }
    // Repeated options and comma lists mix: "--refuse camera,voice --refuse files" gives three
    // entries. The names are not checked here.
    for (const QString& level : parser.values(refuse))
        options.Refuse += level.split(QLatin1Char(','), Qt::SkipEmptyParts);
    options.Session.RelayOnly = parser.isSet(relay);
    options.Session.BindAddress = parser.value(bind).toStdString();

    Ostrel::TestAgent::Agent agent(options);
    QObject::connect(&agent, &Ostrel::TestAgent::Agent::Attached, [](const QString& request) {
        std::printf("testagent attached to %s\n", request.toUtf8().constData());
        // Stdout is usually block buffered when it goes to a pipe, so without the flush a program
        // waiting for this line could wait indefinitely.
        std::fflush(stdout);
    });
    QObject::connect(&agent, &Ostrel::TestAgent::Agent::OfferAnswered, [](const QString& kind) {
        std::printf("testagent answered a %s offer\n", kind.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(&agent, &Ostrel::TestAgent::Agent::Failed, [](const QString& failure, const QString& detail) {
        std::fprintf(stderr, "testagent: %s: %s\n", failure.toUtf8().constData(), detail.toUtf8().constData());
        // Makes exec() below return 1, which becomes the exit code.
        QCoreApplication::exit(1);
    });
    agent.Start();
    return app.exec();
}
