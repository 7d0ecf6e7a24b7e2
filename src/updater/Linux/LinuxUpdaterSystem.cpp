/*
 * Carries out the engine's requests on Linux: version, policy and status come from registry keys,
 * downloads arrive over HTTP, and a running console is looked for among the processes. Both
 * downloads take the same path: GetAsync returns an open reply once a success status is in, then
 * CopyLimitedAsync passes the body chunk by chunk to a sink, which fills a byte array or a file.
 * The network manager and the check-request event are made on first use and kept. A failed
 * download throws, while a failed log line is dropped.
 */
#include "LinuxUpdaterSystem.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/TimeSource.h"
#include "platform/CheckRequestEvent.h"
#include "updater/UpdaterFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Ostrel::App::Updater {

namespace {

using Platform::HttpBody;
using ReplyPtr = HttpBody::Reply;

// The body, or HttpFailure / IoFailure for a transport error or one over `limit`.
QCoro::Task<void> CopyLimitedAsync(QNetworkReply* reply, qint64 limit, std::chrono::milliseconds readLimit,
                                   CancellationToken token, std::function<void(const QByteArray&)> sink)
{
    const HttpBody::End end = co_await HttpBody::CopyLimitedAsync(reply, limit, readLimit, token, std::move(sink));
    // The reply must outlive the copy, since its error text is read here afterwards.
    if (end == HttpBody::End::Failed)
        throw HttpFailure(reply->errorString());
    if (end == HttpBody::End::TooLarge)
        throw IoFailure(HttpBody::TooLargeText(limit));
}

// UTC offset as sign, hours and minutes: -12600 gives 12600 / 3600 = 3 and 12600 / 60 % 60 = 30,
// so "-03:30".
QString OffsetText(int seconds)
{
    // The sign is taken before the absolute value: at -1800 seconds the hours are 0 and could not
    // carry the minus.
    QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return sign + QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QChar(u'0')).arg(seconds / 60 % 60, 2, 10, QChar(u'0'));
}

} // namespace

LinuxUpdaterSystem::LinuxUpdaterSystem(QUrl feed, QString dataFolder)
    : LinuxUpdaterSystem(std::move(feed), std::move(dataFolder), Options())
{
}

// Members are built in the order the header declares them: the log path reads m_dataFolder, and
// the registry and installer read m_options, so those two must stay declared first.
LinuxUpdaterSystem::LinuxUpdaterSystem(QUrl feed, QString dataFolder, Options options)
    : m_feed(std::move(feed))
    , m_dataFolder(std::move(dataFolder))
    , m_logPath(QDir(m_dataFolder).filePath(QStringLiteral("updater.log")))
    , m_options(std::move(options))
    , m_registry(m_options.registryRoot, m_options.registryOwner)
    , m_installer(m_options.installer)
{
}

// Defined here because the header only forward-declares the types behind its two unique_ptr
// members, and deleting them needs the full types.
LinuxUpdaterSystem::~LinuxUpdaterSystem() = default;

QString LinuxUpdaterSystem::PackagesFolder() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("packages"));
}

std::optional<QString> LinuxUpdaterSystem::InstalledVersion() const
{
    return m_registry.ReadString(ConsoleKey, QStringLiteral("Version"));
}

std::optional<QString> LinuxUpdaterSystem::InstallFolder() const
{
    return m_registry.ReadString(ConsoleKey, QStringLiteral("InstallFolder"));
}

bool LinuxUpdaterSystem::AutoUpdateDisabled() const
{
    // A policy value of 0 turns automatic updates off; any other number leaves them on.
    return m_registry.ReadDWord(PolicyKey, QStringLiteral("AutoUpdate")) == 0;
}

