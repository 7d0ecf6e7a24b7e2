/*
 * Announces property changes by name and passes them on to the matching Qt NOTIFY signal, looked
 * up at run time in the object's meta-object.
 */
#include "ObservableObject.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace Ostrel::App::ViewModels {

ObservableObject::ObservableObject(QObject* parent)
    : QObject(parent)
{
}

void ObservableObject::OnPropertyChanging(const char* name)
{
    emit PropertyChanging(QString::fromLatin1(name));
}

void ObservableObject::OnPropertyChanged(const char* name)
{
    emit PropertyChanged(QString::fromLatin1(name));
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(name);
    // A name without a Q_PROPERTY, such as "SelectedTheme", raises PropertyChanged alone.
    if (index < 0)
        return;
    const QMetaProperty property = meta->property(index);
    if (property.hasNotifySignal() && property.notifySignal().parameterCount() == 0)
        property.notifySignal().invoke(this, Qt::DirectConnection);
}

} // namespace Ostrel::App::ViewModels
