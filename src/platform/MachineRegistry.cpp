/*
 * Keeps each key's values as a JSON file in a folder tree and turns that file into a RegistryKey
 * and back. Both OpenKey and WriteKey split the path with KeyParts and walk down from the root
 * with OpenKeyFolder. That hands back an open folder, and the values file is opened or replaced
 * relative to it, not by a full path, so the folder that was checked is the folder used. Nothing
 * is cached, so a later read sees what another process wrote. Storage failures read as nullopt,
 * but a write throws them.
 */
#include "MachineRegistry.h"

#include "common/AtomicFile.h"
#include "common/Errors.h"
#include "contracts/Json/JsonRead.h"
#include "contracts/Json/JsonWriter.h"
#include "platform/TrustedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Ostrel::Platform {

namespace {

namespace Json = Contracts::Json;

constexpr const char* ValuesFile = "values.json";

bool SameName(const QString& a, const QString& b)
{
    return Json::EqualsIgnoreAsciiCase(Json::ToStd(a), Json::ToStd(b));
}

// The caller passes errno as an argument, so it is taken before the exception is built. With the
// generic category, EACCES compares equal to std::errc::permission_denied.
[[noreturn]] void Fail(const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Opens the key's folder, every folder on the way checked. Missing: ENOENT;
// refused: EACCES.
FileDescriptor OpenKeyFolder(const QString& root, const QStringList& parts, uid_t owner, bool create, int& error)
{
    // Stays 0 on success; with an invalid descriptor it holds the reason.
    error = 0;
    QByteArray rootPath = QFile::encodeName(root);
    FileDescriptor dir(OpenFolderNoFollow(AT_FDCWD, rootPath.constData()));
    if (!dir.Valid()) {
        // Opening a link without following it gives ELOOP or ENOTDIR. Both count as refused, so
        // they must not look like a missing key.
        error = errno == ELOOP || errno == ENOTDIR ? EACCES : errno;
        return FileDescriptor();
    }
    if (!WrittenOnlyBy(dir.Get(), owner, true)) {
        error = EACCES;
        return FileDescriptor();
    }
    // Each part is opened inside the folder just checked: for A\B, A in the root, then B in A.
    // Swapping a folder higher up during the walk cannot lead it elsewhere.
    for (const QString& part : parts) {
        QByteArray name = QFile::encodeName(part);
        FileDescriptor next(OpenFolderNoFollow(dir.Get(), name.constData()));
        if (!next.Valid() && errno == ENOENT && create) {
            // EEXIST means another writer made the folder first; the open below takes that one.
            if (::mkdirat(dir.Get(), name.constData(), 0755) != 0 && errno != EEXIST) {
                error = errno;
                return FileDescriptor();
            }
            next = FileDescriptor(OpenFolderNoFollow(dir.Get(), name.constData()));
            // The mode must not depend on the umask of whoever wrote first.
            if (next.Valid())
                ::fchmod(next.Get(), 0755);
        }
        if (!next.Valid()) {
            error = errno == ELOOP || errno == ENOTDIR ? EACCES : errno;
            return FileDescriptor();
        }
        // Applies to new folders too, so one made by a process that is not the owner is refused.
        if (!WrittenOnlyBy(next.Get(), owner, true)) {
            error = EACCES;
            return FileDescriptor();
        }
        dir = std::move(next);
    }
    return dir;
}

// Gives nullopt only when the whole document is not a JSON object. A single bad entry is skipped
// and the others still load.
std::optional<RegistryKey> ParseValues(QByteArrayView bytes)
{
    auto document = Json::Parse(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    RegistryKey key;
    for (auto it = document->begin(); it != document->end(); ++it) {
        const auto& entry = it.value();
        const auto* type = Json::Member(entry, "type");
        const auto* value = Json::Member(entry, "value");
        if (!type || !type->is_string() || !value)
            continue;
        QString name = Json::ToQString(it.key());
        // Set would throw on an empty name and overwrite on a repeated one. With both "Port" and
        // "PORT" in the file, the one met first stays.
        if (name.isEmpty() || key.Find(name))
            continue;
        // The reference needs the is_string check above. A value that does not convert, or a kind
        // not listed below, leaves the name out, so it reads as missing.
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "string") {
            if (auto text = Json::AsString(value))
                key.Set(name, *text);
        } else if (kind == "dword") {
            if (auto number = Json::AsInt32(value))
                key.Set(name, *number);
        } else if (kind == "qword") {
            if (auto number = Json::AsInt64(value))
                key.Set(name, *number);
        }
    }
    return key;
}

QByteArray Serialize(const RegistryKey& key)
{
    Json::JsonWriter writer(Json::Escaping::Relaxed);
    writer.StartObject();
    for (const auto& [name, value] : key.Values()) {
        writer.Name(name).StartObject();
        // The held C++ type picks the kind, not the size of the number: int64_t 5 is written as
        // "qword" and comes back through QWord, not DWord.
        if (const auto* text = std::get_if<QString>(&value))
            writer.String(u"type", u"string").String(u"value", *text);
        else if (const auto* dword = std::get_if<int32_t>(&value))
            writer.String(u"type", u"dword").Int(u"value", *dword);
        else
            writer.String(u"type", u"qword").Int(u"value", std::get<int64_t>(value));
        writer.EndObject();
    }
    writer.EndObject();
    return writer.Bytes();
}

// Makes the root and its missing parents, 0755 each.
void CreateRoot(const QString& root)
{
    // An absolute path lets the loop start at "/": for /a/b it tries /a, then /a/b. Folders
    // already there keep their mode.
    QString absolute = QFileInfo(root).absoluteFilePath();
    QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0755) == 0)
            ::chmod(native.constData(), 0755);
        else if (errno != EEXIST)
            Fail("mkdir", errno);
    }
}

} // namespace

