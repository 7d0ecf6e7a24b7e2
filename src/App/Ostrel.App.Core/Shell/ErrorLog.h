#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <mutex>

namespace Ostrel::App::Core {

// The console's log of errors nothing else handled: one entry per error,
// readable by a technician, kept small by rotating it to "<path>.1".
class ErrorLog {
public:
    static constexpr qint64 RotationThreshold = 1024 * 1024;

    explicit ErrorLog(QString path = DefaultPath());

    // "logs/errors.log" in the per-user folder; nothing is created here.
    static QString DefaultPath();

    const QString& Path() const { return m_path; }

    // Appends one entry; a file that cannot be written leaves a trace line
    // and never an exception. Safe from any thread.
    void Write(const QString& source, std::exception_ptr error);

    // The entry text: local time with offset, source, the error's text form.
    static QString FormatEntry(const QString& source, std::exception_ptr error, const QDateTime& localTime);
    // Type, message and nested errors, one line each; "(erreur inconnue)" without an error.
    static QString Describe(std::exception_ptr error);

private:
    QString m_path;
    std::mutex m_lock;
};

} // namespace Ostrel::App::Core
