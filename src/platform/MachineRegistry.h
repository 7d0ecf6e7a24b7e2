#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

#include <sys/types.h>

namespace Ostrel::Platform {

// The values of one machine key: texts and 32-bit and 64-bit numbers by name.
// Names match ignoring ASCII case, as the Windows registry's do.
class RegistryKey {
public:
    using Value = std::variant<QString, int32_t, int64_t>;

    // None when the value is missing or has another type.
    std::optional<QString> String(const QString& name) const;
    std::optional<int32_t> DWord(const QString& name) const;
    std::optional<int64_t> QWord(const QString& name) const;
    const Value* Find(const QString& name) const;

    // Replaces a value of the same name (any type), else appends it.
    void Set(const QString& name, Value value);
    void SetString(const QString& name, const QString& value) { Set(name, value); }
    void SetDWord(const QString& name, int32_t value) { Set(name, value); }
    void SetQWord(const QString& name, int64_t value) { Set(name, value); }

    const QList<std::pair<QString, Value>>& Values() const { return m_values; }
    // The same values by name, in any order.
    bool operator==(const RegistryKey& other) const;

private:
    QList<std::pair<QString, Value>> m_values;
};

// Machine-wide keys shared by the console, the updater and the package's
// scripts: one file "values.json" per key, in the key path's sub-folders of
// the root. Only the owner may change the store: a folder or file of another
// owner, one that group or others may write, or a symbolic link is refused
// and reads as missing. The owner is root; a test root names its own.
//
// File: {"Name":{"type":"string","value":"text"},"N":{"type":"dword","value":0}}
// with the types "string", "dword" (32-bit) and "qword" (64-bit).
class MachineRegistry {
public:
    static QString DefaultRoot() { return QStringLiteral("/var/lib/tavrin/registry"); }

    explicit MachineRegistry(QString root = DefaultRoot(), uid_t owner = 0);

    const QString& Root() const { return m_root; }

    // The key's values; none when it is missing, unreadable or refused. Never throws
    // (an invalid key path throws ArgumentError).
    std::optional<RegistryKey> OpenKey(const QString& keyPath) const;
    std::optional<QString> ReadString(const QString& keyPath, const QString& name) const;
    std::optional<int32_t> ReadDWord(const QString& keyPath, const QString& name) const;
    std::optional<int64_t> ReadQWord(const QString& keyPath, const QString& name) const;

    // Replaces the whole key at once (a new file in its folder, flushed, then
    // renamed over the old), so that a reader sees either every old value or
    // every new one. Missing folders are made 0755, the file 0644. Throws
    // std::system_error; a refused store fails with permission_denied.
    void WriteKey(const QString& keyPath, const RegistryKey& values) const;

    // "SOFTWARE\Tavrin\Console" -> its folder components; ArgumentError when a
    // part is empty, "." or "..", or holds "/" or a NUL.
    static QStringList KeyParts(const QString& keyPath);

    static constexpr qsizetype MaxFileBytes = 64 * 1024;

private:
    QString m_root;
    uid_t m_owner;
};

} // namespace Ostrel::Platform