std::optional<QString> RegistryKey::String(const QString& name) const
{
    const Value* value = Find(name);
    if (const auto* text = value ? std::get_if<QString>(value) : nullptr)
        return *text;
    return std::nullopt;
}

// Widths are not converted: a value stored as int64_t gives nullopt here even when it would fit.
std::optional<int32_t> RegistryKey::DWord(const QString& name) const
{
    const Value* value = Find(name);
    if (const auto* number = value ? std::get_if<int32_t>(value) : nullptr)
        return *number;
    return std::nullopt;
}

std::optional<int64_t> RegistryKey::QWord(const QString& name) const
{
    const Value* value = Find(name);
    if (const auto* number = value ? std::get_if<int64_t>(value) : nullptr)
        return *number;
    return std::nullopt;
}

// The pointer leads into m_values, so use it before the next Set, which may move the entries.
const RegistryKey::Value* RegistryKey::Find(const QString& name) const
{
    for (const auto& entry : m_values) {
        if (SameName(entry.first, name))
            return &entry.second;
    }
    return nullptr;
}

// Equal sizes and a match for each of our names are enough, because Set keeps names unique. The
// variants compare type first, so int32_t 1 differs from int64_t 1.
bool RegistryKey::operator==(const RegistryKey& other) const
{
    if (m_values.size() != other.m_values.size())
        return false;
    for (const auto& [name, value] : m_values) {
        const Value* theirs = other.Find(name);
        if (!theirs || *theirs != value)
            return false;
    }
    return true;
}

void RegistryKey::Set(const QString& name, Value value)
{
    if (name.isEmpty())
        throw ArgumentError(QStringLiteral("name"), QStringLiteral("A value needs a name."));
    for (auto& entry : m_values) {
        if (SameName(entry.first, name)) {
            // The entry keeps its place and first spelling: setting "PORT" after "Port" changes
            // the value under "Port".
            entry.second = std::move(value);
            return;
        }
    }
    m_values.append({ name, std::move(value) });
}

MachineRegistry::MachineRegistry(QString root, uid_t owner)
    : m_root(std::move(root))
    , m_owner(owner)
{
    // Tests the member, since the parameter has been moved from. The disk is not touched until a
    // key is read or written.
    if (m_root.isEmpty())
        throw ArgumentError(QStringLiteral("root"), QStringLiteral("The registry needs a root folder."));
}

