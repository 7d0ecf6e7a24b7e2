/*
 * Keeps the remembered session in one protected file and works out which file belongs to which
 * server. Load and Save build the same ProtectedFile from path, protector and fixed entropy, so
 * what one writes the other can open. In between, the session travels as a SessionFile, which adds
 * a format version, and a record read back counts only if IsAccepted agrees.
 */
#include "ProtectedTokenStore.h"

#include "client/Http/HttpMessages.h"
#include "client/Storage/ProtectedFile.h"
#include "common/Errors.h"
#include "contracts/App/SignInRecords.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Ostrel::App::Core::Storage {

namespace {

QByteArrayView EntropyBytes()
{
    // The array's size includes its terminating zero, hence the minus one: 28 bytes give a label
    // of 27.
    return QByteArrayView(ProtectedTokenStore::Entropy, sizeof(ProtectedTokenStore::Entropy) - 1);
}

bool IsAccepted(const SessionFile& file, const QString& expectedOrigin)
{
    // Null marks a missing value, so an empty email passes while a null one fails. The origin must
    // match exactly, letter case included.
    return file.Version == 1 && !file.Origin.isNull() && !file.Email.isNull() && file.Origin == expectedOrigin
        && Contracts::App::TokenResponse::IsWellFormedToken(file.RefreshToken);
}

} // namespace

QString SessionFile::ToString() const
{
    return QStringLiteral("SessionFile { Version = ") + QString::number(Version) + QStringLiteral(", Origin = ") + Origin
        + QStringLiteral(", RefreshToken = ***, Email = ") + Email + QStringLiteral(" }");
}

ProtectedTokenStore::ProtectedTokenStore(const QString& filePath, const QString& expectedOrigin,
                                         std::shared_ptr<IDataProtector> protector)
    : m_expectedOrigin(expectedOrigin)
    , m_protector(std::move(protector))
{
    if (filePath.isEmpty())
        throw ArgumentError(QStringLiteral("filePath"));
    if (expectedOrigin.isEmpty())
        throw ArgumentError(QStringLiteral("expectedOrigin"));
    // Tests the member, because the parameter has already been moved from and is null by now.
    if (!m_protector)
        throw ArgumentError(QStringLiteral("protector"));
    // Made absolute once, so a later change of the working directory cannot point the store at
    // another file.
    m_filePath = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

QString ProtectedTokenStore::DefaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ostrel/session.dat");
}

QString ProtectedTokenStore::FilePathFor(const Client::ServerEndpoint& server, const std::optional<QString>& defaultPath,
                                         const Client::ServerEndpoint& builtIn)
{
    const QString path = defaultPath.value_or(DefaultFilePath());
    if (server.Origin().compare(builtIn.Origin(), Qt::CaseInsensitive) == 0)
        return path;
    const QUrl origin(server.Origin());
    QString host = origin.host();
    // QUrl::host() gives an IPv6 address without its brackets. They are put back here and then
    // turn into underscores below: [::1] on port 443 becomes session-___1_-443.dat.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString name = QStringLiteral("session-") + host + u'-' + QString::number(Client::Http::EffectivePort(origin))
        + QStringLiteral(".dat");
    for (QChar& c : name) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'.';
        if (!kept)
            c = u'_';
    }
    // Only the folder of the default path is used here: /d/Ostrel/session.dat with example.org and
    // port 8443 gives /d/Ostrel/session-example.org-8443.dat.
    return QFileInfo(path).absolutePath() + u'/' + name;
}

void ProtectedTokenStore::TryDelete(const QString& path) noexcept
{
    Platform::PrivateFile::Remove(path);
}

std::optional<StoredSession> ProtectedTokenStore::Load()
{
    const ProtectedFile file(m_filePath, m_protector, EntropyBytes().toByteArray());
    auto content = file.ReadRecord<SessionFile>([this](const SessionFile& read) { return IsAccepted(read, m_expectedOrigin); });
    if (!content)
        return std::nullopt;
    return StoredSession{ content->Origin, content->RefreshToken, content->Email, content->SavedAt };
}

void ProtectedTokenStore::Save(const StoredSession& session)
{
    const ProtectedFile file(m_filePath, m_protector, EntropyBytes().toByteArray());
    // The 1 is the version IsAccepted demands; change both together, or saved sessions are refused
    // at the next Load.
    file.WriteRecord(SessionFile{ 1, session.Origin, session.RefreshToken, session.Email, session.SavedAt });
}

void ProtectedTokenStore::Clear()
{
    TryDelete(m_filePath);
}

} // namespace Ostrel::App::Core::Storage
