/*
 * Remembers the last clipboard content exchanged, and the Prepare methods compare new content with
 * it. They record nothing themselves, so the matching Remember method has to be called for a later
 * comparison to find the content. Remembering one kind clears the two others, and m_lock guards
 * all three fields.
 */
#include "ClipboardExchange.h"

#include "contracts/Screen/ClipboardImageProtocol.h"
#include "contracts/Screen/ClipboardProtocol.h"

namespace Ostrel::Contracts::Screen {

namespace {

QString JoinPaths(const QStringList& paths)
{
    return paths.join(u'\n');
}

} // namespace

std::optional<QString> ClipboardExchange::Prepare(const QString& text)
{
    {
        std::lock_guard lock(m_lock);
        if (m_text && *m_text == text)
            return std::nullopt;
    }
    // Formatting needs only the argument, so it runs after the lock is released.
    QString message;
    if (!ClipboardProtocol::TryFormat(text, message))
        return std::nullopt;
    return message;
}

std::optional<QStringList> ClipboardExchange::PrepareImage(const QByteArray& png)
{
    if (png.isNull())
        return std::nullopt;
    // Hashed before the lock is taken, so other threads do not wait for a pass over the whole
    // image.
    const QString hash = ClipboardImageProtocol::Hash(png);
    std::lock_guard lock(m_lock);
    if (m_imageHash == hash)
        return std::nullopt;
    return ClipboardImageProtocol::Format(png);
}

bool ClipboardExchange::PrepareFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    const QString joined = JoinPaths(paths);
    std::lock_guard lock(m_lock);
    return m_files != joined;
}

void ClipboardExchange::Remember(const QString& text)
{
    std::lock_guard lock(m_lock);
    // A null text leaves nothing remembered, while an empty one that is not null is kept as a
    // text.
    m_text = text.isNull() ? std::nullopt : std::optional(text);
    m_imageHash.reset();
    m_files.reset();
}

void ClipboardExchange::RememberImage(const QByteArray& png)
{
    std::optional<QString> hash;
    if (!png.isNull())
        hash = ClipboardImageProtocol::Hash(png);
    std::lock_guard lock(m_lock);
    m_imageHash = std::move(hash);
    m_text.reset();
    m_files.reset();
}

void ClipboardExchange::RememberFiles(const QStringList& paths)
{
    const QString joined = JoinPaths(paths);
    std::lock_guard lock(m_lock);
    m_files = joined;
    m_text.reset();
    m_imageHash.reset();
}

} // namespace Ostrel::Contracts::Screen
