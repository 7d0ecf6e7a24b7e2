/*
 * Finds out whether STUN and TURN servers answer over UDP from this machine, and sums the findings
 * up in one sentence for the user. CheckAsync parses the URLs and probes the usable ones one after
 * another; a probe resolves the host, connects a UDP socket and exchanges messages under a time
 * limit. Socket and lookup failures travel as SocketFailure up to the probe, which turns them into
 * an Unreachable result, while cancellation passes through to the caller. Summarize then picks one
 * verdict from the finished list. The coroutines take their parameters by value, so that these
 * outlast a suspension.
 */
#include "RelayProbe.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroSignal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Ostrel::Relay {

namespace {

// One exchange lasts at most about 2 x 2000 ms = 4 s. A TURN check makes up to three exchanges, so
// it can take about 12 s plus the name lookup.
constexpr auto AttemptLimit = std::chrono::milliseconds(2000);
constexpr int Attempts = 2;
constexpr int DefaultPort = 3478;

// A socket failure: its fixed name is all the check reports.
struct SocketFailure {
    QString Name;
};

// Owns one descriptor and closes it however the check ends, by return or by exception. Copying is
// barred because two owners would close the same number twice.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Connecting a UDP socket sends nothing. It fixes the peer, so the kernel passes on datagrams
    // from that address alone and reports ICMP errors through send and recv. Call it once per
    // object: the destructor closes the descriptor stored last.
    void Connect(const QHostAddress& address, int port)
    {
        sockaddr_storage storage {};
        socklen_t size = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(static_cast<uint16_t>(port));
            // toIPv4Address returns a number in host byte order, hence htonl. The IPv6 bytes
            // further down are in network order already and are copied as they stand.
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<uint16_t>(port));
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, 16);
            in6->sin6_scope_id = address.scopeId().toUInt();
            size = sizeof(sockaddr_in6);
        }
        // Stored in the member before connect is tried, so the destructor closes it even when
        // connect fails and this method throws.
        m_fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            throw SocketFailure { RelayProbe::SocketErrorName(errno) };
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&storage), size) < 0)
            throw SocketFailure { RelayProbe::SocketErrorName(errno) };
    }

    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// The first IPv4 address of the name, else its first address of any family.
QCoro::Task<QHostAddress> ResolveAsync(QString host, CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    // One completion serves both the end of the lookup and a cancellation; whether result is set
    // tells them apart. It is also the callback's context object, so Qt drops a late callback once
    // it is destroyed, and the captured references are not used after this coroutine has ended.
    Ostrel::Detail::Completion completion;
    std::optional<QHostInfo> result;
    const int lookup = QHostInfo::lookupHost(host, &completion, [&](const QHostInfo& info) {
        result = info;
        completion.Complete();
    });
    {
        auto registration = cancellation.Register([&completion] { completion.PostComplete(); });
        // Checked first because a completion that has already happened must not be waited for.
        if (!completion.IsDone())
            co_await qCoro(&completion, &Ostrel::Detail::Completion::completed);
    }
    // Without a result, cancellation ended the wait, and the lookup still under way is called off.
    // A result that arrived first is used.
    if (!result) {
        QHostInfo::abortHostLookup(lookup);
        throw OperationCanceled();
    }
    // An error matters here only when no address came with it.
    if (result->error() != QHostInfo::NoError && result->addresses().isEmpty())
        throw SocketFailure { result->error() == QHostInfo::HostNotFound ? QStringLiteral("HostNotFound") : QStringLiteral("TryAgain") };
    const auto addresses = result->addresses();
    for (const auto& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            co_return address;
    }
    if (addresses.isEmpty())
        throw SocketFailure { QStringLiteral("HostNotFound") };
    co_return addresses.first();
}

