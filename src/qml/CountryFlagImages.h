#pragma once

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Ostrel::Qml {

// The country flags as images of an engine, at "image://countryflag/<code>".
// Only a code of two ASCII letters is looked up; anything else, and a code
// without a flag, gives no image.
class CountryFlagProvider : public QQuickImageProvider {
public:
    // The provider's name in image addresses.
    static QString Name() { return QStringLiteral("countryflag"); }

    CountryFlagProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Whether the text is two ASCII letters, the only form of a code that
    // reaches a lookup or an image address.
    static bool IsCode(QStringView code);
    // Puts the provider on the engine once.
    static void AddTo(QQmlEngine& engine);
};

// The markup side: the image source of a country's flag, or an empty source
// when the code is not two ASCII letters or has no flag.
//
//     Image { source: CountryFlag.source(request.ClientCountry); sourceSize: Qt.size(40, 30) }
//
// Made once per engine, it puts the provider on that engine, so that every
// source it gives can be loaded there.
class CountryFlagSource : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CountryFlag)
    QML_SINGLETON
public:
    static CountryFlagSource* create(QQmlEngine* engine, QJSEngine* script);

    static QString SourceOf(const QString& code);
    Q_INVOKABLE QString source(const QString& code) const { return SourceOf(code); }

private:
    // Made by create only: a default-constructible singleton would be built
    // without it, and so without the provider.
    CountryFlagSource() = default;
};

} // namespace Ostrel::Qml
