#pragma once

#include "App/Ostrel.App/ViewModels/ValueListModel.h"
#include "common/Errors.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Ostrel::App::ViewModels {

// A list model of rows of type T (a value with operator==), each known by
// Key (hashable by QHash). Roles are named values of a row, numbered from
// Qt::UserRole + 1 in the order given; see ValueListModel for Update.
template <typename T, typename Key = QString>
class RowListModel : public ValueListModel {
public:
    using KeyFunction = std::function<Key(const T&)>;
    struct Role {
        QByteArray Name;
        std::function<QVariant(const T&)> Value;
    };

    RowListModel(KeyFunction key, QList<Role> roles, QObject* parent = nullptr)
        : ValueListModel(NamesOf(roles), parent)
        , m_key(std::move(key))
        , m_roles(std::move(roles))
    {
        if (!m_key)
            throw ArgumentError(QStringLiteral("key"));
    }

    const QList<T>& Rows() const { return m_rows; }
    const T& At(int row) const { return m_rows.at(row); }

    // Brings the model to `rows`. Throws ArgumentError, changing nothing,
    // when two of them share a key.
    void Update(QList<T> rows)
    {
        QHash<Key, int> newIndex;
        newIndex.reserve(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            Key key = m_key(rows[i]);
            if (newIndex.contains(key))
                throw ArgumentError(QStringLiteral("rows"), QStringLiteral("Two rows share a key."));
            newIndex.insert(std::move(key), i);
        }
        std::vector<int> oldToNew(static_cast<size_t>(m_rows.size()));
        for (int i = 0; i < m_rows.size(); ++i)
            oldToNew[static_cast<size_t>(i)] = newIndex.value(m_key(m_rows[i]), -1);
        m_next = std::move(rows);
        ApplyUpdate(oldToNew, static_cast<int>(m_next.size()));
        m_next.clear();
    }

    // Replaces every row at once: one model reset, whatever the rows hold;
    // their keys are not read. For lists whose any change rebuilds them.
    void Reset(QList<T> rows)
    {
        const qsizetype oldCount = m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (m_rows.size() != oldCount)
            emit CountChanged();
    }

    // Puts `value` in place of the row at `row` (its key is not read): one
    // change signal, none when the row holds that value already.
    void Replace(int row, T value)
    {
        if (row < 0 || row >= m_rows.size())
            throw ArgumentError(QStringLiteral("row"), QStringLiteral("No such row."));
        if (m_rows[row] == value)
            return;
        m_rows[row] = std::move(value);
        const QModelIndex at = index(row);
        emit dataChanged(at, at);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int column = role - Qt::UserRole - 1;
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || column < 0
            || column >= m_roles.size())
            return {};
        return m_roles[column].Value(m_rows[index.row()]);
    }

protected:
    int RowCount() const override { return static_cast<int>(m_rows.size()); }
    void RemoveStored(int first, int last) override { m_rows.remove(first, last - first + 1); }
    void MoveStored(int from, int count, int to) override
    {
        if (to < from)
            std::rotate(m_rows.begin() + to, m_rows.begin() + from, m_rows.begin() + from + count);
        else
            std::rotate(m_rows.begin() + from, m_rows.begin() + from + count, m_rows.begin() + to + count);
    }
    void InsertStored(int row, int newFirst, int count) override
    {
        QList<T> rows = m_rows.first(row);
        rows.reserve(m_rows.size() + count);
        rows.append(m_next.sliced(newFirst, count));
        rows.append(m_rows.sliced(row));
        m_rows = std::move(rows);
    }
    bool AssignStored(int row, int newIndex) override
    {
        if (m_rows[row] == m_next[newIndex])
            return false;
        m_rows[row] = m_next[newIndex];
        return true;
    }

private:
    static QList<QByteArray> NamesOf(const QList<Role>& roles)
    {
        QList<QByteArray> names;
        for (const Role& role : roles)
            names.append(role.Name);
        return names;
    }

    KeyFunction m_key;
    QList<Role> m_roles;
    QList<T> m_rows;
    // The new list while an update runs.
    QList<T> m_next;
};

} // namespace Ostrel::App::ViewModels
