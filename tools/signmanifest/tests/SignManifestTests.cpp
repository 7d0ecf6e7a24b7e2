#include "ReleaseTestKey.h"

#include "contracts/Updates/ConsoleMsiUpdate.h"
#include "contracts/Updates/ConsoleUpdate.h"
#include "contracts/Updates/ReleaseSignature.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Ostrel::Contracts;
using namespace Ostrel::Contracts::App;
using OstrelTest::ReleaseTestKey;

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class SignManifest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QString path = m_dir.filePath(name);
        OstrelTest::WriteFile(path, bytes);
        return path;
    }

    Outcome Run(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(SIGNMANIFEST_PROGRAM), arguments);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                 process.readAllStandardError() };
    }

    std::optional<ConsoleUpdateManifest> Parse(const QByteArray& json)
    {
        std::optional<ConsoleUpdateManifest> manifest;
        EXPECT_TRUE(ConsoleUpdate::TryParse(json, manifest)) << json.toStdString();
        return manifest;
    }

    static QString Sha256(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    QTemporaryDir m_dir;
    ReleaseTestKey m_key;
    QString m_keyFile = Write(QStringLiteral("release.pem"), m_key.PrivateKeyPem());
    QStringList m_keys { m_key.PublicKey() };
};

TEST_F(SignManifest, SignsConsoleUpdateWithDeltas)
{
    QByteArray full(5000, 'f'), from12(300, 'a'), from13(200, 'b');
    Outcome run = Run({ "--key", m_keyFile, "--version", "1.4.0", "--package", Write("full.pkg", full), "--delta",
                        "1.3.0=" + Write("d13.pkg", from13), "--delta", "1.2.0=" + Write("d12.pkg", from12) });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    auto manifest = Parse(run.out);
    ASSERT_TRUE(manifest);

    EXPECT_TRUE(ConsoleUpdate::HasValidSignature(manifest, m_keys));
    EXPECT_TRUE(ConsoleUpdate::HasValidDeltas(manifest, m_keys));
    EXPECT_TRUE(ConsoleUpdate::Matches(manifest, "1.4.0", Sha256(full).toUpper(), full.size()));
    EXPECT_TRUE(ConsoleUpdate::CoversDeltas(
        manifest, QList<OfferedDelta> { { "1.2.0", Sha256(from12), 300 }, { "1.3.0", Sha256(from13), 200 } }));

    QStringList otherKey { ReleaseTestKey().PublicKey() };
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(manifest, otherKey));
    EXPECT_FALSE(ConsoleUpdate::HasValidDeltas(manifest, otherKey));
    // A per-user manifest is no installer manifest, even for a plain version.
    EXPECT_FALSE(ConsoleMsiUpdate::HasValidSignature(manifest, m_keys));
}

TEST_F(SignManifest, SignsInstallerPackageToFile)
{
    QByteArray msi(12345, 'm');
    QString output = m_dir.filePath("console-msi.json");
    Outcome run = Run({ "--key", m_keyFile, "--msi", "--version", "2.0.1", "--package", Write("TavrinConsole.msi", msi),
                        "--output", output });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    auto manifest = Parse(OstrelTest::ReadFile(output));
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->Deltas);
    EXPECT_TRUE(ConsoleMsiUpdate::HasValidSignature(manifest, m_keys));
    EXPECT_TRUE(ConsoleUpdate::Matches(manifest, "2.0.1", Sha256(msi), msi.size()));
    EXPECT_FALSE(ConsoleUpdate::HasValidSignature(manifest, m_keys));
}

TEST_F(SignManifest, RefusesWhatWouldNotVerify)
{
    QString package = Write("p.pkg", "package");
    QString emptyPackage = Write("empty.pkg", QByteArray());
    QString notAKey = Write("junk.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    EVP_PKEY* rsa = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr);
    char* pem = nullptr;
    long pemLength = BIO_get_mem_data(bio, &pem);
    QString rsaKey = Write("rsa.pem", QByteArray(pem, static_cast<qsizetype>(pemLength)));
    BIO_free(bio);
    EVP_PKEY_free(rsa);

    QStringList nineDeltas;
    for (int i = 0; i < 9; ++i)
        nineDeltas << "--delta" << QStringLiteral("1.%1.0=").arg(i) + package;

    struct Case {
        const char* name;
        QStringList arguments;
    } cases[] = {
        { "installer version with four parts", { "--key", m_keyFile, "--msi", "--version", "1.2.3.4", "--package", package } },
        { "installer version with a tag", { "--key", m_keyFile, "--msi", "--version", "1.2.3-rc", "--package", package } },
        { "installer with deltas", { "--key", m_keyFile, "--msi", "--version", "1.2.3", "--package", package, "--delta", "1.0=" + package } },
        { "unreadable version", { "--key", m_keyFile, "--version", "1", "--package", package } },
        { "empty package", { "--key", m_keyFile, "--version", "1.2.3", "--package", emptyPackage } },
        { "missing package", { "--key", m_keyFile, "--version", "1.2.3", "--package", m_dir.filePath("none") } },
        { "no package", { "--key", m_keyFile, "--version", "1.2.3" } },
        { "no key", { "--version", "1.2.3", "--package", package } },
        { "missing key file", { "--key", m_dir.filePath("none.pem"), "--version", "1.2.3", "--package", package } },
        { "malformed key", { "--key", notAKey, "--version", "1.2.3", "--package", package } },
        { "RSA key", { "--key", rsaKey, "--version", "1.2.3", "--package", package } },
        { "delta without version", { "--key", m_keyFile, "--version", "1.2.3", "--package", package, "--delta", package } },
        { "delta with a bad version", { "--key", m_keyFile, "--version", "1.2.3", "--package", package, "--delta", "x=" + package } },
        { "nine deltas", QStringList { "--key", m_keyFile, "--version", "2.0", "--package", package } + nineDeltas },
    };
    for (const Case& c : cases) {
        Outcome run = Run(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_FALSE(run.err.isEmpty()) << c.name;
    }
}

// The key list that ships with the console and the updater.
TEST(ShippedUpdateKeys, HoldOnlyP256PublicKeys)
{
    QFile resource(QStringLiteral(":/Ostrel.Tests.console-update-keys.txt"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QStringList keys = ReleaseSignature::ParseKeys(QString::fromUtf8(resource.readAll()));
    for (const QString& key : keys) {
        EXPECT_EQ(key.size(), 124) << key.toStdString();
        QByteArray der = QByteArray::fromBase64(key.toLatin1());
        const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
        EVP_PKEY* parsed = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
        ASSERT_TRUE(parsed) << key.toStdString();
        char group[64] = {};
        size_t length = 0;
        EXPECT_EQ(EVP_PKEY_get_group_name(parsed, group, sizeof group, &length), 1);
        EXPECT_STREQ(group, "prime256v1");
        EVP_PKEY_free(parsed);
    }
}

} // namespace
