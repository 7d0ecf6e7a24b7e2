#pragma once

#include "common/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkReply;

namespace Ostrel::Platform {

// The body of an HTTP reply, read a chunk at a time and bounded in size and
// in the time of each read: the one reader of the console's update feed and
// the updater's downloads. Each caller turns an end into its own failure.
class HttpBody {
public:
    HttpBody() = delete;

    // Stops a running reply and deletes it later, its signals cut first.
    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const;
    };
    using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

    // The most handed on at once; a reply should buffer no more than twice this.
    static constexpr qint64 ChunkBytes = 81920;

    enum class End {
        Complete,
        // A transport error: the reply's errorString says which.
        Failed,
        // The body is longer than the limit; the chunk that crossed it was not handed on.
        TooLarge,
    };

    // Waits, signal by signal of the reply, until `done` holds. Throws
    // OperationCanceled when the token ends the wait before `done` holds.
    static QCoro::Task<void> AwaitAsync(QNetworkReply* reply, std::function<bool()> done, CancellationToken token);

    // Hands the body on to `sink` chunk by chunk. Each read gets `readLimit`
    // (OperationCanceled after it), as does the token.
    static QCoro::Task<End> CopyLimitedAsync(QNetworkReply* reply, qint64 limit, std::chrono::milliseconds readLimit,
                                             CancellationToken token, std::function<void(const QByteArray&)> sink);

    // The text of a TooLarge end.
    static QString TooLargeText(qint64 limit);
};

} // namespace Ostrel::Platform
