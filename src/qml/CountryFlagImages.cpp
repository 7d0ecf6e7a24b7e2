/*
 * Serves country flags to QML through an image provider and gives markup the matching addresses.
 * Creating the singleton registers the provider on that engine, so the addresses it gives can be
 * resolved there. Both sides apply the same two-letter test before the flag lookup.
 */
#include "qml/CountryFlagImages.h"

#include "qml/CountryFlags.h"

#include <QQmlEngine>

namespace Ostrel::Qml {

CountryFlagProvider::CountryFlagProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

bool CountryFlagProvider::IsCode(QStringView code)
{
    if (code.size() != 2)
        return false;
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
            return false;
    }
    return true;
}

QImage CountryFlagProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image = IsCode(id) ? CountryFlags::Of(id) : QImage();
    // Stretches to exactly the requested size, ignoring proportions. A size with a zero or
    // negative side keeps the original.
    if (!image.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0
        && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

void CountryFlagProvider::AddTo(QQmlEngine& engine)
{
    // The engine takes ownership of the provider.
    if (!engine.imageProvider(Name()))
        engine.addImageProvider(Name(), new CountryFlagProvider);
}

CountryFlagSource* CountryFlagSource::create(QQmlEngine* engine, QJSEngine*)
{
    if (engine)
        CountryFlagProvider::AddTo(*engine);
    return new CountryFlagSource;
}

QString CountryFlagSource::SourceOf(const QString& code)
{
    if (!CountryFlagProvider::IsCode(code) || CountryFlags::Of(code).isNull())
        return {};
    return QStringLiteral("image://") + CountryFlagProvider::Name() + u'/' + code.toLower();
}

} // namespace Ostrel::Qml
