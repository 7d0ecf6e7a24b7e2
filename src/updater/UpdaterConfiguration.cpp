/*
 * Turns the values built into the program into a checked feed address, a list of trusted keys and
 * a version text. Each is computed at its first use and kept in a function-local static, so later
 * callers share one result and the references stay valid.
 */
#include "UpdaterConfiguration.h"

#include "contracts/Updates/ReleaseSignature.h"

#include <QFile>

#ifndef OSTREL_UPDATE_FEED_URL
#define OSTREL_UPDATE_FEED_URL ""
#endif
#ifndef OSTREL_VERSION
#define OSTREL_VERSION ""
#endif

namespace Ostrel::App {

const std::optional<QUrl>& UpdaterConfiguration::Feed()
{
    static const std::optional<QUrl> feed = [] {
        QString text = QString::fromUtf8(OSTREL_UPDATE_FEED_URL);
        return SecureFeed(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    }();
    return feed;
}

const QStringList& UpdaterConfiguration::Keys()
{
    static const QStringList keys = LoadKeys();
    return keys;
}

const QString& UpdaterConfiguration::Version()
{
    static const QString version = [] {
        QString text = QString::fromUtf8(OSTREL_VERSION);
        return text.isEmpty() ? QStringLiteral("?") : text;
    }();
    return version;
}

std::optional<QUrl> UpdaterConfiguration::SecureFeed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"https")
        return std::nullopt;
    // The feed's files resolve beside the address: a query or a fragment would
    // be dropped or carried along silently, so such an address is refused.
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Strips the trailing slashes and adds one back, so a path of /app or /app// becomes /app/.
    // Without that slash, resolving a file name against the address would replace the last segment
    // instead of adding to it.
    QString absolute = url.toString(QUrl::FullyEncoded);
    while (absolute.endsWith(u'/'))
        absolute.chop(1);
    absolute += u'/';
    QUrl feed(absolute, QUrl::StrictMode);
    if (!feed.isValid())
        return std::nullopt;
    return feed;
}

QStringList UpdaterConfiguration::LoadKeys()
{
    QFile resource(QString::fromLatin1(KeysResource));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = resource.readAll();
    // A UTF-8 byte order mark would otherwise end up in the text of the first key line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return Contracts::ReleaseSignature::ParseKeys(QString::fromUtf8(bytes));
}

} // namespace Ostrel::App
