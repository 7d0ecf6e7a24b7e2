#pragma once

#include "relay/RelayCheck.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>

namespace Ostrel::App::ViewModels {

// One probe line under a relay row: an immutable value, built on any thread
// (it touches no object and no network), read by QML as a gadget.
class RelayCheckItem {
    Q_GADGET
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Message READ Message CONSTANT)
    Q_PROPERTY(QString Icon READ Icon CONSTANT)
    Q_PROPERTY(QString ElapsedLabel READ ElapsedLabel CONSTANT)
    Q_PROPERTY(bool Succeeded READ Succeeded CONSTANT)
public:
    RelayCheckItem() = default;
    explicit RelayCheckItem(const Relay::RelayCheck& check);

    const QString& Title() const { return m_title; }
    const QString& Message() const { return m_message; }
    const QString& Icon() const { return m_icon; }
    const QString& ElapsedLabel() const { return m_elapsedLabel; }
    bool Succeeded() const { return m_succeeded; }

    // The line's text in the current UI language: one template per outcome,
    // TURN or not; an outcome without a template gives the probe's own message.
    static QString Describe(const Relay::RelayCheck& check);
    // Whole milliseconds, rounded half away from zero, in invariant digits: "13 ms".
    static QString FormatElapsed(std::chrono::microseconds elapsed);

    friend bool operator==(const RelayCheckItem&, const RelayCheckItem&) = default;

private:
    QString m_title;
    QString m_message;
    QString m_icon;
    QString m_elapsedLabel;
    bool m_succeeded = false;
};

} // namespace Ostrel::App::ViewModels

Q_DECLARE_METATYPE(Ostrel::App::ViewModels::RelayCheckItem)
