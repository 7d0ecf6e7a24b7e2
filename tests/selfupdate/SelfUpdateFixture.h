#pragma once

// An HTTPS feed on 127.0.0.1 whose certificate comes from a CA made for this
// run (the client trusts that CA only, verification on), a signing key made
// for this run, an error log and a store of the test's own.
#include "contracts/ReleaseTestKey.h"
#include "hosting/HostingFixture.h"
#include "updater/TlsFeedServer.h"

#include "App/Ostrel.App.Core/Shell/ErrorLog.h"
#include "ManifestSigner.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QSslConfiguration>

#include <memory>

class SelfUpdateFixture : public HostingFixture {
protected:
    static const OstrelTest::TestCertificates& Certificates()
    {
        static const OstrelTest::TestCertificates made = OstrelTest::TestCertificates::Make();
        return made;
    }
    static const OstrelTest::ReleaseTestKey& Key()
    {
        static const OstrelTest::ReleaseTestKey key;
        return key;
    }

    // The keys the code under test is handed: this run's signing key only.
    static QStringList TrustedKeys() { return { Key().PublicKey() }; }

    void SetUp() override
    {
        HostingFixture::SetUp();
        m_savedTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration tls = m_savedTls;
        tls.setCaCertificates({ Certificates().Ca });
        QSslConfiguration::setDefaultConfiguration(tls);
        server = std::make_unique<OstrelTest::TlsFeedServer>(Certificates());
        signer = std::make_unique<Ostrel::Tools::ManifestSigner>(Key().PrivateKeyPem());
        log = std::make_unique<Ostrel::App::Core::ErrorLog>(Path(QStringLiteral("logs/errors.log")));
    }

    void TearDown() override
    {
        server.reset();
        QSslConfiguration::setDefaultConfiguration(m_savedTls);
        HostingFixture::TearDown();
    }

    QString LogText() const { return QString::fromUtf8(OstrelTest::ReadFile(log->Path())); }
    static QString Sha256(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    std::unique_ptr<OstrelTest::TlsFeedServer> server;
    std::unique_ptr<Ostrel::Tools::ManifestSigner> signer;
    std::unique_ptr<Ostrel::App::Core::ErrorLog> log;

private:
    QSslConfiguration m_savedTls;
};
