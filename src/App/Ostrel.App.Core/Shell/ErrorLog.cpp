/*
 * Turns an exception and its nested causes into one text entry and appends it to a UTF-8 log file.
 * Write formats the entry, then under the lock creates the folder, moves an oversized log aside
 * and appends. The first failure among these file steps skips the rest and goes to the trace
 * output instead of being thrown.
 */
#include "ErrorLog.h"

#include "client/Stores/UserDataFolder.h"
#include "common/Trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Ostrel::App::Core {

namespace {

QString Demangle(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("(type inconnu)");
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. If it fails, the
    // raw type name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

// Must run inside a catch block: the type of the exception being handled.
QString CurrentExceptionType()
{
    return Demangle(abi::__cxa_current_exception_type());
}

// Rethrows the exception to reach its type and message, then recurses into its cause. The
// outermost has depth 0 and the last one described has depth 16, so an entry holds at most
// seventeen exceptions. The pointer must not be null; Describe checks that first.
void DescribeInto(std::exception_ptr error, QString& text, int depth)
{
    if (depth > 0)
        text += QStringLiteral("\r\n ---> ");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text += CurrentExceptionType() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        // A nested chain from outside could be endless in principle; sixteen is plenty.
        if (depth < 16) {
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                DescribeInto(std::current_exception(), text, depth + 1);
            }
        }
    } catch (...) {
        text += CurrentExceptionType();
    }
}

QString Offset(const QDateTime& time)
{
    const int seconds = time.offsetFromUtc();
    // The sign is handled apart from the digits, or an offset under one hour would lose it: -1800
    // s gives 30 minutes and "-00:30", and 19800 s gives 330 minutes and "+05:30".
    const int minutes = std::abs(seconds) / 60;
    return (seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ErrorLog::ErrorLog(QString path)
    : m_path(std::move(path))
{
}

QString ErrorLog::DefaultPath()
{
    return Client::UserDataFolder() + QStringLiteral("/logs/errors.log");
}

QString ErrorLog::Describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("(erreur inconnue)");
    QString text;
    DescribeInto(error, text, 0);
    return text;
}

QString ErrorLog::FormatEntry(const QString& source, std::exception_ptr error, const QDateTime& localTime)
{
    // Fixed pattern, never the user's locale.
    return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + Offset(localTime) + QStringLiteral(" [") + source
        + QStringLiteral("] ") + Describe(error) + QStringLiteral("\r\n\r\n");
}

void ErrorLog::Write(const QString& source, std::exception_ptr error)
{
    // Formatted before locking, so other threads wait only for the file work.
    const QByteArray entry = FormatEntry(source, error, QDateTime::currentDateTime()).toUtf8();
    std::lock_guard lock(m_lock);
    QString failure;
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        failure = QStringLiteral("dossier non créé (") + info.absolutePath() + u')';
    } else {
        QFile file(m_path);
        // The size is checked before the append, so a log can exceed the threshold by its last
        // entry before it is moved.
        if (file.exists() && file.size() > RotationThreshold) {
            const QString rotated = m_path + QStringLiteral(".1");
            // QFile does not rename over an existing file, so the previous ".1" goes first; only
            // one older log is kept.
            if (QFile::exists(rotated) && !QFile::remove(rotated))
                failure = QStringLiteral("ancien journal non remplacé (") + rotated + u')';
            else if (!file.rename(rotated))
                failure = file.errorString();
            // A successful rename leaves the QFile pointing at the ".1" file; without this the
            // entry would go there.
            file.setFileName(m_path);
        }
        if (failure.isEmpty()) {
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                failure = file.errorString();
            } else {
                // The byte order mark is written only into an empty file, so it stays at the very
                // start and is not repeated between entries.
                QByteArray bytes = file.size() == 0 ? QByteArray("\xEF\xBB\xBF") + entry : entry;
                // QFile buffers writes, so a full disk may show only at the flush.
                if (file.write(bytes) != bytes.size() || !file.flush())
                    failure = file.errorString();
            }
        }
    }
    if (!failure.isEmpty())
        Trace(QStringLiteral("Journal des erreurs inaccessible : ") + failure);
}

} // namespace Ostrel::App::Core
