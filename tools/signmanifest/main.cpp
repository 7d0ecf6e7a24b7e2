// signmanifest: writes the signed manifest of a console release.
//
//   signmanifest --key release-key.pem --version 1.4.0 --package full.pkg
//                [--delta 1.3.0=delta-from-1.3.0.pkg ...] [--output console-update.json]
//   signmanifest --key release-key.pem --msi --version 1.4.0 --package TavrinConsole.msi
//                [--output console-msi.json]
//
// The hashes and sizes are taken from the package files. The manifest is
// checked against the key's own public half before it is written.
#include "ManifestSigner.h"

#include "contracts/Updates/AgentUpdate.h"
#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "contracts/Updates/ReleaseSignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace Ostrel::Contracts;
using Ostrel::Contracts::App::ConsoleUpdateDelta;

namespace {

// What a manifest states about a file: the SHA-256 as 64 lower-case hex digits, and the size in
// bytes.
struct Package {
    QString Sha256;
    int64_t Size = 0;
};

// Throws to main, which prints the message and returns 1. Being noreturn, it lets callers carry on
// below a failed check without a return of their own.
[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

Package Measure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the open file to its end piece by piece, so a large package is not held in memory.
    // False means that a read failed part-way.
    if (!hash.addData(&file))
        Fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return { QString::fromLatin1(hash.result().toHex()), file.size() };
}

// Applies the same limits to the full package and to each delta; the first argument only tells the
// user which of them was refused. For a delta the version is the one it starts from.
void RequireWellFormed(const QString& what, const QString& version, const Package& package)
{
    if (!App::ConsoleUpdate::IsWellFormed(version, package.Sha256, package.Size))
        Fail(QStringLiteral("%1: version %2 or size %3 is not acceptable (size 1 to %4)")
                 .arg(what, version)
                 .arg(package.Size)
                 .arg(App::ConsoleUpdate::MaxSize));
}

// Works in a fixed order: check the options, measure the packages, load the key, sign, verify,
// write. Output comes last, so a failure before it leaves an existing manifest file untouched.
int Run(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the signed manifest of a console release."));
    parser.addHelpOption();
    QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("PEM file of the private release key."),
                                 QStringLiteral("file"));
    QCommandLineOption msiOption(QStringLiteral("msi"), QStringLiteral("Write the installer package's manifest."));
    QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Version of the release."),
                                     QStringLiteral("version"));
    QCommandLineOption packageOption(QStringLiteral("package"), QStringLiteral("The full package file."),
                                     QStringLiteral("file"));
    QCommandLineOption deltaOption(QStringLiteral("delta"),
                                   QStringLiteral("A delta package and the version it starts from (repeatable)."),
                                   QStringLiteral("version=file"));
    QCommandLineOption outputOption(QStringLiteral("output"), QStringLiteral("Manifest file (default: standard output)."),
                                    QStringLiteral("file"));
    parser.addOptions({ keyOption, msiOption, versionOption, packageOption, deltaOption, outputOption });
    parser.process(app);

    // The parser has no notion of a required option, so the three are checked by hand.
    for (const QCommandLineOption& required : { keyOption, versionOption, packageOption }) {
        if (!parser.isSet(required))
            Fail(QStringLiteral("--%1 is required").arg(required.names().first()));
    }
    bool msi = parser.isSet(msiOption);
    QString version = parser.value(versionOption);
    QStringList deltaArguments = parser.values(deltaOption);
    // This and the next two checks need no file, so they come before packages are read and hashed.
    if (msi && !deltaArguments.isEmpty())
        Fail(QStringLiteral("an installer package has no deltas"));
    if (msi && !Agent::AgentUpdate::IsPlainVersion(version))
        Fail(QStringLiteral("an installer package needs a three-part version, not %1").arg(version));
    if (deltaArguments.size() > App::ConsoleUpdate::MaxDeltas)
        Fail(QStringLiteral("at most %1 deltas").arg(App::ConsoleUpdate::MaxDeltas));

    Package package = Measure(parser.value(packageOption));
    RequireWellFormed(QStringLiteral("package"), version, package);

    QList<ConsoleUpdateDelta> deltas;
    for (const QString& argument : deltaArguments) {
        qsizetype split = argument.indexOf(u'=');
        // The first '=' splits the argument: "1.3.0=a=b.pkg" gives version "1.3.0" and file
        // "a=b.pkg". No '=' gives -1 and an empty version gives 0; both are refused. An empty file
        // name fails in Measure.
        if (split <= 0)
            Fail(QStringLiteral("--delta takes version=file, not %1").arg(argument));
        QString deltaVersion = argument.left(split);
        Package delta = Measure(argument.mid(split + 1));
        RequireWellFormed(QStringLiteral("delta"), deltaVersion, delta);
        deltas.append({ deltaVersion, delta.Sha256, delta.Size });
    }

    // The private key is read only after the packages have been accepted.
    QFile keyFile(parser.value(keyOption));
    if (!keyFile.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1: %2").arg(keyFile.fileName(), keyFile.errorString()));
    // The temporary bytes live until the constructor returns, which is enough, as the signer keeps
    // the parsed key and not the text.
    Ostrel::Tools::ManifestSigner signer(keyFile.readAll());

    QByteArray json = msi ? signer.ConsoleMsiUpdateJson(version, package.Sha256, package.Size)
                          : signer.ConsoleUpdateJson(version, package.Sha256, package.Size, deltas);

    // What the console and the updater will check, with this key alone.
    std::optional<App::ConsoleUpdateManifest> manifest;
    // The list holds just this key's public half. The check shows that the signatures fit the key
    // given, not that a console has that key in its own list.
    QStringList keys { signer.PublicKey() };
    // Starts from the finished JSON bytes, so a mistake in writing is caught as well as one in
    // signing. The delta check is skipped for an empty list, because the manifest then has no
    // delta members.
    bool ok = App::ConsoleUpdate::TryParse(json, manifest)
        && (msi ? App::ConsoleMsiUpdate::HasValidSignature(manifest, keys)
                : App::ConsoleUpdate::HasValidSignature(manifest, keys)
                    && (deltas.isEmpty() || App::ConsoleUpdate::HasValidDeltas(manifest, keys)));
    if (!ok)
        Fail(QStringLiteral("the written manifest does not verify"));

    if (!parser.isSet(outputOption)) {
        // On standard output a newline follows the JSON; a file gets exactly the JSON bytes. A
        // failed flush, such as on a full disk, turns into exit code 1.
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit. If a step fails, a
    // manifest already there stays whole instead of being cut short.
    QSaveFile output(parser.value(outputOption));
    if (!output.open(QIODevice::WriteOnly) || output.write(json) != json.size() || !output.commit())
        Fail(QStringLiteral("cannot write %1: %2").arg(output.fileName(), output.errorString()));
    return 0;
}

} // namespace

// Turns an exception from Run into one line on standard error and exit code 1, so a build script
// can stop on it. The application object comes first because the parser reads its arguments from
// it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("signmanifest"));
    try {
        return Run(app);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "signmanifest: %s\n", error.what());
        return 1;
    }
}
