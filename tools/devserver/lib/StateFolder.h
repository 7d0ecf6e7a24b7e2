#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace DevServer {

// The folder where the server keeps what outlives a run: accounts, tokens and
// keys, so it holds secrets. It is the user's own: made 0700, refused when it is
// a link, not a folder or someone else's; its files are 0600 and replaced
// whole (temporary file, then rename), so a stopped server never leaves half
// a file. The folder stays open, so a path swapped later changes nothing.
class StateFolder {
public:
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    // Opens the folder, making it (and its parents) when missing; nothing and
    // the reason when it cannot be used.
    static std::unique_ptr<StateFolder> Open(const QString& path, QString& error);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    QString Path() const { return m_path; }

    // The file's content; empty when there is none yet; nothing (and the reason)
    // when it is not a plain file of the user's or cannot be read.
    std::optional<QByteArray> Read(const QString& name, QString& error) const;
    bool Write(const QString& name, const QByteArray& content, QString& error) const;

private:
    StateFolder(QString path, int descriptor);
    QString m_path;
    int m_descriptor = -1;
};

} // namespace DevServer
