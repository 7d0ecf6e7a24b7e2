/*
 * Fetches over HTTP in two steps: GetAsync returns a reply once its status is known, then
 * CopyLimitedAsync drains that reply into a sink under a size limit. Both test the token before
 * they report a transport failure, so a cancelled transfer surfaces as cancellation and not as a
 * network error.
 */
#include "FeedHttp.h"

#include "common/Errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Ostrel::App::Core {

QString FeedHttp::FeedBase(const QString& feed)
{
    QString base = feed;
    // Both "a" and "a//" become "a/"; an empty feed becomes "/".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/';
}

QCoro::Task<FeedHttp::Reply> FeedHttp::GetAsync(
    QNetworkAccessManager& http, QUrl url, QString userAgent, CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    Reply reply(http.get(request));
    // Read no further ahead than about one chunk: the body's size is ours to bound.
    reply->setReadBufferSize(2 * CopyBufferBytes);
    QNetworkReply* raw = reply.get();
    // The wait also ends when the reply finishes, since a transport failure may never bring a
    // status.
    co_await Platform::HttpBody::AwaitAsync(
        raw, [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || raw->isFinished(); },
        token);
    token.ThrowIfCancellationRequested();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpRequestError(raw->errorString());
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw HttpRequestError(QStringLiteral("HTTP %1").arg(code));
    co_return std::move(reply);
}

QCoro::Task<void> FeedHttp::CopyLimitedAsync(QNetworkReply* source, std::function<void(const QByteArray&)> sink,
    qint64 limit, std::function<void(qint64)> progress, CancellationToken token, std::chrono::milliseconds readLimit)
{
    using Platform::HttpBody;
    qint64 total = 0;
    const HttpBody::End end
        = co_await HttpBody::CopyLimitedAsync(source, limit, readLimit, token, [&](const QByteArray& chunk) {
              token.ThrowIfCancellationRequested();
              total += chunk.size();
              // The sink runs before progress, so a total is reported only once its bytes were
              // taken.
              sink(chunk);
              if (progress)
                  progress(total);
          });
    if (end == HttpBody::End::TooLarge)
        throw DownloadIoError(HttpBody::TooLargeText(limit));
    token.ThrowIfCancellationRequested();
    if (end == HttpBody::End::Failed)
        throw HttpRequestError(source->errorString());
}

} // namespace Ostrel::App::Core
