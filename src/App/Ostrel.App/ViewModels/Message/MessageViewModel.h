#pragma once

#include "App/Ostrel.App/ViewModels/PageViewModel.h"

#include <QString>

namespace Ostrel::App::ViewModels {

// The simple message page: a title and a message, fixed at construction.
class MessageViewModel : public PageViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Message READ Message CONSTANT)
public:
    MessageViewModel(QString title, QString message, QObject* parent = nullptr);

    const QString& Title() const { return m_title; }
    const QString& Message() const { return m_message; }

private:
    QString m_title;
    QString m_message;
};

} // namespace Ostrel::App::ViewModels
