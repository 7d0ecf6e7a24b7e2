#pragma once

#include "common/CancellationToken.h"
#include "platform/HttpBody.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ostrel::App::Core {

// A request that failed: transport error or a status other than 2xx.
class HttpRequestError : public std::runtime_error {
public:
    explicit HttpRequestError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// A read or write of a download that failed, the size limit included.
class DownloadIoError : public std::runtime_error {
public:
    explicit DownloadIoError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The few HTTP steps the update paths share: a GET that completes with the
// response headers, and a body copy bounded in size and in the time of each read.
class FeedHttp {
public:
    FeedHttp() = delete;

    using Reply = Platform::HttpBody::Reply;

    static constexpr qsizetype CopyBufferBytes = Platform::HttpBody::ChunkBytes;

    // Completes when the headers have arrived; throws HttpRequestError for a
    // transport failure or a non-success status, OperationCanceled on the token.
    static QCoro::Task<Reply> GetAsync(
        QNetworkAccessManager& http, QUrl url, QString userAgent, CancellationToken token);

    // Hands the body on chunk by chunk (Platform::HttpBody). Each read gets
    // `readLimit` (cancelled after it); a total over `limit` throws
    // DownloadIoError before that chunk is handed on, a transport failure
    // HttpRequestError. `progress` receives the running total.
    static QCoro::Task<void> CopyLimitedAsync(QNetworkReply* source, std::function<void(const QByteArray&)> sink,
        qint64 limit, std::function<void(qint64)> progress, CancellationToken token,
        std::chrono::milliseconds readLimit = std::chrono::seconds(60));

    // The feed without its trailing "/" characters, then one "/".
    static QString FeedBase(const QString& feed);
};

} // namespace Ostrel::App::Core
