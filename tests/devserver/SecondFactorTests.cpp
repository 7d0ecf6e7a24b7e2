// The authenticator setup's QR code and the e-mail codes, as a technician
// meets them.
#include "DevServerFixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace DevServerTests;

namespace {

const QString Login = QStringLiteral("/api/app/v1/auth/login");

Json LoginBody(const char* email)
{
    Json body;
    body["email"] = email;
    body["password"] = "password";
    body["deviceName"] = "TEST-PC";
    body["rememberMe"] = false;
    body["supportsEmailCode"] = true;
    return body;
}

class SecondFactorTest : public DevServerFixture {
protected:
    // The setup answer of a technician who must set up an authenticator first.
    Json StartedSetup()
    {
        Json account;
        account["setupRequired"] = true;
        AddAccount(QStringLiteral("sam+setup@ostrel.test"), account);
        const Json problem = Send("POST", Login, LoginBody("sam+setup@ostrel.test")).Parsed();
        Json setup;
        setup["setupToken"] = problem["twoFactorSetupToken"];
        const HttpAnswer started = Send("POST", QStringLiteral("/api/app/v1/auth/two-factor/setup"), setup);
        EXPECT_EQ(started.Status, 200) << started.Body.toStdString();
        return started.Parsed();
    }
};

TEST_F(SecondFactorTest, TheSetupQrCodeIsAPictureOfTheAuthenticatorAddress)
{
    const Json setup = StartedSetup();
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(setup["qrCodePng"].get<std::string>()));
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    // Large enough for a camera: even the smallest code (21 modules and the
    // quiet zone) at a few pixels a module.
    EXPECT_EQ(image.width(), image.height());
    EXPECT_GE(image.width(), 29 * 3);
    // Black on white, with a white border of four modules around the code.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    int blackInside = 0;
    bool onlyBlackAndWhite = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int value = image.pixelColor(x, y).value();
            onlyBlackAndWhite = onlyBlackAndWhite && (value == 0 || value == 255);
            blackInside += value == 0;
        }
    }
    EXPECT_TRUE(onlyBlackAndWhite);
    EXPECT_GT(blackInside, image.width() * image.height() / 5);
    // The finder pattern's corner module, past a border as wide as four of its modules.
    int border = 0;
    while (border < image.width() && image.pixelColor(border, border).value() == 255)
        ++border;
    ASSERT_LT(border, image.width() / 2);
    int module = 0;
    while (image.pixelColor(border + module, border).value() == 0)
        ++module;
    EXPECT_EQ(border, 4 * module / 7) << "a finder pattern is 7 modules wide"; // its top row is black throughout
    EXPECT_EQ(image.width() % (border / 4), 0);

    // A reader gets the address back, as a phone's authenticator app would.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "zbarimg (zbar-tools) is missing; scripts/install-deps.sh installs it";
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("setup.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png); // the bytes the console gets
    out.close();
    QProcess reader;
    reader.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                              QStringLiteral("-Sqrcode.enable"), file });
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString read = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    EXPECT_EQ(read, QString::fromStdString(setup["authenticatorUri"].get<std::string>()));
    EXPECT_TRUE(read.startsWith(QStringLiteral("otpauth://totp/Ostrel:sam%2Bsetup%40ostrel.test?secret=")));
}

TEST_F(SecondFactorTest, EachNewEmailCodeIsTheOneMailedAndTheOneTheControlsGive)
{
    Json account;
    account["emailSecondFactor"] = true;
    AddAccount(QStringLiteral("elena@ostrel.test"), account);
    QList<QPair<QString, QString>> mailed;
    QObject::connect(m_server.get(), &DevServer::Server::EmailCodeSent,
        [&mailed](const QString& address, const QString& code) { mailed.append({ address, code }); });

    // The first code, then "Send a new code" a few times: each sign-in sends a new one.
    Json latest;
    for (int sent = 1; sent <= 6; ++sent) {
        SCOPED_TRACE(sent);
        Json body = LoginBody("elena@ostrel.test");
        body["twoFactorMethod"] = "email";
        const Json problem = Send("POST", Login, body).Parsed();
        ASSERT_EQ(problem["twoFactorMethod"], "email");
        ASSERT_EQ(mailed.size(), sent);
        EXPECT_EQ(mailed.last().first, QStringLiteral("elena@ostrel.test"));
        EXPECT_EQ(mailed.last().second.size(), 6);

        latest = Control("GET", QStringLiteral("email-link?technician=elena@ostrel.test"));
        EXPECT_EQ(latest["token"], problem["emailLinkToken"]);
        EXPECT_EQ(latest["code"], Str(mailed.last().second));
    }

    // The controls act on the latest link too.
    Json confirm;
    confirm["technician"] = "elena@ostrel.test";
    confirm["action"] = "confirm";
    EXPECT_EQ(Control("POST", QStringLiteral("email-link"), confirm)["token"], latest["token"]);
    Json poll;
    poll["token"] = latest["token"];
    EXPECT_EQ(Send("POST", QStringLiteral("/api/app/v1/auth/email-link/poll"), poll).Status, 200);
}

} // namespace
