#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

namespace Ostrel::Qml {

// Flag images of the country table, read from "<folder>/<lower-case code>.png"
// on first use. A missing image is remembered as a null image too, so each
// file is looked for once. Safe to use from several threads.
class FlagImageCache {
public:
    explicit FlagImageCache(QString folder);

    // The flag of a code as Countries::Find takes it; a null image when the
    // code is not in the table (nothing is cached then) or has no image.
    QImage Of(const QString& code);

    // How many codes the cache holds.
    qsizetype Count() const;

private:
    QString m_folder;
    mutable QMutex m_mutex;
    QHash<QString, QImage> m_images;
};

// Turns a country code into its flag for markup bindings.
class CountryFlagConverter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The flag image of a code held in the value, or an empty value.
    Q_INVOKABLE QVariant Convert(const QVariant& value) const;
};

// The embedded 40 x 30 flag images, one per row of the country table.
class CountryFlags {
public:
    static QImage Of(const QString& code);
    static CountryFlagConverter* Converter();
    // Where the images are embedded.
    static QString Folder();
};

} // namespace Ostrel::Qml
