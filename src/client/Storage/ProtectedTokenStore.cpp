#include "ProtectedTokenStore.h"

#include "client/Auth/AuthClient.h"
#include "client/Http/HttpMessages.h"
#include "client/Storage/PrivateFiles.h"
#include "common/Errors.h"
#include "contracts/Crypto/CryptographicError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace Ostrel::App::Core::Storage {

namespace {

QByteArrayView EntropyBytes()
{
    return QByteArrayView(ProtectedTokenStore::Entropy, sizeof(ProtectedTokenStore::Entropy) - 1);
}

bool IsAccepted(const std::optional<SessionFile>& file, const QString& expectedOrigin)
{
    return file && file->Version == 1 && !file->Origin.isNull() && !file->Email.isNull()
        && file->Origin == expectedOrigin && Auth::AuthClient::IsWellFormedToken(file->RefreshToken);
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
    if (!m_protector)
        throw ArgumentError(QStringLiteral("protector"));
    m_filePath = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

QString ProtectedTokenStore::DefaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ostrel/session.dat");
}

QString ProtectedTokenStore::FilePathFor(const Client::ServerEndpoint& server, const std::optional<QString>& defaultPath)
{
    const QString path = defaultPath.value_or(DefaultFilePath());
    if (server.Origin().compare(Client::ServerEndpoint::Default().Origin(), Qt::CaseInsensitive) == 0)
        return path;
    const QUrl origin(server.Origin());
    QString host = origin.host();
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
    return QFileInfo(path).absolutePath() + u'/' + name;
}

void ProtectedTokenStore::TryDelete(const QString& path) noexcept
{
    Platform::PrivateFile::Remove(path);
}

std::optional<StoredSession> ProtectedTokenStore::Load()
{
    QByteArray protectedBytes;
    try {
        protectedBytes = Platform::PrivateFile::Read(m_filePath);
    } catch (const std::system_error&) {
        // Missing, unreadable, or refused (another owner, open to others): left alone.
        return std::nullopt;
    }

    QByteArray plain;
    try {
        plain = m_protector->Unprotect(protectedBytes, EntropyBytes());
    } catch (const Contracts::Crypto::CryptographicError&) {
        TryDelete(m_filePath);
        return std::nullopt;
    }
    auto file = Contracts::Records::FromJson<SessionFile>(plain);
    Platform::Cleanse(plain);
    if (!IsAccepted(file, m_expectedOrigin)) {
        TryDelete(m_filePath);
        return std::nullopt;
    }
    return StoredSession{ file->Origin, file->RefreshToken, file->Email, file->SavedAt };
}

void ProtectedTokenStore::Save(const StoredSession& session)
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    PrivateFiles::CreateDirectory(folder);

    QByteArray plain = Contracts::Records::ToJson(
        SessionFile{ 1, session.Origin, session.RefreshToken, session.Email, session.SavedAt });
    QByteArray protectedBytes;
    try {
        protectedBytes = m_protector->Protect(plain, EntropyBytes());
    } catch (...) {
        Platform::Cleanse(plain);
        throw;
    }
    Platform::Cleanse(plain);

    const QString temporary =
        folder + QStringLiteral("/session.") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        auto file = PrivateFiles::CreateNew(temporary);
        file->Write(protectedBytes);
        file->FlushToDisk();
        file->Close();
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_filePath).constData()) != 0)
            throw std::system_error(errno, std::generic_category(), "rename");
    } catch (...) {
        TryDelete(temporary);
        throw;
    }
}

void ProtectedTokenStore::Clear()
{
    TryDelete(m_filePath);
}

} // namespace Ostrel::App::Core::Storage
