#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Ostrel::Qml {

// The markup lookup: the QML singleton Tr, imported as Ostrel.Localization.
//
//     Text { text: Tr.text("ShellTexts.SignOut") }
//
// A binding that calls Tr.text depends on the property, which changes with
// the language, so the bound text is shown at once and again after every
// change of language.
class TrExtension : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tr)
    QML_SINGLETON
    Q_PROPERTY(QJSValue text READ text NOTIFY Changed)
public:
    explicit TrExtension(QJSEngine* engine, QObject* parent = nullptr);
    static TrExtension* create(QQmlEngine* engine, QJSEngine* script);

    // Makes Tr available to QML under "import Ostrel.Localization"; call once
    // before the first QML is loaded.
    static void RegisterQmlType();

    // The catalog's text of a qualified key.
    Q_INVOKABLE QString get(const QString& qualifiedKey) const;

    QJSValue text() const { return m_text; }

signals:
    void Changed();

private:
    QJSValue m_text;
};

} // namespace Ostrel::Qml