// True when the socket has something to read, false when the time is up.
QCoro::Task<bool> WaitReadableAsync(int fd, std::chrono::milliseconds limit, CancellationToken cancellation)
{
    cancellation.ThrowIfCancellationRequested();
    Ostrel::Detail::Completion completion;
    bool readable = false;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    // Posted, not direct: the waiter may resume and drop the notifier.
    QObject::connect(&notifier, &QSocketNotifier::activated, &completion, [&] {
        notifier.setEnabled(false);
        readable = true;
        completion.PostComplete();
    });
    // Timer, notifier and cancellation compete to end the same wait. readable stays false unless
    // the notifier fired, which is how the caller learns of a time-out.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &completion, [&] { completion.PostComplete(); });
    timer.start(limit);
    {
        auto registration = cancellation.Register([&completion] { completion.PostComplete(); });
        if (!completion.IsDone())
            co_await qCoro(&completion, &Ostrel::Detail::Completion::completed);
    }
    notifier.setEnabled(false);
    // Cancellation outranks data: it throws even when a datagram has arrived.
    cancellation.ThrowIfCancellationRequested();
    co_return readable;
}

// Sends the request up to twice and waits 2 s each time for its answer.
QCoro::Task<std::optional<StunMessage>> ExchangeAsync(int fd, StunMessage request, std::optional<QByteArray> key,
    CancellationToken cancellation)
{
    // Encoded once, so both attempts carry the same transaction id and a late answer to the first
    // one still counts during the second.
    const QByteArray datagram = request.Encode(key);
    // Larger than any UDP payload, so recv cannot cut a datagram short.
    QByteArray buffer(65536, '\0');
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        cancellation.ThrowIfCancellationRequested();
        // On a connected UDP socket, send can also report an ICMP error that an earlier datagram
        // caused. A failure here abandons the whole exchange, whereas one from recv ends just the
        // attempt.
        if (::send(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0) < 0)
            throw SocketFailure { RelayProbe::SocketErrorName(errno) };
        QDeadlineTimer deadline(AttemptLimit, Qt::PreciseTimer);
        bool attemptOver = false;
        while (!attemptOver) {
            // Empties the receive queue before waiting again. Datagrams that do not decode, carry
            // another transaction id or fail the integrity check are skipped without ending the
            // attempt.
            for (;;) {
                const ssize_t received = ::recv(fd, buffer.data(), static_cast<size_t>(buffer.size()), MSG_DONTWAIT);
                if (received < 0) {
                    if (errno == EINTR)
                        continue;
                    // Anything but "nothing yet" (an ICMP refusal, say) ends this attempt.
                    attemptOver = errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
                const QByteArrayView bytes(buffer.constData(), received);
                auto answer = StunMessage::Decode(bytes);
                if (!answer || answer->TransactionId != request.TransactionId)
                    continue;
                // Whoever sees the transaction id could forge a grant; only the relay knows the key.
                if (key && answer->Type == Stun::AllocateSuccess && !StunMessage::HasValidIntegrity(bytes, *key))
                    continue;
                co_return answer;
            }
            if (attemptOver)
                break;
            // The deadline is set once per attempt, so skipped datagrams do not extend it: if one
            // arrives after 500 ms, the next wait lasts at most 1500 ms.
            const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
            if (remaining.count() <= 0)
                break;
            const bool readable = co_await WaitReadableAsync(fd, remaining, cancellation);
            if (!readable)
                break;
        }
    }
    // Callers treat this as "no response", which is distinct from a SocketFailure.
    co_return std::nullopt;
}

// Reads the clock itself, so Elapsed covers everything since the check began, name lookup
// included. Whole microseconds are kept: 1234567 ns gives 1234.
RelayCheck Result(const RelayProbe::Server& server, const QElapsedTimer& clock, bool succeeded, QString message,
    RelayCheckOutcome outcome, std::optional<QString> address = std::nullopt, std::optional<QString> detail = std::nullopt)
{
    RelayCheck check;
    check.Kind = server.IsTurn ? QStringLiteral("TURN") : QStringLiteral("STUN");
    check.Host = server.Display();
    check.Succeeded = succeeded;
    check.Message = std::move(message);
    check.Elapsed = std::chrono::microseconds(clock.nsecsElapsed() / 1000);
    check.Address = std::move(address);
    check.Outcome = outcome;
    check.Detail = std::move(detail);
    return check;
}

