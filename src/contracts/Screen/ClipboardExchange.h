#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace Ostrel::Contracts::Screen {

// Keeps a content received from one side from being sent back to it: the last
// text, image hash or file list exchanged, one kind at a time. Safe to use
// from any thread.
class ClipboardExchange {
public:
    std::optional<QString> Prepare(const QString& text);
    // A null array is no image.
    std::optional<QStringList> PrepareImage(const QByteArray& png);
    bool PrepareFiles(const QStringList& paths);

    void Remember(const QString& text);
    void RememberImage(const QByteArray& png);
    void RememberFiles(const QStringList& paths);

private:
    std::mutex m_lock;
    std::optional<QString> m_text;
    std::optional<QString> m_imageHash;
    std::optional<QString> m_files;
};

} // namespace Ostrel::Contracts::Screen
