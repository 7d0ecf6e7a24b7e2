/*
 * Compares a kept part file's details with a requested download, and removes that file from disk
 * without changing the receipt.
 */
#include "PartialReceipt.h"

#include "common/Trace.h"

#include <QFile>
#include <QFileInfo>

namespace Ostrel::Transport {

bool PartialReceipt::Matches(const QString& targetPath, bool overwrite, int64_t size) const
{
    return Overwrite == overwrite && Size == size && TargetPath.compare(targetPath, Qt::CaseSensitive) == 0;
}

void PartialReceipt::Delete() const
{
    if (PartPath.isEmpty())
        return;
    QFile file(PartPath);
    // QFile::exists follows links and is false for a dangling one, so the second test lets the
    // link itself be removed.
    if (!file.exists() && !QFileInfo(PartPath).isSymLink())
        return;
    if (!file.remove())
        Trace(QStringLiteral("Fichier partiel non supprimé : ") + file.errorString());
}

} // namespace Ostrel::Transport