// Sends one Binding request without a key. Success takes both the success type and a mapped
// address, which is this machine's endpoint as the server sees it. An answer lacking either is
// reported like silence. OperationCanceled is not caught here, so a cancelled check yields no
// result.
QCoro::Task<RelayCheck> StunCheckAsync(RelayProbe::Server server, CancellationToken cancellation)
{
    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        const QHostAddress address = co_await ResolveAsync(server.Host, cancellation);
        UdpSocket socket;
        socket.Connect(address, server.Port);
        const auto answer = co_await ExchangeAsync(socket.Descriptor(), StunMessage(Stun::BindingRequest), std::nullopt, cancellation);
        if (answer && answer->Type == Stun::BindingSuccess) {
            if (const auto mapped = answer->XorEndpoint(Stun::XorMappedAddress)) {
                const QString endpoint = EndpointText(mapped->first, mapped->second);
                co_return Result(server, clock, true, QStringLiteral("Joignable : ce poste est vu comme ") + endpoint + QStringLiteral("."),
                    RelayCheckOutcome::Reachable, endpoint);
            }
        }
        co_return Result(server, clock, false, QStringLiteral("Pas de réponse du serveur STUN (UDP bloqué, ou serveur arrêté)."),
            RelayCheckOutcome::NoResponse);
    } catch (const SocketFailure& error) {
        failure = error.Name;
    }
    co_return Result(server, clock, false, QStringLiteral("Serveur STUN injoignable (") + failure + QStringLiteral(")."),
        RelayCheckOutcome::Unreachable, std::nullopt, failure);
}

// Turns the error code of the second Allocate into a reason and an outcome. No code covers two
// cases: no answer came, or the answer carried no error code. Codes without a case of their own
// keep their number in the text, so 442 gives "code 442".
std::pair<QString, RelayCheckOutcome> Refusal(std::optional<int> code)
{
    if (!code)
        return { QStringLiteral("pas de réponse"), RelayCheckOutcome::AllocationNoResponse };
    switch (*code) {
    case 401:
        return { QStringLiteral("identifiants refusés (secret partagé différent entre le serveur et le relais ?)"), RelayCheckOutcome::CredentialsRefused };
    case 403:
        return { QStringLiteral("allocation interdite"), RelayCheckOutcome::AllocationForbidden };
    case 437:
    case 438:
        return { QStringLiteral("nonce périmé"), RelayCheckOutcome::StaleNonce };
    case 486:
        return { QStringLiteral("quota d'allocations atteint"), RelayCheckOutcome::QuotaReached };
    case 508:
        return { QStringLiteral("plus de port de relais libre"), RelayCheckOutcome::NoFreePort };
    default:
        return { QStringLiteral("code ") + QString::number(*code), RelayCheckOutcome::AllocationRefused };
    }
}

QByteArray UdpTransport()
{
    // The first byte is 17, the IP protocol number of UDP; the other three are reserved. The
    // length is given because the zero bytes would otherwise end the text after one byte.
    return QByteArray("\x11\x00\x00\x00", 4);
}

