/*
 * Reads a network reply piece by piece without blocking the event loop. The copy loop waits until
 * there are bytes or the reply has finished, counts what it reads against a limit and hands it to
 * a sink; the wait itself turns reply signals and cancellation into wake-ups and tests its
 * condition again after each.
 */
#include "HttpBody.h"

#include "common/Tasks.h"
#include "common/TimeSource.h"

#include <QNetworkReply>

namespace Ostrel::Platform {

void HttpBody::ReplyDeleter::operator()(QNetworkReply* reply) const
{
    if (!reply)
        return;
    // Disconnected first, so that the finished signal raised by abort reaches no one. Deletion is
    // deferred because this may run inside one of the reply's own signals.
    reply->disconnect();
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QCoro::Task<void> HttpBody::AwaitAsync(QNetworkReply* reply, std::function<bool()> done, CancellationToken token)
{
    while (!done()) {
        token.ThrowIfCancellationRequested();
        // A new completion each round; destroying it also drops the three connections. The
        // condition is tested before the token, so data that is ready wins over a simultaneous
        // cancellation.
        Detail::Completion completion;
        auto wake = [&completion] { completion.Complete(); };
        QObject::connect(reply, &QNetworkReply::readyRead, &completion, wake);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &completion, wake);
        QObject::connect(reply, &QNetworkReply::finished, &completion, wake);
        auto registration = token.Register([&completion] { completion.PostComplete(); });
        if (!completion.IsDone())
            co_await qCoro(&completion, &Detail::Completion::completed);
    }
}

QCoro::Task<HttpBody::End> HttpBody::CopyLimitedAsync(QNetworkReply* reply, qint64 limit,
                                                      std::chrono::milliseconds readLimit, CancellationToken token,
                                                      std::function<void(const QByteArray&)> sink)
{
    qint64 total = 0;
    for (;;) {
        // Renewed for each chunk: it limits the silence between chunks, not the whole transfer.
        // Its expiry ends the wait as a cancellation.
        CancellationTokenSource perRead { token, TimeSource::System().CancelAfter(readLimit) };
        co_await AwaitAsync(
            reply, [reply] { return reply->bytesAvailable() > 0 || reply->isFinished(); }, perRead.Token());
        // Nothing left to read means the reply has finished, so bytes received before an error are
        // still delivered first.
        if (reply->bytesAvailable() == 0)
            co_return reply->error() != QNetworkReply::NoError ? End::Failed : End::Complete;
        const QByteArray chunk = reply->read(ChunkBytes);
        total += chunk.size();
        // With a limit of 1000 and chunks of 600 and 600, the sink gets the first and the second
        // ends the copy. Exactly 1000 is accepted.
        if (total > limit)
            co_return End::TooLarge;
        sink(chunk);
    }
}

QString HttpBody::TooLargeText(qint64 limit)
{
    return QStringLiteral("réponse de plus de ") + QString::number(limit) + QStringLiteral(" octets");
}

} // namespace Ostrel::Platform
