#include "ValueListModel.h"

#include <algorithm>

namespace Ostrel::App::ViewModels {

namespace {

// The new indices of the longest increasing run (as a subsequence) of `ids`:
// the rows that can stay where they are while the others move around them.
std::vector<char> StableRows(const std::vector<int>& ids, int newCount)
{
    std::vector<char> stable(static_cast<size_t>(newCount), 0);
    std::vector<int> tails;          // positions in ids: the smallest tail of each length
    std::vector<int> previous(ids.size(), -1);
    for (int k = 0; k < static_cast<int>(ids.size()); ++k) {
        auto place = std::lower_bound(tails.begin(), tails.end(), ids[static_cast<size_t>(k)],
                                      [&](int position, int id) { return ids[static_cast<size_t>(position)] < id; });
        if (place != tails.begin())
            previous[static_cast<size_t>(k)] = *(place - 1);
        if (place == tails.end())
            tails.push_back(k);
        else
            *place = k;
    }
    for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = previous[static_cast<size_t>(k)])
        stable[static_cast<size_t>(ids[static_cast<size_t>(k)])] = 1;
    return stable;
}

} // namespace

ValueListModel::ValueListModel(const QList<QByteArray>& roleNames, QObject* parent)
    : QAbstractListModel(parent)
{
    for (int i = 0; i < roleNames.size(); ++i)
        m_roleNames.insert(Qt::UserRole + 1 + i, roleNames[i]);
}

int ValueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

QHash<int, QByteArray> ValueListModel::roleNames() const
{
    return m_roleNames;
}

int ValueListModel::RoleOf(const QByteArray& name) const
{
    for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
        if (it.value() == name)
            return it.key();
    return -1;
}

void ValueListModel::ApplyUpdate(const std::vector<int>& oldToNew, int newCount)
{
    const int oldCount = RowCount();

    // Rows whose key is gone, from the back, a run at a time.
    for (int i = oldCount - 1; i >= 0; --i) {
        if (oldToNew[static_cast<size_t>(i)] >= 0)
            continue;
        const int last = i;
        while (i > 0 && oldToNew[static_cast<size_t>(i - 1)] < 0)
            --i;
        beginRemoveRows({}, i, last);
        RemoveStored(i, last);
        endRemoveRows();
    }

    // What is left, by new index; the rows of an increasing run stay.
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(newCount));
    for (int id : oldToNew)
        if (id >= 0)
            ids.push_back(id);
    const std::vector<char> stable = StableRows(ids, newCount);
    std::vector<int> positionOf(static_cast<size_t>(newCount), -1);
    for (int k = 0; k < static_cast<int>(ids.size()); ++k)
        positionOf[static_cast<size_t>(ids[static_cast<size_t>(k)])] = k;
    const auto reindex = [&](int first, int end) {
        for (int k = first; k < end; ++k)
            positionOf[static_cast<size_t>(ids[static_cast<size_t>(k)])] = k;
    };

    // In the new order, each row that is not stable goes right after the row
    // before it in the new list: new rows are inserted there, the others
    // moved there (a run that already lies together moves as one).
    for (int i = 0; i < newCount;) {
        if (stable[static_cast<size_t>(i)]) {
            ++i;
            continue;
        }
        const int at = i == 0 ? 0 : positionOf[static_cast<size_t>(i - 1)] + 1;
        const int from = positionOf[static_cast<size_t>(i)];
        int count = 1;
        if (from < 0) {
            while (i + count < newCount && positionOf[static_cast<size_t>(i + count)] < 0)
                ++count;
            beginInsertRows({}, at, at + count - 1);
            InsertStored(at, i, count);
            std::vector<int> added(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k)
                added[static_cast<size_t>(k)] = i + k;
            ids.insert(ids.begin() + at, added.begin(), added.end());
            reindex(at, static_cast<int>(ids.size()));
            endInsertRows();
        } else {
            while (i + count < newCount && !stable[static_cast<size_t>(i + count)]
                   && positionOf[static_cast<size_t>(i + count)] == from + count)
                ++count;
            if (from != at) {
                // The destination lies outside the run: the row before it is no part of it.
                const int to = from < at ? at - count : at;
                beginMoveRows({}, from, from + count - 1, {}, at);
                MoveStored(from, count, to);
                if (to < from)
                    std::rotate(ids.begin() + to, ids.begin() + from, ids.begin() + from + count);
                else
                    std::rotate(ids.begin() + from, ids.begin() + from + count, ids.begin() + to + count);
                reindex(std::min(from, to), std::max(from, to) + count);
                endMoveRows();
            }
        }
        i += count;
    }

    // Rows now stand in the new order: the values that changed, a run at a time.
    int first = -1;
    for (int row = 0; row <= newCount; ++row) {
        const bool changed = row < newCount && AssignStored(row, row);
        if (changed && first < 0)
            first = row;
        if (!changed && first >= 0) {
            emit dataChanged(index(first), index(row - 1));
            first = -1;
        }
    }

    if (oldCount != newCount)
        emit CountChanged();
}

} // namespace Ostrel::App::ViewModels
