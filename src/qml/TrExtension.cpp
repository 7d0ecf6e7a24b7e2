#include "qml/TrExtension.h"

#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"

#include <QQmlEngine>

namespace Ostrel::Qml {

using Localization::CurrentLanguage;
using Localization::TextCatalog;

TrExtension::TrExtension(QJSEngine* engine, QObject* parent)
    : QObject(parent)
{
    // A function value, so that markup reads like a call while the binding
    // still records its dependency on the property.
    QJSValue make = engine->evaluate(QStringLiteral("(function (tr) { return function (key) { return tr.get(key); }; })"));
    m_text = make.call({ engine->newQObject(this) });
    connect(&CurrentLanguage::Instance(), &CurrentLanguage::Changed, this, &TrExtension::Changed);
}

void TrExtension::RegisterQmlType()
{
    qmlRegisterSingletonType<TrExtension>("Ostrel.Localization", 1, 0, "Tr",
                                          [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                                              return new TrExtension(engine);
                                          });
}

QString TrExtension::get(const QString& qualifiedKey) const
{
    if (qualifiedKey.isEmpty())
        return QStringLiteral("[]");
    if (auto text = TextCatalog::Find(qualifiedKey))
        return *std::move(text);
#ifndef QT_NO_DEBUG
    qWarning("Tr.text: unknown text key \"%s\"", qPrintable(qualifiedKey));
#endif
    return u'[' + qualifiedKey + u']';
}

} // namespace Ostrel::Qml
