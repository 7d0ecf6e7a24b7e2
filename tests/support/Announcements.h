#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"

#include <QObject>
#include <QStringList>

namespace OstrelTest {

// Every change announcement of an observable object, in order: "-Name"
// before a change, "Name" after it.
class Announcements {
public:
    explicit Announcements(Ostrel::App::ViewModels::ObservableObject& source)
    {
        using Ostrel::App::ViewModels::ObservableObject;
        QObject::connect(&source, &ObservableObject::PropertyChanging, &m_context,
            [this](const QString& name) { m_events << u'-' + name; });
        QObject::connect(
            &source, &ObservableObject::PropertyChanged, &m_context, [this](const QString& name) { m_events << name; });
    }

    // The events so far, forgotten.
    QStringList Take()
    {
        QStringList events = m_events;
        m_events.clear();
        return events;
    }

private:
    QObject m_context;
    QStringList m_events;
};

} // namespace OstrelTest