// Goes through TURN's long-term credential handshake. A first Allocate without credentials is
// expected to fail with 401 and supply realm and nonce; a second one, signed with the key made
// from them, asks for the real allocation. When that is granted, the port is given back at once,
// since the check just needs to know that one can be had.
QCoro::Task<RelayCheck> TurnCheckAsync(RelayProbe::Server server, CancellationToken cancellation)
{
    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        const QHostAddress address = co_await ResolveAsync(server.Host, cancellation);
        UdpSocket socket;
        socket.Connect(address, server.Port);
        // The three exchanges must share this socket: a TURN server ties an allocation to the
        // client's address and port, so a release from another socket would not match it.
        const int fd = socket.Descriptor();

        StunMessage first(Stun::AllocateRequest);
        first.Add(Stun::RequestedTransport, UdpTransport());
        const auto challenge = co_await ExchangeAsync(fd, first, std::nullopt, cancellation);
        if (!challenge)
            co_return Result(server, clock, false, QStringLiteral("Pas de réponse du relais TURN (UDP bloqué, ou relais arrêté)."),
                RelayCheckOutcome::NoResponse);

        const auto firstCode = challenge->ErrorCode();
        const auto realm = challenge->Find(Stun::Realm);
        const auto nonce = challenge->Find(Stun::Nonce);
        // An empty optional compares unequal to 401, so a reply without an error code lands here
        // too. Realm and nonce are dereferenced further down and must both be present.
        if (challenge->Type != Stun::AllocateError || firstCode != 401 || !realm || !nonce) {
            const QString code = firstCode ? QString::number(*firstCode) : QString();
            co_return Result(server, clock, false, QStringLiteral("Réponse inattendue du relais (code ") + code + QStringLiteral(")."),
                RelayCheckOutcome::UnexpectedResponse, std::nullopt,
                firstCode ? std::optional<QString>(code) : std::nullopt);
        }

        const QByteArray user = server.Username.value_or(QString()).toUtf8();
        // Going through QString replaces invalid UTF-8. The same bytes go into the key and into
        // the Realm attribute, so the two agree.
        const QByteArray realmText = QString::fromUtf8(*realm).toUtf8();
        // The long-term key is the MD5 of "user:realm:password", so user "u", realm "r" and
        // password "p" give the MD5 of "u:r:p". A missing password counts as empty.
        const QByteArray key = Md5(user + ':' + realmText + ':' + server.Password.value_or(QString()).toUtf8());

        StunMessage allocate(Stun::AllocateRequest);
        allocate.Add(Stun::Username, user);
        allocate.Add(Stun::Realm, realmText);
        allocate.Add(Stun::Nonce, *nonce);
        allocate.Add(Stun::RequestedTransport, UdpTransport());
        const auto granted = co_await ExchangeAsync(fd, allocate, key, cancellation);
        if (granted && granted->Type == Stun::AllocateSuccess) {
            if (const auto relayed = granted->XorEndpoint(Stun::XorRelayedAddress)) {
                StunMessage release(Stun::RefreshRequest);
                release.Add(Stun::Username, user);
                release.Add(Stun::Realm, realmText);
                release.Add(Stun::Nonce, *nonce);
                // Four zero bytes are a lifetime of 0 seconds, which in a Refresh means "delete
                // the allocation".
                release.Add(Stun::Lifetime, QByteArray(4, '\0'));
                // The answer is not looked at: the grant has already shown that the relay works.
                // Waiting for it still adds to Elapsed.
                co_await ExchangeAsync(fd, release, key, cancellation);
                const QString port = QString::number(relayed->second);
                co_return Result(server, clock, true,
                    QStringLiteral("Relais disponible : port ") + port + QStringLiteral(" attribué puis libéré."),
                    RelayCheckOutcome::Reachable, EndpointText(relayed->first, relayed->second), port);
            }
        }
        // Also reached by a success without a relayed address; whatever ErrorCode returns then
        // decides the reason.
        const auto code = granted ? granted->ErrorCode() : std::nullopt;
        const auto [reason, outcome] = Refusal(code);
        co_return Result(server, clock, false, QStringLiteral("Allocation refusée : ") + reason + QStringLiteral("."), outcome,
            std::nullopt, code ? std::optional<QString>(QString::number(*code)) : std::nullopt);
    } catch (const SocketFailure& error) {
        failure = error.Name;
    }
    co_return Result(server, clock, false, QStringLiteral("Relais TURN injoignable (") + failure + QStringLiteral(")."),
        RelayCheckOutcome::Unreachable, std::nullopt, failure);
}

