/*
 * Looks up a country's flag by code and keeps loaded images for later calls. The static functions
 * and the converter share one cache, whose mutex guards the hash but is not held while a file is
 * decoded.
 */
#include "qml/CountryFlags.h"

#include "localization/Countries.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace Ostrel::Qml {

using Localization::Countries;
using Localization::Country;

FlagImageCache::FlagImageCache(QString folder)
    : m_folder(std::move(folder))
{
}

QImage FlagImageCache::Of(const QString& code)
{
    const Country* country = Countries::Find(code);
    if (!country)
        return {};
    {
        const QMutexLocker lock(&m_mutex);
        // The key is the table's own code, not the caller's text, so spellings that Find maps to
        // one country share an entry.
        const auto found = m_images.constFind(country->Code);
        if (found != m_images.cend())
            return *found;
    }
    // Decoded outside the lock: two threads may both decode a new flag, and
    // the first one stored wins.
    QImage image;
    const QString path = QDir(m_folder).filePath(country->Code.toLower() + QStringLiteral(".png"));
    if (QFile::exists(path))
        image.load(path, "PNG");
    const QMutexLocker lock(&m_mutex);
    auto stored = m_images.find(country->Code);
    if (stored == m_images.end())
        stored = m_images.insert(country->Code, image);
    return *stored;
}

qsizetype FlagImageCache::Count() const
{
    const QMutexLocker lock(&m_mutex);
    return m_images.size();
}

QVariant CountryFlagConverter::Convert(const QVariant& value) const
{
    if (!value.canConvert<QString>())
        return {};
    const QImage image = CountryFlags::Of(value.toString());
    // A null image becomes an invalid QVariant, so markup can tell "no flag" from a picture.
    return image.isNull() ? QVariant() : QVariant(image);
}

QString CountryFlags::Folder()
{
    return QStringLiteral(":/Ostrel/Localization/Flags");
}

QImage CountryFlags::Of(const QString& code)
{
    // Built on the first call; C++ makes that initialisation safe between threads.
    static FlagImageCache cache(Folder());
    return cache.Of(code);
}

CountryFlagConverter* CountryFlags::Converter()
{
    static CountryFlagConverter converter;
    return &converter;
}

} // namespace Ostrel::Qml
