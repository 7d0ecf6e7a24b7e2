#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace Ostrel::Client {

// Logins that once signed in through their organisation's directory on this
// computer, per server. The file holds only a hash of server and login, never
// the login itself.
class DirectoryLoginPins {
public:
    static constexpr int MaximumPins = 100;

    // Without a path the pins live in memory only. An empty server origin is an
    // argument error.
    DirectoryLoginPins(const std::optional<QString>& filePath, const QString& serverOrigin);

    static QString DefaultFilePath();

    bool IsPinned(const QString& login);
    void Pin(const QString& login);
    void Forget(const QString& login);

private:
    QString KeyOf(const QString& login) const;
    QList<QString>& Keys();
    void SaveKeys() const;

    std::optional<QString> m_filePath;
    QString m_serverOrigin;
    QMutex m_lock;
    std::optional<QList<QString>> m_keys;
};

} // namespace Ostrel::Client
