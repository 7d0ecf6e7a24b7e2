#include "ConsoleUpdateKeys.h"

#include "contracts/Updates/ReleaseSignature.h"

#include <QFile>
#include <QStringDecoder>

#include <mutex>

namespace Ostrel::App::Core {

namespace {

std::mutex keysLock;
std::optional<QStringList> loadedKeys;

} // namespace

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

QStringList ConsoleUpdateKeys::All()
{
    std::lock_guard lock(keysLock);
    if (!loadedKeys)
        loadedKeys = Load();
    return *loadedKeys;
}

void ConsoleUpdateKeys::UseForTests(std::optional<QStringList> keys)
{
    std::lock_guard lock(keysLock);
    loadedKeys = std::move(keys);
}

} // namespace Ostrel::App::Core
