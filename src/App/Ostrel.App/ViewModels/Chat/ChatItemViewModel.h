#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"

#include <QDateTime>
#include <QString>

namespace Ostrel::App::ViewModels {

// One row of a chat: a message or a file. Its time and side are fixed when
// the row is made.
class ChatItemViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString TimeLabel READ TimeLabel CONSTANT)
    Q_PROPERTY(bool IsMine READ IsMine CONSTANT)
public:
    const QString& TimeLabel() const { return m_timeLabel; }
    bool IsMine() const { return m_isMine; }

    // "HH:mm" of the time in local time, in the current formatting culture.
    static QString TimeLabelOf(const QDateTime& time);

protected:
    ChatItemViewModel(QString timeLabel, bool isMine, QObject* parent);

private:
    const QString m_timeLabel;
    const bool m_isMine;
};

} // namespace Ostrel::App::ViewModels