// int.TryParse-like: white space around, one sign, decimal digits, 32-bit.
std::optional<long long> ParsePort(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (trimmed[0] == u'+' || trimmed[0] == u'-') {
        negative = trimmed[0] == u'-';
        i = 1;
    }
    if (i >= trimmed.size())
        return std::nullopt;
    long long value = 0;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Stopping at the first value past 2^31 keeps value far from overflowing, however many
        // digits follow. 2^31 itself is let through here because it is valid with a minus sign;
        // the test after the loop rejects it without one.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > 2147483647LL)
        return std::nullopt;
    return value;
}

QString PercentDecoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

QString RelayProbe::Server::ToString() const
{
    // The arg overload with several strings fills the places in one pass, so a "%3" inside Host is
    // not replaced. User name and password are not among its arguments.
    return QStringLiteral("Server { IsTurn = %1, Host = %2, Port = %3, Display = %4 }")
        .arg(IsTurn ? QStringLiteral("True") : QStringLiteral("False"), Host, QString::number(Port), Display());
}

// Splits from the outside in: scheme, query, credentials, then host and port.
// "turn:user:p%40ss@relay:5000?transport=udp" gives user "user", password "p@ss", host "relay" and
// port 5000; "stun:relay" gets port 3478. An empty result means the URL is not usable for a UDP
// probe.
std::optional<RelayProbe::Server> RelayProbe::TryParse(const QString& url)
{
    // The colon must be the fifth character, which admits four-letter schemes and so turns away
    // "turns:" and "stuns:".
    if (url.trimmed().isEmpty() || url.size() < 5 || url[4] != u':')
        return std::nullopt;
    const QString scheme = url.left(4);
    Server server;
    if (scheme.compare(QStringLiteral("turn"), Qt::CaseInsensitive) == 0)
        server.IsTurn = true;
    else if (scheme.compare(QStringLiteral("stun"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString rest = url.mid(5);
    if (const auto query = rest.indexOf(u'?'); query >= 0) {
        // The probe speaks UDP, so a server offered over TCP is left out, not tested wrongly.
        if (rest.mid(query + 1).contains(QStringLiteral("transport=tcp"), Qt::CaseInsensitive))
            return std::nullopt;
        rest = rest.left(query);
    }
    // The last "@" ends the credentials and the first ":" splits them, so a password may contain
    // either character. Decoding comes after the split; otherwise an encoded ":" in the user name
    // would move the boundary.
    if (const auto at = rest.lastIndexOf(u'@'); at >= 0) {
        const QString credentials = rest.left(at);
        const auto colon = credentials.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        server.Username = PercentDecoded(credentials.left(colon));
        server.Password = PercentDecoded(credentials.mid(colon + 1));
        rest = rest.mid(at + 1);
    }
    if (const auto colon = rest.lastIndexOf(u':'); colon > 0) {
        server.Host = rest.left(colon);
        const auto port = ParsePort(rest.mid(colon + 1));
        if (!port)
            return std::nullopt;
        // ParsePort accepts any 32-bit number, "-5" and "0" included, so the port range is
        // enforced here.
        if (*port < 1 || *port > 65535)
            return std::nullopt;
        server.Port = static_cast<int>(*port);
    } else {
        server.Host = rest;
        server.Port = DefaultPort;
    }
    // A TURN server without a user name is refused because the handshake needs one. An empty
    // password is accepted.
    if (server.Host.isEmpty() || (server.IsTurn && server.Username.value_or(QString()).isEmpty()))
        return std::nullopt;
    return server;
}

QCoro::Task<QList<RelayCheck>> RelayProbe::CheckAsync(std::optional<QStringList> urls, CancellationToken cancellation)
{
    // A missing list is the caller's error, while an empty one gives an empty result. As this is a
    // coroutine, the exception reaches the caller when it awaits the task.
    if (!urls)
        throw ArgumentError(QStringLiteral("urls"));
    QList<RelayCheck> checks;
    for (const auto& url : *urls) {
        const auto server = TryParse(url);
        // Unusable URLs are skipped without an entry, so the result can be shorter than the list
        // and must not be matched to it by index.
        if (!server)
            continue;
        cancellation.ThrowIfCancellationRequested();
        // No co_await inside ?: or ||: GCC 12 destroys such temporaries twice.
        if (server->IsTurn)
            checks.append(co_await TurnCheckAsync(*server, cancellation));
        else
            checks.append(co_await StunCheckAsync(*server, cancellation));
    }
    co_return checks;
}

// Reduces the checks to one sentence and one reachability value. A failed TURN check beside a
// successful STUN check gives DirectOnly; with both failed it is Blocked.
std::pair<QString, NetworkReachability> RelayProbe::Summarize(const std::optional<QList<RelayCheck>>& checks)
{
    if (!checks)
        throw ArgumentError(QStringLiteral("checks"));
    const auto turn = QStringLiteral("TURN");
    bool anySucceeded = false;
    bool turnSucceeded = false;
    bool anyTurn = false;
    for (const auto& check : *checks) {
        anySucceeded = anySucceeded || check.Succeeded;
        anyTurn = anyTurn || check.Kind == turn;
        turnSucceeded = turnSucceeded || (check.Kind == turn && check.Succeeded);
    }
    // Must come before the test for no success, which an empty list would also meet and so be
    // called Blocked.
    if (checks->isEmpty())
        return { QStringLiteral("Aucun relais configuré sur le serveur : liaison directe seulement."), NetworkReachability::NotConfigured };
    if (turnSucceeded)
        return { QStringLiteral("Relais disponible : l'écran du client passera même à travers un pare-feu."), NetworkReachability::Relay };
    if (!anySucceeded)
        return { QStringLiteral("Aucune réponse en UDP : ce réseau bloque probablement l'affichage de l'écran du client."), NetworkReachability::Blocked };
    // From here on something succeeded and it was not TURN. Both remaining cases are DirectOnly;
    // the text tells a relay that failed from one that was not configured.
    if (anyTurn)
        return { QStringLiteral("Relais indisponible : seule la liaison directe est possible, l'écran peut ne pas s'afficher."), NetworkReachability::DirectOnly };
    return { QStringLiteral("Pas de relais TURN configuré : seule la liaison directe est possible."), NetworkReachability::DirectOnly };
}

// Gives fixed names that do not depend on the system's language, as they go into Detail and the
// message. Pass errno straight after the failed call, before another call can change it. Related
// errors share a name, and unlisted ones become "SocketError".
QString RelayProbe::SocketErrorName(int error)
{
    switch (error) {
    case ECONNREFUSED: return QStringLiteral("ConnectionRefused");
    case ECONNRESET: return QStringLiteral("ConnectionReset");
    case ENETUNREACH: return QStringLiteral("NetworkUnreachable");
    case ENETDOWN: return QStringLiteral("NetworkDown");
    case EHOSTUNREACH: return QStringLiteral("HostUnreachable");
    case EHOSTDOWN: return QStringLiteral("HostDown");
    case EACCES:
    case EPERM: return QStringLiteral("AccessDenied");
    case EADDRNOTAVAIL: return QStringLiteral("AddressNotAvailable");
    case EAFNOSUPPORT: return QStringLiteral("AddressFamilyNotSupported");
    case EMSGSIZE: return QStringLiteral("MessageSize");
    case ENOBUFS:
    case ENOMEM: return QStringLiteral("NoBufferSpaceAvailable");
    case EMFILE:
    case ENFILE: return QStringLiteral("TooManyOpenSockets");
    case ETIMEDOUT: return QStringLiteral("TimedOut");
    case EINVAL: return QStringLiteral("InvalidArgument");
    default: return QStringLiteral("SocketError");
    }
}

} // namespace Ostrel::Relay
