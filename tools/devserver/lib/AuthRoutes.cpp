// The sign-in endpoints under /api/app/v1/auth/.
#include "DevServer.h"

#include "QrCode.h"
#include "Secrets.h"

#include <QCryptographicHash>

namespace DevServer {

namespace {

// Used for the expiry kept with the link and for the emailLinkExpiresIn told to the client, so the
// two agree.
constexpr int EmailLinkSeconds = 600;
// The time for the whole setup, from the login that asks for it to the confirmed code. StartSetup
// does not extend it.
constexpr int SetupSeconds = 900;
// Wrong codes one to four get a 401 and can be tried again; the fifth removes the link.
constexpr int EmailCodeAttempts = 5;

Reply Invalid(const QString& detail)
{
    return Problem(400, QStringLiteral("validation_failed"), detail);
}

// Makes eight codes of ten digits, split in the middle: "1234567890" becomes "12345-67890". The
// hyphen is part of the stored code that SecondFactor compares with.
QStringList NewRecoveryCodes()
{
    QStringList codes;
    for (int i = 0; i < 8; ++i) {
        const QString digits = RandomDigits(10);
        codes.append(digits.left(5) + QLatin1Char('-') + digits.mid(5));
    }
    return codes;
}

} // namespace

// Picks the handler by the exact rest of the address. No account is passed in, since callers are
// not signed in yet: each handler finds its account through the body, by credentials or by a token
// handed out earlier.
Reply Server::Auth(const QString& action, const Json& body)
{
    if (action == QLatin1String("login"))
        return Login(body);
    if (action == QLatin1String("directory/login"))
        return DirectoryLogin(body);
    if (action == QLatin1String("refresh"))
        return Refresh(body);
    if (action == QLatin1String("logout"))
        return Logout(body);
    if (action == QLatin1String("sign-in-method"))
        return SignInMethod(body);
    if (action == QLatin1String("two-factor/setup"))
        return StartSetup(body);
    if (action == QLatin1String("two-factor/setup/confirm"))
        return ConfirmSetup(body);
    if (action == QLatin1String("email-link/poll"))
        return PollEmailLink(body);
    if (action == QLatin1String("email-link/code"))
        return EmailCode(body);
    if (action == QLatin1String("email-link/cancel"))
        return CancelEmailLink(body);
    if (action == QLatin1String("security-key/options"))
        return SecurityKeyOptions();
    if (action == QLatin1String("security-key/login"))
        return SecurityKeyLogin(body);
    return Problem(404, QStringLiteral("not_found"), QStringLiteral("No such sign-in endpoint."));
}

// Checks the password first and only then says anything about the account, so that the need for a
// directory sign-in or a setup is told only to someone who knows the password.
Reply Server::Login(const Json& body)
{
    const auto email = StringMember(body, "email");
    const auto password = StringMember(body, "password");
    if (!email || !password || email->trimmed().isEmpty() || password->isEmpty())
        return Invalid(QStringLiteral("E-mail address and password are required."));
    Account* account = FindAccount(email->trimmed());
    // An unknown address and a wrong password give the same answer.
    if (!account || !SameSecret(account->Password, *password))
        return Problem(401, QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect e-mail address or password."));
    if (account->FromDirectory)
        return Problem(401, QStringLiteral("directory_sign_in_required"), QStringLiteral("This account signs in with its directory password."));

    // Once an authenticator is in place the flag no longer holds up the login, and the second
    // factor below takes over.
    if (account->SetupRequired && account->AuthenticatorSecret.isEmpty()) {
        const QString token = NewToken(SetupTokenPrefix);
        // The secret starts out empty: StartSetup fills it in, and ConfirmSetup refuses a grant
        // that has none.
        m_setups.insert(token, SetupGrant { account->Id, {}, QDateTime::currentDateTimeUtc().addSecs(SetupSeconds) });
        Json extra;
        extra["twoFactorSetupToken"] = token.toStdString();
        return Problem(403, QStringLiteral("two_factor_setup_required"), QStringLiteral("Two-factor authentication must be set up."), extra);
    }

    // Despite the variable's name, the reply may also be a success that already carries the
    // tokens. It has to be returned as it is; going on to Tokens would sign the account in a
    // second time.
    if (auto refusal = SecondFactor(*account, body))
        return *refusal;
    return JsonReply(200, Tokens(*account));
}

// Returns nothing only for an account without a second factor; otherwise the reply is final, be it
// tokens, a wrong-code refusal or the request for a factor. The body is tried in the order
// recovery code, security key, authenticator code, and the first one present decides: a wrong
// recovery code fails even if a valid authenticator code came with it.
std::optional<Reply> Server::SecondFactor(Account& account, const Json& body)
{
    const bool authenticator = !account.AuthenticatorSecret.isEmpty();
    const bool key = account.SecurityKey.has_value();
    if (authenticator || account.EmailSecondFactor || key) {
        const auto recovery = StringMember(body, "recoveryCode");
        const auto code = StringMember(body, "twoFactorCode");
        const auto method = StringMember(body, "twoFactorMethod");
        if (recovery && !recovery->isEmpty()) {
            for (qsizetype i = 0; i < account.RecoveryCodes.size(); ++i) {
                if (SameSecret(account.RecoveryCodes[i], *recovery)) {
                    // Needs the stored account and not a copy, hence the non-const reference.
                    // Removing inside the loop does no harm, as the function returns right after.
                    account.RecoveryCodes.removeAt(i); // each code works once
                    return JsonReply(200, Tokens(account));
                }
            }
            return Problem(401, QStringLiteral("invalid_two_factor_code"), QStringLiteral("Incorrect recovery code."));
        }
        if (const Json* assertion = Member(body, "securityKey"); assertion && assertion->is_object()) {
            // This text stands when the account has no key, because AcceptAssertion is then not
            // called.
            QString refusal = QStringLiteral("This account has no security key.");
            if (!key || !AcceptAssertion(*assertion, account.Id, refusal))
                return Problem(401, QStringLiteral("invalid_security_key"), refusal);
            return JsonReply(200, Tokens(account));
        }
        // A code sent with the method "email" is not checked here but through email-link/code.
        // Such a login falls through to the request below and gets a new link.
        if (code && !code->isEmpty() && authenticator && method != QStringLiteral("email")) {
            if (!TotpAccepts(account.AuthenticatorSecret, *code, QDateTime::currentSecsSinceEpoch()))
                return Problem(401, QStringLiteral("invalid_two_factor_code"), QStringLiteral("Incorrect code."));
            return JsonReply(200, Tokens(account));
        }
        Json methods = Json::array();
        if (authenticator)
            methods.push_back("authenticator");
        if (account.EmailSecondFactor)
            methods.push_back("email");
        if (key)
            methods.push_back("security-key");
        // The authenticator comes first, then e-mail, then the key. The caller's wish counts only
        // if the account has that method: "security-key" without a registered key leaves the
        // default in place.
        QString chosen = authenticator ? QStringLiteral("authenticator")
            : account.EmailSecondFactor ? QStringLiteral("email") : QStringLiteral("security-key");
        if (method == QStringLiteral("email") && account.EmailSecondFactor)
            chosen = QStringLiteral("email");
        if (method == QStringLiteral("security-key") && key)
            chosen = QStringLiteral("security-key");
        Json extra;
        extra["twoFactorMethod"] = chosen.toStdString();
        extra["twoFactorMethods"] = methods;
        // The members are always present and null unless the chosen method fills them in below.
        extra["emailLinkToken"] = nullptr;
        extra["emailLinkExpiresIn"] = nullptr;
        extra["emailLinkError"] = nullptr;
        extra["securityKey"] = nullptr;
        // A mail goes out only when e-mail is the chosen method. Each login that gets here makes a
        // new token and code.
        if (chosen == QLatin1String("email")) {
            const QString token = NewToken(EmailLinkPrefix);
            SendEmailLink(account, token, BoolMember(body, "rememberMe").value_or(false));
            extra["emailLinkToken"] = token.toStdString();
            extra["emailLinkExpiresIn"] = EmailLinkSeconds;
        }
        // SecurityKey is set whenever this is the choice: it is either asked for and present, or
        // the only factor the account has.
        if (chosen == QLatin1String("security-key"))
            extra["securityKey"] = NewKeyCeremony(account.Id, { account.SecurityKey->CredentialId });
        return Problem(403, QStringLiteral("two_factor_required"), QStringLiteral("A second factor is required."), extra);
    }
    return std::nullopt;
}

void Server::SendEmailLink(const Account& account, const QString& token, bool rememberMe)
{
    EmailLink link;
    link.AccountId = account.Id;
    link.Code = RandomDigits(6);
    link.ExpiresAt = QDateTime::currentDateTimeUtc().addSecs(EmailLinkSeconds);
    link.RememberMe = rememberMe;
    link.Sequence = ++m_emailLinksSent;
    // The link is stored before the signal goes out, so a handler that runs at once can already
    // use the code.
    m_emailLinks.insert(token, link);
    emit EmailCodeSent(account.Email, link.Code);
}

// Second half of a directory sign-in, which SignInMethod starts by handing out the challenge. The
// password arrives sealed for a connector, is opened here and compared with the account's, and
// then the second factor applies as in Login.
Reply Server::DirectoryLogin(const Json& body)
{
    const auto challengeId = StringMember(body, "challengeId");
    const Json* envelopes = Member(body, "envelopes");
    if (!challengeId || !envelopes || !envelopes->is_array())
        return Invalid(QStringLiteral("A challenge and its envelopes are required."));
    const auto challenge = m_challenges.constFind(*challengeId);
    if (challenge == m_challenges.constEnd() || challenge->ExpiresAt <= QDateTime::currentDateTimeUtc())
        return Problem(401, QStringLiteral("sign_in_expired"), QStringLiteral("The sign-in challenge has expired."));
    // Copied because the removal below makes the iterator invalid. The challenge is spent even if
    // the password proves wrong, so another try needs a new call to SignInMethod.
    const DirectoryChallenge taken = *challenge;
    m_challenges.remove(*challengeId); // one answer per challenge
    std::optional<DirectoryConnector::Opened> opened;
    for (const Json& envelope : *envelopes) {
        // Envelopes for other connectors, or with no connector id, are passed over. If none fits,
        // opened stays empty and the login fails as with a wrong password.
        if (GuidMember(envelope, "connectorId") != m_connector->Id())
            continue;
        const Json* sealed = Member(envelope, "password");
        if (!sealed || !sealed->is_object())
            continue;
        const auto decode = [&](const char* name) {
            // A missing member decodes to empty bytes, which leaves the refusal to Open.
            return QByteArray::fromBase64(StringMember(*sealed, name).value_or(QString()).toLatin1());
        };
        // The nonce comes from the stored challenge and not from the body.
        opened = m_connector->Open(decode("ephemeralKey"), decode("iv"), decode("ciphertext"), *challengeId, taken.Nonce);
    }
    if (!m_accounts.contains(taken.AccountId))
        return Problem(401, QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect directory login or password."));
    // The check above matters, as operator[] would add a blank account for an unknown id. A
    // reference is needed because SecondFactor may remove a used recovery code.
    Account& account = m_accounts[taken.AccountId];
    // Both times are compared in whole seconds, which is why SignInMethod cuts the fraction off: a
    // challenge made at 09:30:00.750 is issued as 09:30:00.
    if (!opened || opened->IssuedAtSeconds != taken.IssuedAt.toSecsSinceEpoch() || !SameSecret(opened->Password, account.Password))
        return Problem(401, QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect directory login or password."));
    if (auto refusal = SecondFactor(account, body))
        return *refusal;
    return JsonReply(200, Tokens(account));
}

Reply Server::Refresh(const Json& body)
{
    const auto token = StringMember(body, "refreshToken");
    if (!token || token->isEmpty())
        return Invalid(QStringLiteral("A refresh token is required."));
    const auto session = m_sessions.constFind(*token);
    // An unknown token, an expired session and a deleted account look the same to the client. A
    // session found but no longer usable is removed on the way.
    if (session == m_sessions.constEnd() || session->ExpiresAt <= QDateTime::currentDateTimeUtc() || !m_accounts.contains(session->AccountId)) {
        if (session != m_sessions.constEnd())
            m_sessions.remove(*token);
        return Problem(401, QStringLiteral("invalid_grant"), QStringLiteral("The session is over."));
    }
    // The account is copied out before Tokens gets the old refresh token, so nothing relies on the
    // session iterator after that call.
    const Account account = m_accounts.value(session->AccountId);
    return JsonReply(200, Tokens(account, *token));
}

Reply Server::Logout(const Json& body)
{
    const auto token = StringMember(body, "refreshToken");
    if (!token || token->isEmpty())
        return Invalid(QStringLiteral("A refresh token is required."));
    m_sessions.remove(*token);
    // Access tokens remember the refresh token they belong to, so ending the session also ends
    // them at once. The iterator comes from erase, as the removed entry's own can no longer be
    // advanced.
    for (auto it = m_access.begin(); it != m_access.end();)
        it = it->RefreshToken == *token ? m_access.erase(it) : std::next(it);
    return NoContent();
}

Reply Server::SignInMethod(const Json& body)
{
    const auto login = StringMember(body, "login");
    if (!login || login->trimmed().isEmpty())
        return Invalid(QStringLiteral("A login is required."));
    Json answer;
    // An unknown login gets the same answer as a password account, so the reply does not tell
    // whether the account exists.
    const Account* account = FindAccount(login->trimmed());
    if (account && account->FromDirectory) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString challengeId = NewToken();
        // The challenge runs for 300 seconds from now, while its issue time is cut to whole
        // seconds for the comparison in DirectoryLogin.
        DirectoryChallenge challenge { account->Id, RandomBytes(32), QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC), now.addSecs(300) };
        m_challenges.insert(challengeId, challenge);
        Json connector;
        connector["connectorId"] = Id(m_connector->Id()).toStdString();
        connector["publicKey"] = m_connector->PublicKey().toBase64().toStdString();
        // SHA-256 over the same bytes that publicKey carries in Base64, as 64 hex digits.
        connector["fingerprint"] = QCryptographicHash::hash(m_connector->PublicKey(), QCryptographicHash::Sha256).toHex().toStdString();
        answer["method"] = "directory";
        answer["challengeId"] = challengeId.toStdString();
        answer["nonce"] = challenge.Nonce.toBase64().toStdString();
        answer["issuedAt"] = IsoTime(challenge.IssuedAt).toStdString();
        answer["connectors"] = Json::array({ connector });
        return JsonReply(200, answer);
    }
    answer["method"] = "password";
    answer["challengeId"] = nullptr;
    answer["nonce"] = nullptr;
    answer["issuedAt"] = nullptr;
    answer["connectors"] = nullptr;
    return JsonReply(200, answer);
}

Reply Server::StartSetup(const Json& body)
{
    const auto token = StringMember(body, "setupToken");
    // A missing token is turned into end(), so one test covers missing and unknown, and the
    // iterator is read only after it.
    auto grant = token ? m_setups.find(*token) : m_setups.end();
    if (grant == m_setups.end() || grant->ExpiresAt <= QDateTime::currentDateTimeUtc())
        return Problem(401, QStringLiteral("invalid_setup_token"), QStringLiteral("The setup has expired."));
    // The secret is made once per grant. Calling again gives the same key and QR code, so an
    // authenticator that has already scanned it stays valid.
    if (grant->Secret.isEmpty())
        grant->Secret = RandomBytes(20);
    const Account account = m_accounts.value(grant->AccountId);
    const QString uri = OtpAuthUri(account.Email, grant->Secret);
    Json answer;
    // 20 bytes are 160 bits, which Base32 writes as 32 characters of five bits each.
    answer["sharedKey"] = Base32(grant->Secret).toStdString();
    answer["authenticatorUri"] = uri.toStdString();
    answer["qrCodePng"] = QrCodePng(uri).toBase64().toStdString();
    return JsonReply(200, answer);
}

// Second half of the setup: the secret moves to the account only after a code proves that the
// authenticator has it. A wrong code leaves the grant in place, so the user can try again until it
// expires.
Reply Server::ConfirmSetup(const Json& body)
{
    const auto token = StringMember(body, "setupToken");
    const auto code = StringMember(body, "code");
    auto grant = token ? m_setups.find(*token) : m_setups.end();
    if (grant == m_setups.end() || grant->ExpiresAt <= QDateTime::currentDateTimeUtc() || grant->Secret.isEmpty())
        return Problem(401, QStringLiteral("invalid_setup_token"), QStringLiteral("The setup has expired."));
    if (!code || !TotpAccepts(grant->Secret, *code, QDateTime::currentSecsSinceEpoch()))
        return Problem(401, QStringLiteral("invalid_two_factor_code"), QStringLiteral("Incorrect code."));
    Account& account = m_accounts[grant->AccountId];
    account.AuthenticatorSecret = grant->Secret;
    account.SetupRequired = false;
    // Replaces any earlier recovery codes.
    account.RecoveryCodes = NewRecoveryCodes();
    // The grant is dropped once its secret is copied, so a setup token can finish only one setup.
    m_setups.erase(grant);
    Json answer;
    // Signs in directly: the password was checked when Login gave out the grant, and the code just
    // now.
    answer["tokens"] = Tokens(account);
    answer["recoveryCodes"] = Texts(account.RecoveryCodes);
    return JsonReply(200, answer);
}

// The client asks repeatedly while the user answers the link. Pending gives 409 and keeps the
// link; denied and confirmed each remove it, so the outcome is delivered once and a later poll
// gets 410.
Reply Server::PollEmailLink(const Json& body)
{
    const auto token = StringMember(body, "token");
    auto link = token ? m_emailLinks.find(*token) : m_emailLinks.end();
    if (link == m_emailLinks.end() || link->ExpiresAt <= QDateTime::currentDateTimeUtc())
        return Problem(410, QStringLiteral("email_link_expired"), QStringLiteral("The link is no longer valid."));
    if (link->State == QLatin1String("denied")) {
        m_emailLinks.erase(link);
        return Problem(403, QStringLiteral("email_link_denied"), QStringLiteral("The sign-in was denied from the link."));
    }
    if (link->State != QLatin1String("confirmed"))
        return Problem(409, QStringLiteral("email_link_pending"), QStringLiteral("The link has not been answered yet."));
    // The account is fetched before the link is erased, as erasing makes the iterator invalid.
    const Account account = m_accounts.value(link->AccountId);
    m_emailLinks.erase(link);
    return JsonReply(200, Tokens(account));
}

// The other way to finish an e-mail link: typing the code instead of opening the link. Either way
// removes the same entry, so whichever comes second finds it gone. A link already confirmed still
// takes the code; a denied one does not.
Reply Server::EmailCode(const Json& body)
{
    const auto token = StringMember(body, "token");
    const auto code = StringMember(body, "code");
    auto link = token ? m_emailLinks.find(*token) : m_emailLinks.end();
    if (link == m_emailLinks.end() || link->ExpiresAt <= QDateTime::currentDateTimeUtc() || link->State == QLatin1String("denied"))
        return Problem(410, QStringLiteral("email_link_expired"), QStringLiteral("The code is no longer valid."));
    if (!code || !SameSecret(link->Code, *code)) {
        // A missing code counts as a wrong one. Erasing the link also ends the polling for it, so
        // the user has to log in again to get a new one.
        if (++link->WrongCodes >= EmailCodeAttempts) {
            m_emailLinks.erase(link);
            return Problem(410, QStringLiteral("email_link_expired"), QStringLiteral("Too many wrong codes."));
        }
        return Problem(401, QStringLiteral("invalid_email_code"), QStringLiteral("Incorrect code."));
    }
    const Account account = m_accounts.value(link->AccountId);
    m_emailLinks.erase(link);
    return JsonReply(200, Tokens(account));
}

Reply Server::CancelEmailLink(const Json& body)
{
    // Cancelling answers the same with a missing or unknown token, so a client may repeat it.
    const auto token = StringMember(body, "token");
    if (token)
        m_emailLinks.remove(*token);
    return NoContent();
}

} // namespace DevServer
