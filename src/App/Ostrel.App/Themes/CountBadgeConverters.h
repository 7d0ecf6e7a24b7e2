#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Ostrel::App::Themes {

// The text and visibility of a small count badge:
//     Text { text: CountBadgeConverters.text(n); visible: CountBadgeConverters.visible(n) }
class CountBadgeConverters : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static std::optional<QString> Text(int count);
    static bool Visible(int count);

    // QML forms; no badge text is the empty text there.
    Q_INVOKABLE QString text(int count) const { return Text(count).value_or(QString()); }
    Q_INVOKABLE bool visible(int count) const { return Visible(count); }
};

} // namespace Ostrel::App::Themes