QStringList MachineRegistry::KeyParts(const QString& keyPath)
{
    // The split keeps empty parts, so an empty path, a doubled backslash and one at either end are
    // all refused below. What passes is a plain name that cannot climb out of its folder.
    QStringList parts = keyPath.split(u'\\');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'/') || part.contains(QChar(0)))
            throw ArgumentError(QStringLiteral("keyPath"), QStringLiteral("Not a key path: ") + keyPath);
    }
    return parts;
}

std::optional<RegistryKey> MachineRegistry::OpenKey(const QString& keyPath) const
{
    QStringList parts = KeyParts(keyPath);
    int error = 0;
    FileDescriptor dir = OpenKeyFolder(m_root, parts, m_owner, false, error);
    if (!dir.Valid())
        return std::nullopt;
    // O_NONBLOCK keeps the open from hanging if a FIFO has this name.
    FileDescriptor file(::openat(dir.Get(), ValuesFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A folder without a values file is an existing key with no values, as when it only leads to a
    // deeper key.
    if (!file.Valid())
        return errno == ENOENT ? std::optional<RegistryKey>(RegistryKey()) : std::nullopt;
    if (!WrittenOnlyBy(file.Get(), m_owner, false))
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Counts the bytes really read, so a file that grows meanwhile is still bounded. Exactly
        // MaxFileBytes is accepted.
        if (bytes.size() > MaxFileBytes)
            return std::nullopt;
    }
    return ParseValues(bytes);
}

// Each call reads the file anew. Values that must belong together should come from one OpenKey, as
// a write may fall between two calls.
std::optional<QString> MachineRegistry::ReadString(const QString& keyPath, const QString& name) const
{
    auto key = OpenKey(keyPath);
    return key ? key->String(name) : std::nullopt;
}

std::optional<int32_t> MachineRegistry::ReadDWord(const QString& keyPath, const QString& name) const
{
    auto key = OpenKey(keyPath);
    return key ? key->DWord(name) : std::nullopt;
}

std::optional<int64_t> MachineRegistry::ReadQWord(const QString& keyPath, const QString& name) const
{
    auto key = OpenKey(keyPath);
    return key ? key->QWord(name) : std::nullopt;
}

void MachineRegistry::WriteKey(const QString& keyPath, const RegistryKey& values) const
{
    QStringList parts = KeyParts(keyPath);
    if (!QFileInfo::exists(m_root))
        CreateRoot(m_root);
    int error = 0;
    FileDescriptor dir = OpenKeyFolder(m_root, parts, m_owner, true, error);
    if (!dir.Valid())
        Fail("registry key folder", error);

    // Done before the temporary file exists, so a failure here leaves nothing to remove.
    QByteArray bytes = Serialize(values);
    // The random name keeps writers apart, and O_EXCL fails rather than reuse a file. It lies in
    // the key's own folder because a rename cannot cross file systems.
    QByteArray temp = QByteArray(".values.") + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    FileDescriptor file(::openat(dir.Get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.Valid())
        Fail("registry key file", errno);
    try {
        if (::fchmod(file.Get(), 0644) != 0)
            Fail("fchmod", errno);
        AtomicFile::WriteAll(file.Get(), bytes);
        // Must come before the rename, or a power loss could leave the new name on incomplete
        // contents.
        if (::fsync(file.Get()) != 0)
            Fail("fsync", errno);
        // Release gives up the descriptor first, so the handler below cannot close it a second
        // time.
        if (::close(file.Release()) != 0)
            Fail("close", errno);
        if (::renameat(dir.Get(), temp.constData(), dir.Get(), ValuesFile) != 0)
            Fail("rename", errno);
    } catch (...) {
        // Reached before the rename has taken effect, so the old values file is still in place and
        // only the temporary one goes.
        file.Reset();
        ::unlinkat(dir.Get(), temp.constData(), 0);
        throw;
    }
    // The rename itself reaches the disk.
    ::fsync(dir.Get());
}

} // namespace Ostrel::Platform
