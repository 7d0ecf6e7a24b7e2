#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <initializer_list>
#include <utility>

namespace Ostrel::App::ViewModels {

// A QObject with per-name change notification: PropertyChanging before and
// PropertyChanged after a change, and with the latter the NOTIFY signal of
// the Q_PROPERTY of that name, which is what bindings listen to.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject* parent = nullptr);

signals:
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    void OnPropertyChanging(const char* name);
    void OnPropertyChanged(const char* name);

    // Stores the value when it differs (texts compare ordinally; a null text
    // is not an empty one when the field is optional): changing, the store,
    // changed, then changed for each dependent in the order given. An equal
    // value raises nothing. True when the value changed.
    template <class T, class U>
    bool SetProperty(T& field, U&& value, const char* name, std::initializer_list<const char*> dependents = {})
    {
        if (field == value)
            return false;
        OnPropertyChanging(name);
        field = std::forward<U>(value);
        OnPropertyChanged(name);
        for (const char* dependent : dependents)
            OnPropertyChanged(dependent);
        return true;
    }

    // The same, where the dependents also announce the coming change:
    // changing for the property and each of `notified`, the store, changed
    // for the same names, then changed alone for each of `changedOnly`.
    template <class T, class U>
    bool SetProperty(T& field, U&& value, const char* name, const QList<const char*>& notified,
        const QList<const char*>& changedOnly)
    {
        if (field == value)
            return false;
        OnPropertyChanging(name);
        for (const char* dependent : notified)
            OnPropertyChanging(dependent);
        field = std::forward<U>(value);
        OnPropertyChanged(name);
        for (const char* dependent : notified)
            OnPropertyChanged(dependent);
        for (const char* dependent : changedOnly)
            OnPropertyChanged(dependent);
        return true;
    }
};

} // namespace Ostrel::App::ViewModels
