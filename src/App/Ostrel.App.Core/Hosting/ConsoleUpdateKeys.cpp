/*
 * Turns a key list, from the embedded resource or a file, into the strings that signature checks
 * take. A file that cannot be opened gives an empty list rather than an error.
 */
#include "ConsoleUpdateKeys.h"

#include "contracts/Updates/ReleaseSignature.h"

#include <QFile>
#include <QStringDecoder>

namespace Ostrel::App::Core {

QStringList ConsoleUpdateKeys::Load()
{
    return Load(ResourceName);
}

QStringList ConsoleUpdateKeys::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder.decode(bytes);
    return Contracts::ReleaseSignature::ParseKeys(text);
}

} // namespace Ostrel::App::Core
