#pragma once

#include "client/ServerEndpoint.h"
#include "client/Storage/DataProtectors.h"
#include "client/Storage/ITokenStore.h"

#include "contracts/Records/Record.h"

#include <memory>

namespace Ostrel::App::Core::Storage {

// The session file's content, before protection.
struct SessionFile {
    int32_t Version = 0;
    QString Origin{};
    QString RefreshToken{};
    QString Email{};
    QDateTime SavedAt{};

    static constexpr auto Fields()
    {
        using Contracts::Records::Member;
        using T = SessionFile;
        return std::tuple{ Member("version", &T::Version), Member("origin", &T::Origin),
                           Contracts::Records::Secret("refreshToken", &T::RefreshToken), Member("email", &T::Email),
                           Member("savedAt", &T::SavedAt) };
    }
    OSTREL_RECORD_OWN_TEXT(SessionFile)
};

// The remembered session in one file, protected for the current user
// (ProtectedFile). Loading deletes a file that does not open, does not parse
// or belongs elsewhere; saving replaces the file atomically.
class ProtectedTokenStore : public ITokenStore {
public:
    ProtectedTokenStore(const QString& filePath, const QString& expectedOrigin, std::shared_ptr<IDataProtector> protector);

    // <per-user data folder>/Ostrel/session.dat
    static QString DefaultFilePath();
    // The default path for the built-in server (`builtIn`, handed in by the
    // caller); beside it, a name of the server's host and port for any other.
    static QString FilePathFor(const Client::ServerEndpoint& server, const std::optional<QString>& defaultPath,
                               const Client::ServerEndpoint& builtIn);
    static void TryDelete(const QString& path) noexcept;

    std::optional<StoredSession> Load() override;
    void Save(const StoredSession& session) override;
    void Clear() override;

    const QString& FilePath() const { return m_filePath; }

    // Fixed: files protected with one label never open with another.
    static constexpr char Entropy[] = "Ostrel.App.Session.Token.v1";
    static_assert(sizeof(Entropy) - 1 == 27);

private:
    QString m_filePath;
    QString m_expectedOrigin;
    std::shared_ptr<IDataProtector> m_protector;
};

} // namespace Ostrel::App::Core::Storage
