#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "common/TimeSource.h"
#include "contracts/App/DeviceRecords.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace Ostrel::App::ViewModels {

class Confirmation;

// One tab of the device strip: the All tab (no id) or one of the
// technician's personal tabs, brought up to date from the server's list.
class DeviceTabViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool IsAll READ IsAll CONSTANT)
    Q_PROPERTY(bool IsOwn READ IsOwn CONSTANT)
    Q_PROPERTY(QString Name READ Name NOTIFY NameChanged)
    Q_PROPERTY(QString EditName READ EditName WRITE SetEditName NOTIFY EditNameChanged)
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)
    Q_PROPERTY(bool IsSelected READ IsSelected NOTIFY IsSelectedChanged)
    Q_PROPERTY(bool CanMoveLeft READ CanMoveLeft NOTIFY CanMoveLeftChanged)
    Q_PROPERTY(bool CanMoveRight READ CanMoveRight NOTIFY CanMoveRightChanged)
    Q_PROPERTY(QString DeleteLabel READ DeleteLabel NOTIFY DeleteLabelChanged)
public:
    // No id makes the All tab. The delete confirmation runs on `time`.
    DeviceTabViewModel(std::optional<QUuid> id, QString name, const TimeSource& time = TimeSource::System(),
        QObject* parent = nullptr);
    ~DeviceTabViewModel() override;

    const std::optional<QUuid>& Id() const { return m_id; }
    bool IsAll() const { return !m_id; }
    bool IsOwn() const { return m_id.has_value(); }
    const QString& Name() const { return m_name; }
    const QString& EditName() const { return m_editName; }
    void SetEditName(const QString& name);
    int Position() const { return m_position; }
    const QSet<QUuid>& DeviceIds() const { return m_deviceIds; }
    int Count() const { return m_count; }
    void SetCount(int count);
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected);
    bool CanMoveLeft() const { return m_canMoveLeft; }
    bool CanMoveRight() const { return m_canMoveRight; }
    QString DeleteLabel() const;
    Confirmation& DeleteConfirmation() const { return *m_deleteConfirmation; }

    // tabCount: the number of personal tabs in the list the dto came from.
    void Update(const Contracts::App::DeviceTabDto& dto, int tabCount);

signals:
    void NameChanged();
    void EditNameChanged();
    void CountChanged();
    void IsSelectedChanged();
    void CanMoveLeftChanged();
    void CanMoveRightChanged();
    void DeleteLabelChanged();

private:
    std::optional<QUuid> m_id;
    QString m_name;
    QString m_editName;
    int m_position = 0;
    QSet<QUuid> m_deviceIds;
    int m_count = 0;
    bool m_selected = false;
    bool m_canMoveLeft = false;
    bool m_canMoveRight = false;
    Confirmation* m_deleteConfirmation;
};

} // namespace Ostrel::App::ViewModels
