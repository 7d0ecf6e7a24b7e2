#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace Ostrel::App::ViewModels {

// One check box of a device row's filing menu: ticked while the computer is
// in that personal tab.
class DeviceTabChoice : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name CONSTANT)
    Q_PROPERTY(bool IsChecked READ IsChecked WRITE SetIsChecked NOTIFY IsCheckedChanged)
public:
    // Files the device in the tab (true) or takes it out (false); the device
    // list's filing, which starts the server request and returns.
    using FilingCallback = std::function<void(DeviceTabChoice& choice, bool isChecked)>;

    DeviceTabChoice(QString name, QUuid tabId, QUuid deviceId, FilingCallback filing, QObject* parent = nullptr);

    const QString& Name() const { return m_name; }
    const QUuid& TabId() const { return m_tabId; }
    const QUuid& DeviceId() const { return m_deviceId; }
    bool IsChecked() const { return m_checked; }
    // Once the choice is ready, a change goes to the filing callback, before
    // the changed notification.
    void SetIsChecked(bool checked);
    // From now on changes are the technician's and reach the callback.
    void MarkReady() { m_ready = true; }

signals:
    void IsCheckedChanged();

private:
    QString m_name;
    QUuid m_tabId;
    QUuid m_deviceId;
    FilingCallback m_filing;
    bool m_checked = false;
    bool m_ready = false;
};

} // namespace Ostrel::App::ViewModels
