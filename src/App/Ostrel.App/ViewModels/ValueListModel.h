#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>

#include <vector>

namespace Ostrel::App::ViewModels {

// A list model of value rows, each known by a key, brought to a new list by
// Update (see RowListModel, the typed model over it). An update removes the
// rows whose key is gone, moves the rows that stay (as few as the order
// allows; a row is never removed and inserted again), inserts the rows whose
// key is new and signals the rows whose value changed. Its work is linear in
// the rows, plus the rows each move or insertion shifts. UI thread only.
class ValueListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count NOTIFY CountChanged)
public:
    int Count() const { return RowCount(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The role of the name, or -1.
    Q_INVOKABLE int RoleOf(const QByteArray& name) const;

signals:
    void CountChanged();

protected:
    // Roles are numbered from Qt::UserRole + 1, in the order given.
    explicit ValueListModel(const QList<QByteArray>& roleNames, QObject* parent = nullptr);

    // Brings the rows to a list of `newCount` rows: oldToNew holds, for each
    // row now, its index in the new list, or -1 when its key is gone (each
    // new index at most once). Calls the storage steps below in between the
    // model's signals.
    void ApplyUpdate(const std::vector<int>& oldToNew, int newCount);

    virtual int RowCount() const = 0;
    // Drops the rows first..last.
    virtual void RemoveStored(int first, int last) = 0;
    // Moves the rows from..from+count-1 so that the first lands at `to`
    // (an index of the list after the move).
    virtual void MoveStored(int from, int count, int to) = 0;
    // Inserts the new list's rows newFirst..newFirst+count-1 at `row`.
    virtual void InsertStored(int row, int newFirst, int count) = 0;
    // Stores the new list's row `newIndex` at `row`; true when its value changed.
    virtual bool AssignStored(int row, int newIndex) = 0;

private:
    QHash<int, QByteArray> m_roleNames;
};

} // namespace Ostrel::App::ViewModels
