#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel::Contracts::Screen {

// The ids of the files of one clipboard copy; the files follow on "files".
class ClipboardFilesProtocol {
public:
    static constexpr qsizetype MaxIds = 20;
    static constexpr qsizetype MaxMessageBytes = 4096;

    // Nothing for no id or more than 20.
    static std::optional<QString> Format(const QList<QUuid>& ids);
    static bool TryParse(QByteArrayView bytes, QList<QUuid>& ids);
};

} // namespace Ostrel::Contracts::Screen