// Returns the reply with its body still unread, for the caller to copy. The `headers` token bounds
// only the wait for the status, not the reading that follows.
QCoro::Task<ReplyPtr> LinuxUpdaterSystem::GetAsync(const QString& file, CancellationToken headers)
{
    // A QNetworkAccessManager belongs to the thread that creates it, so requests must keep coming
    // from the thread that made the first one.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    // The feed's trailing slash matters: /a/b/ resolves to /a/b/console-msi.json, but /a/b would
    // resolve to /a/console-msi.json.
    QNetworkRequest request(m_feed.resolved(QUrl(file)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tavrin.ConsoleUpdater"));
    if (!m_options.extraCaCertificates.isEmpty()) {
        // Starting from the default configuration keeps the system's certificates; the extra ones
        // are added to them.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_options.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    ReplyPtr reply(m_network->get(request));
    // Read no further ahead than one chunk: the body is limited by us.
    reply->setReadBufferSize(2 * ChunkBytes);
    QNetworkReply* raw = reply.get();
    // A finished reply also ends the wait, because a connection that fails early never gets a
    // status.
    co_await HttpBody::AwaitAsync(
        raw, [raw] { return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || raw->isFinished(); },
        headers);
    QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpFailure(raw->errorString());
    int code = status.toInt();
    if (code < 200 || code > 299) {
        QString reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // Gives "HTTP 404 Not Found", or just "HTTP 404" when the server sends no reason phrase,
        // as with HTTP/2.
        throw HttpFailure(QStringLiteral("HTTP %1%2").arg(code).arg(reason.isEmpty() ? QString() : u' ' + reason));
    }
    co_return std::move(reply);
}

QCoro::Task<std::optional<QByteArray>> LinuxUpdaterSystem::DownloadManifestAsync(CancellationToken token)
{
    // One source covers both the headers and the body, so the whole manifest has to arrive within
    // headersLimit.
    CancellationTokenSource overall { token, TimeSource::System().CancelAfter(m_options.headersLimit) };
    ReplyPtr reply = co_await GetAsync(QStringLiteral("console-msi.json"), overall.Token());
    QByteArray bytes;
    // The sink may refer to the local `bytes` because the copy is awaited to its end before they
    // are moved out.
    co_await CopyLimitedAsync(reply.get(), ManifestLimit, m_options.readLimit, overall.Token(),
                              [&bytes](const QByteArray& chunk) { bytes += chunk; });
    co_return std::optional<QByteArray>(std::move(bytes));
}

QCoro::Task<void> LinuxUpdaterSystem::DownloadPackageAsync(QString path, int64_t sizeLimit, CancellationToken token)
{
    ReplyPtr reply;
    {
        // The headers limit ends with this scope. The body is then bound by readLimit and the
        // caller's token, so a large package may take longer than headersLimit in all.
        CancellationTokenSource headers { token, TimeSource::System().CancelAfter(m_options.headersLimit) };
        reply = co_await GetAsync(QStringLiteral("TavrinConsole.msi"), headers.Token());
    }
    QByteArray native = QFile::encodeName(path);
    // Opened only after a success status, so a refused request leaves an earlier file untouched.
    // O_TRUNC then drops the old content, and a symbolic link at this name makes the open fail.
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "package file");
    // The descriptor is a plain int, so an exception is held back until it has been closed, then
    // thrown again. What was written so far stays in the file.
    std::exception_ptr failure;
    try {
        co_await CopyLimitedAsync(reply.get(), sizeLimit, m_options.readLimit, token,
                                  [fd](const QByteArray& chunk) { AtomicFile::WriteAll(fd, chunk); });
        // A normal return means the bytes have been flushed to disk, not just handed to the
        // kernel.
        if (::fsync(fd) != 0)
            throw std::system_error(errno, std::generic_category(), "fsync");
    } catch (...) {
        failure = std::current_exception();
    }
    ::close(fd);
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<QString> LinuxUpdaterSystem::ImagePath(const QString& pid) const
{
    QByteArray link = QFile::encodeName(m_options.proc + u'/' + pid + QStringLiteral("/exe"));
    char buffer[4096];
    ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink cuts a long target without saying so. A completely filled buffer may hold a cut
    // path and counts as unreadable.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, n));
}

bool LinuxUpdaterSystem::HasEnded(const QString& pid) const
{
    QFile stat(m_options.proc + u'/' + pid + QStringLiteral("/stat"));
    // A process whose state cannot be read counts as still running.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.read(4096);
    // In "42 (a) b) Z 1" the last parenthesis closes the name, and two characters further stands
    // the state, Z. The first one would lead to "b".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

bool LinuxUpdaterSystem::IsConsoleRunning()
{
    std::optional<QString> folder = InstallFolder();
    if (!folder || folder->trimmed().isEmpty())
        return false;
    QString prefix = folder->trimmed();
    // Leaves exactly one slash at the end: "/opt/x//" becomes "/opt/x/", which does not match a
    // program in "/opt/x2/".
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    prefix += u'/';
    const QStringList entries = QDir(m_options.proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        // Only entries with a numeric name are processes; others, such as "self", are skipped.
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(m_options.proc + u'/' + pid + QStringLiteral("/comm"));
        // The process may have ended since the folder was listed.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (comm.readAll().trimmed() != "Ostrel.App")
            continue;
        // Any user can leave a zombie of that name behind; it runs nothing.
        if (HasEnded(pid))
            continue;
        // For a replaced executable Linux appends " (deleted)" to the path, which still starts
        // with the prefix, so an old console that is still running is found.
        std::optional<QString> path = ImagePath(pid);
        // A console that cannot be told apart counts as ours.
        if (!path || path->startsWith(prefix))
            return true;
    }
    return false;
}

Platform::CheckRequestEvent* LinuxUpdaterSystem::CheckRequestEvent()
{
    if (!m_checkEventTried) {
        // Set before the attempt: a failed creation is logged once, and later calls return null
        // without trying again.
        m_checkEventTried = true;
        try {
            m_checkEvent = std::make_unique<Platform::CheckRequestEvent>(m_options.checkRequestFolder,
                                                                         m_options.registryOwner);
        } catch (const std::system_error& error) {
            Log(QStringLiteral("Demandes de la console impossibles : événement non créé (erreur ")
                + QString::number(error.code().value()) + QStringLiteral(")."));
        }
    }
    return m_checkEvent.get();
}

QCoro::Task<bool> LinuxUpdaterSystem::WaitForCheckRequestAsync(std::chrono::milliseconds delay,
                                                               CancellationToken token)
{
    Platform::CheckRequestEvent* event = CheckRequestEvent();
    if (!event) {
        // Without the event the full delay still passes, so the caller's loop keeps its pace and
        // does not spin.
        co_await DelayAsync(delay, token);
        co_return false;
    }
    co_return co_await event->WaitAsync(delay, token);
}

QCoro::Task<int32_t> LinuxUpdaterSystem::InstallAsync(QString packagePath, QString logPath, CancellationToken token)
{
    co_return co_await m_installer.InstallAsync(packagePath, logPath, token);
}

QString LinuxUpdaterSystem::RoundTripText(const QDateTime& time)
{
    QDateTime utc = time.toUTC();
    // Qt writes three decimals and four zeros make seven: 14:00:00.250 at +02:00 becomes
    // 12:00:00.2500000+00:00.
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("0000+00:00");
}

QDateTime LinuxUpdaterSystem::ParseRoundTrip(const QString& text)
{
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // Missing or unreadable text becomes the first day of year 1, a valid time that lies before
    // any real check.
    if (!parsed.isValid())
        return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return parsed;
}

std::optional<UpdaterStatus> LinuxUpdaterSystem::ReadStatus()
{
    std::optional<Platform::RegistryKey> key = m_registry.OpenKey(UpdaterKey);
    if (!key)
        return std::nullopt;
    std::optional<QString> state = key->String(QStringLiteral("State"));
    // State is the one required value; without it the key counts as holding no status.
    if (!state)
        return std::nullopt;
    UpdaterStatus status;
    status.State = *state;
    status.Version = key->String(QStringLiteral("Version"));
    status.Detail = key->String(QStringLiteral("Detail"));
    status.FailedVersion = key->String(QStringLiteral("FailedVersion"));
    status.CheckedAt = ParseRoundTrip(key->String(QStringLiteral("CheckedAt")).value_or(QString()));
    status.FailedAttempts = key->DWord(QStringLiteral("FailedAttempts")).value_or(0);
    return status;
}

void LinuxUpdaterSystem::WriteStatus(const UpdaterStatus& status)
{
    // One key, written whole: the console never reads half of a status.
    Platform::RegistryKey key;
    key.SetString(QStringLiteral("State"), status.State);
    // Absent values are written as empty text, so the key holds the same six names whatever the
    // status.
    key.SetString(QStringLiteral("Version"), status.Version.value_or(QString()));
    key.SetString(QStringLiteral("Detail"), status.Detail.value_or(QString()));
    key.SetString(QStringLiteral("CheckedAt"), RoundTripText(status.CheckedAt));
    key.SetString(QStringLiteral("FailedVersion"), status.FailedVersion.value_or(QString()));
    key.SetDWord(QStringLiteral("FailedAttempts"), status.FailedAttempts);
    m_registry.WriteKey(UpdaterKey, key);
}

void LinuxUpdaterSystem::Log(const QString& message)
{
    // Held from the size check to the write, so two threads neither rotate the log at once nor mix
    // their lines.
    std::lock_guard lock(m_logLock);
    QDateTime now = QDateTime::currentDateTime();
    QString line = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + OffsetText(now.offsetFromUtc()) + u' '
        + message + QStringLiteral("\r\n");
    QByteArray native = QFile::encodeName(m_logPath);
    struct stat info {};
    // Checked before writing, so the file can pass 1 MiB by its last line. It then becomes
    // "updater.old.log", replacing the previous one, so at most two logs remain.
    if (::stat(native.constData(), &info) == 0 && info.st_size > LogLimit) {
        QFileInfo path(m_logPath);
        QString old = path.dir().filePath(path.completeBaseName() + QStringLiteral(".old.log"));
        ::rename(native.constData(), QFile::encodeName(old).constData());
    }
    // The constructor creates nothing, so the first line logged may have to make the folder.
    QDir().mkpath(m_dataFolder);
    int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    QByteArray bytes = line.toUtf8();
    // The UTF-8 byte order mark goes only at the start of an empty file, whether new or just
    // rotated.
    if (::fstat(fd, &info) == 0 && info.st_size == 0)
        bytes.prepend("\xEF\xBB\xBF");
    try {
        AtomicFile::WriteAll(fd, bytes);
    } catch (const std::exception&) {
        // The line is lost; logging never fails its caller.
    }
    ::close(fd);
}

} // namespace Ostrel::App::Updater
