#include "qml/TrExtension.h"

#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"

#include <QQmlEngine>

// Generated with the module's type registration.
void qml_register_types_Ostrel_Localization();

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

TrExtension* TrExtension::create(QQmlEngine* engine, QJSEngine*)
{
    return new TrExtension(engine);
}

void TrExtension::RegisterQmlType()
{
    qml_register_types_Ostrel_Localization();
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
