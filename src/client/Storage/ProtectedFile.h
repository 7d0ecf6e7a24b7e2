#pragma once

#include "client/Storage/DataProtectors.h"
#include "contracts/Records/Record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace Ostrel::App::Core::Storage {

// A record kept in one private file (0600 in a 0700 folder), protected for the
// current user with an entropy of the caller's. The one load and save path of
// the protected stores.
//
// Reading never fails: a file that is missing, unreadable or refused (another
// owner, open to others), or whose key cannot be had now, is left alone and
// reads as nothing; a file that does not open, does not parse or is not
// accepted is deleted and reads as nothing. Writing goes through a new private
// temporary file that is flushed, renamed over the target, and the folder
// flushed; it throws StorageError for a file failure and the protector's own
// failure (Contracts::Crypto::CryptographicError) as it is, and the previous
// file then stays.
class ProtectedFile {
public:
    ProtectedFile(QString path, std::shared_ptr<IDataProtector> protector, QByteArray entropy);

    const QString& Path() const { return m_path; }

    template <class T, class Accept>
    std::optional<T> ReadRecord(Accept&& accept) const
    {
        QByteArray plain = ReadPlain();
        if (plain.isNull())
            return std::nullopt;
        auto record = Contracts::Records::FromJson<T>(plain);
        Platform::Cleanse(plain);
        if (!record || !accept(*record)) {
            Remove();
            return std::nullopt;
        }
        return record;
    }

    template <class T>
    void WriteRecord(const T& record) const
    {
        WritePlain(Contracts::Records::ToJson(record));
    }

    // The opened bytes, or a null array as the class comment says. The caller
    // cleanses them.
    QByteArray ReadPlain() const;
    // Protects, then writes; cleanses `plain`.
    void WritePlain(QByteArray plain) const;
    void Remove() const noexcept;

private:
    QString m_path;
    std::shared_ptr<IDataProtector> m_protector;
    QByteArray m_entropy;
};

} // namespace Ostrel::App::Core::Storage
