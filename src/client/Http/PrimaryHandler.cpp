/*
 * Carries out one HTTP exchange on Qt's network manager and turns its outcome into a response or
 * an exception. SendAsync checks the address, starts the reply and suspends until it finishes.
 * Meanwhile the connect timer, the size checks and the caller's cancellation can each abort it. An
 * abort looks the same whatever its cause, so the local flags and the token are read afterwards to
 * choose the exception. Requests share the manager's connections, which are dropped only when a
 * new request finds none in flight.
 */
#include "PrimaryHandler.h"

#include "common/Errors.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

namespace Ostrel::Client::Http {

namespace {

// Keeps no cookie from any response.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

} // namespace

PrimaryHandler::PrimaryHandler(PrimaryHandlerOptions options)
    : m_options(options)
    , m_manager(std::make_unique<QNetworkAccessManager>())
    , m_poolStarted(std::chrono::steady_clock::now())
{
    m_manager->setCookieJar(new NoCookies(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // SendAsync owns each reply through a unique_ptr; automatic deletion would give it a second
    // owner.
    m_manager->setAutoDeleteReplies(false);
}

PrimaryHandler::~PrimaryHandler() = default;

bool PrimaryHandler::IsLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

void PrimaryHandler::RecyclePoolIfOld()
{
    // Connections live at most the pool lifetime, so that a changed server
    // address (DNS) is picked up; recycle between requests only.
    auto now = std::chrono::steady_clock::now();
    if (m_inFlight == 0 && now - m_poolStarted >= m_options.PooledConnectionLifetime) {
        m_manager->clearConnectionCache();
        m_poolStarted = now;
    }
}

QCoro::Task<HttpResponse> PrimaryHandler::SendAsync(HttpRequest request, CancellationToken cancellation)
{
    // A token cancelled beforehand ends the call before any network work starts.
    cancellation.ThrowIfCancellationRequested();
    const QUrl url = request.Url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || !(scheme == u"https" || (scheme == u"http" && IsLoopbackHost(url.host()))))
        throw HttpRequestError(QStringLiteral("Adresse refusée : HTTPS est obligatoire hors de la boucle locale."));

    RecyclePoolIfOld();

    QNetworkRequest networkRequest(url);
    // A redirect answer is returned to the caller like any other response, with its 3xx status.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : request.Headers)
        networkRequest.setRawHeader(name, value);
    // Set after the loop, so it replaces a Content-Type given among the headers.
    if (request.Body && !request.ContentType.isEmpty())
        networkRequest.setRawHeader("Content-Type", request.ContentType);

    std::unique_ptr<QNetworkReply> reply(request.Body
            ? m_manager->sendCustomRequest(networkRequest, request.Method, *request.Body)
            : m_manager->sendCustomRequest(networkRequest, request.Method));
    ++m_inFlight;
    // The destructor lowers the count on every way out, exceptions included; a count left too high
    // would stop the pool from ever being recycled.
    struct InFlight {
        int& count;
        ~InFlight() { --count; }
    } inFlight { m_inFlight };

    bool connectTimedOut = false;
    bool tooLarge = false;
    QPointer<QNetworkReply> guard(reply.get());

    // Limits only the phase before the request is sent or response headers arrive. A slow answer
    // after that is bounded by the caller's token, not by this timer.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply.get(), [&] {
        // The flag goes first because abort can emit finished before it returns.
        connectTimedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    connectTimer.start(m_options.ConnectTimeout);

    const qint64 maxBytes = m_options.MaxResponseBytes;
    if (maxBytes > 0) {
        // On every chunk (downloadProgress is rate-limited), so that an
        // answer over the limit is refused even while its connection stays open.
        auto refuse = [&] {
            if (!tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, refuse] {
            // Nothing is read until the reply finishes, so bytesAvailable covers the whole body
            // received so far. With a limit of 1000, 1000 bytes pass and 1001 are refused.
            if (reply->bytesAvailable() > maxBytes)
                refuse();
        });
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, refuse] {
            // A declared length over the limit ends the exchange without waiting for the body.
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > maxBytes)
                refuse();
        });
    }

    // The token may be cancelled from another thread, so the abort is queued to the reply's own
    // thread. The QPointer turns null once the reply is destroyed, which makes a late abort do
    // nothing.
    auto registration = cancellation.Register([guard] {
        QMetaObject::invokeMethod(
            guard, [guard] {
                if (guard)
                    guard->abort();
            },
            Qt::QueuedConnection);
    });

    // A reply that has already finished would not signal again, so it is not awaited. The -1 means
    // no time limit of its own.
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    registration.Dispose();
    connectTimer.stop();

    // Cancellation is checked first and therefore wins when a timeout or an oversized body occurs
    // as well.
    if (cancellation.IsCancellationRequested())
        throw OperationCanceled();
    if (connectTimedOut)
        throw HttpRequestError(QStringLiteral("Connexion au serveur impossible dans le délai."));
    if (tooLarge)
        throw HttpRequestError(QStringLiteral("Réponse du serveur trop grande."));

    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response came. A 404 or 500 does have one and is returned as a
    // normal response, although Qt marks the reply as failed.
    if (!status.isValid())
        throw HttpRequestError(reply->errorString());

    HttpResponse response;
    response.StatusCode = status.toInt();
    response.ReasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto& pair : reply->rawHeaderPairs())
        response.Headers.append(pair);
    response.Body = reply->readAll();
    // Measures the final body too, in case its last bytes arrived without a check above seeing
    // them.
    if (maxBytes > 0 && response.Body.size() > maxBytes)
        throw HttpRequestError(QStringLiteral("Réponse du serveur trop grande."));
    response.Request = std::move(request);
    co_return response;
}

} // namespace Ostrel::Client::Http
