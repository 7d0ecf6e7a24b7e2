#include "FeedHttp.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/TimeSource.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Ostrel::App::Core {

namespace {

// Waits, signal by signal of the reply, until `done` holds.
QCoro::Task<void> AwaitReply(QNetworkReply* reply, std::function<bool()> done, CancellationToken token)
{
    while (!done()) {
        token.ThrowIfCancellationRequested();
        Detail::Completion completion;
        auto wake = [&completion] { completion.Complete(); };
        QObject::connect(reply, &QNetworkReply::readyRead, &completion, wake);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &completion, wake);
        QObject::connect(reply, &QNetworkReply::finished, &completion, wake);
        auto registration = token.Register([&completion] { completion.PostComplete(); });
        if (!completion.IsDone())
            co_await qCoro(&completion, &Detail::Completion::completed);
    }
    token.ThrowIfCancellationRequested();
}

} // namespace

void FeedHttp::ReplyDeleter::operator()(QNetworkReply* reply) const
{
    if (!reply)
        return;
    reply->disconnect();
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QString FeedHttp::FeedBase(const QString& feed)
{
    QString base = feed;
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Reply reply(http.get(request));
    // Read no further ahead than about one chunk: the body's size is ours to bound.
    reply->setReadBufferSize(2 * CopyBufferBytes);
    QNetworkReply* raw = reply.get();
    co_await AwaitReply(
        raw, [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || raw->isFinished(); },
        token);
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
    qint64 total = 0;
    for (;;) {
        // A linked source does not keep its parents alive: hold the timer's token.
        const CancellationToken timer = TimeSource::System().CancelAfter(readLimit);
        CancellationTokenSource perRead { token, timer };
        co_await AwaitReply(
            source, [source] { return source->bytesAvailable() > 0 || source->isFinished(); }, perRead.Token());
        if (source->bytesAvailable() == 0) {
            if (source->error() != QNetworkReply::NoError)
                throw HttpRequestError(source->errorString());
            co_return;
        }
        const QByteArray chunk = source->read(CopyBufferBytes);
        total += chunk.size();
        if (total > limit)
            throw DownloadIoError(
                QStringLiteral("réponse de plus de ") + QString::number(limit) + QStringLiteral(" octets"));
        token.ThrowIfCancellationRequested();
        sink(chunk);
        if (progress)
            progress(total);
    }
}

} // namespace Ostrel::App::Core
