#pragma once

#include "transport/Files/Sha256.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace OstrelTest {

// The file's SHA-256, read a mebibyte at a time; empty when it cannot be opened.
inline QByteArray FileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Ostrel::Transport::Sha256 hash;
    while (!file.atEnd())
        hash.Add(file.read(1 << 20));
    return hash.Finish();
}

} // namespace OstrelTest
